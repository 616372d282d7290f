// A segmented strip of equally wide text tabs, 32 points high, with thin
// dividers between them. onSelectionChanged hears the user's choices
// (click, or the arrow keys when the strip has focus); selectTab() moves
// the selection silently.
#pragma once

#include "ui/style/PMThemed.hpp"


#include <functional>
#include <optional>

namespace pellmark {

class PMFilterTabs : public PMThemed<QWidget> {
public:
    static constexpr int stripHeight = 32;
    static constexpr double cornerRadius = 6;

    PMFilterTabs(const QStringList& items, int selectedIndex, const QString& accessibilityIdentifier = {},
                 QWidget* parent = nullptr);

    int selectedIndex() const { return selectedIndex_; }
    std::optional<QString> selectedItem() const;
    // Ignored outside the items or for the selected tab; never calls back.
    void selectTab(int index);

    std::function<void(int)> onSelectionChanged;

    int tabCount() const { return static_cast<int>(items_.size()); }
    int dividerCount() const { return items_.isEmpty() ? 0 : tabCount() - 1; }
    // The tabs share the width equally, a 1-point divider between each two.
    QRect tabRect(int index) const;
    int tabAt(QPoint point) const;
    QColor tabBackground(int index) const;

    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void userSelected(int index);

    QStringList items_;
    int selectedIndex_;
    int hoveredIndex_ = -1;
    int pressedIndex_ = -1;
};

} // namespace pellmark
