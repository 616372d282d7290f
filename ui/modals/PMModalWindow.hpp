// A borderless card window (rounded, in the window background) that shows
// any widget: as a window-modal sheet on a parent window, or in an
// application-modal loop. Escape dismisses it unless the owner takes
// Escape itself.
#pragma once

#include "ui/style/PMThemed.hpp"

#include <QDialog>
#include <QPointer>

#include <functional>

namespace pellmark {

class PMModalWindow : public PMThemed<QDialog> {
public:
    static constexpr double cornerRadius = 12;

    explicit PMModalWindow(QSize size, QWidget* parent = nullptr);

    // Replaces whatever the window showed by `content`, filling it.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Window-modal on `parent`, centred over it.
    void presentAsSheet(QWidget* parent);
    // Application-modal; returns when dismissed.
    void presentModal();
    // Ends the sheet, or stops the modal loop, and hides the window.
    void dismiss();

    QWidget* sheetParentWindow() const { return sheetParent_; }
    bool isInModalLoop() const { return inModalLoop_; }

    // Escape calls this instead of dismissing, when set.
    std::function<void()> onEscape;

protected:
    void reject() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> sheetParent_;
    QWidget* content_ = nullptr;
    bool inModalLoop_ = false;
};

} // namespace pellmark
