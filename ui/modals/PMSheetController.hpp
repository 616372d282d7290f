// Hosts any widget in a rounded, borderless sheet shown window-modal on a
// parent window, and calls a handler once the sheet has ended (by dismiss,
// a return code, or Escape).
#pragma once

#include "ui/style/PMThemed.hpp"

#include <QDialog>

#include <functional>
#include <optional>

namespace pellmark {

class PMSheetController : public PMThemed<QDialog> {
public:
    static constexpr double cornerRadius = 12;

    // Sized to the content's size hint unless a size is given.
    explicit PMSheetController(QWidget* content, std::optional<QSize> size = std::nullopt);

    void presentAsSheet(QWidget* parent, std::function<void()> dismissHandler);
    // Ends the sheet (calling the handler), or just hides a window that is
    // no sheet.
    void dismiss();
    // Ends the sheet, or a modal loop, with `code`.
    void dismiss(int returnCode);

    QWidget* hostedContent() const { return content_; }
    bool isSheet() const { return isSheet_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
    std::function<void()> dismissHandler_;
    bool isSheet_ = false;
};

} // namespace pellmark
