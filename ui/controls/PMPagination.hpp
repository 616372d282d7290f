// A row of numbered page buttons between a previous and a next arrow,
// showing a window of at most maxVisiblePages numbers around the current
// page. Pages are 1-based and always within 1 ... totalPages.
//
// onPageChanged hears every change of the current page, whether from a
// click, a key or setCurrentPage() in code, except the clamp that follows
// a smaller setTotalPages(). The buttons are rebuilt on every change:
// owners must not keep them.
#pragma once

#include "ui/style/PMThemed.hpp"

#include <functional>

class QHBoxLayout;

namespace pellmark {

class PMButtonBase;

class PMPagination : public PMThemed<QWidget> {
public:
    static constexpr int buttonSide = 32;

    PMPagination(int totalPages, int currentPage, QWidget* parent = nullptr);

    int totalPages() const { return totalPages_; }
    void setTotalPages(int total);
    int currentPage() const { return currentPage_; }
    void setCurrentPage(int page) { goToPage(page); }
    void goToPage(int page);
    int maxVisiblePages() const { return maxVisiblePages_; }
    // Values below 1 are taken as 1.
    void setMaxVisiblePages(int pages);

    std::function<void(int)> onPageChanged;

    // The page numbers now shown, left to right.
    QList<int> visiblePages() const;
    QList<PMButtonBase*> pageButtons() const { return pageButtons_; }
    PMButtonBase* prevButton() const { return prevButton_; }
    PMButtonBase* nextButton() const { return nextButton_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();

    int totalPages_;
    int currentPage_;
    int maxVisiblePages_ = 5;
    QHBoxLayout* row_;
    QList<PMButtonBase*> pageButtons_;
    PMButtonBase* prevButton_ = nullptr;
    PMButtonBase* nextButton_ = nullptr;
};

} // namespace pellmark
