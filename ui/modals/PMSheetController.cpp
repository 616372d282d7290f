/*
 * Wraps a content widget in a frameless, translucent dialog painted as a rounded card.
 * presentAsSheet() stores the handler, reparents the dialog onto the parent's top-level window,
 * centres it, marks it a sheet and opens it window-modal. Every way the sheet ends passes through
 * QDialog::finished, where the lambda clears isSheet_ and then calls the handler once.
 */
#include "ui/modals/PMSheetController.hpp"

#include "ui/style/PMPaint.hpp"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace pellmark {

PMSheetController::PMSheetController(QWidget* content, std::optional<QSize> size)
    : PMThemed<QDialog>(nullptr, Qt::Dialog | Qt::FramelessWindowHint), content_(content) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Takes the palette (and so the look) of the window it is shown on.
    setAttribute(Qt::WA_WindowPropagation);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // Uses the given size, else the content's size hint, so content must not be null.
    resize(size.value_or(content->sizeHint()));
    QObject::connect(this, &QDialog::finished, this, [this] {
        // A finish outside a sheet, or a second finish, never reaches the handler.
        if (!isSheet_) return;
        isSheet_ = false;
        // The handler may release this controller: nothing after it.
        if (dismissHandler_) {
            // A local copy is called so the handler can destroy this controller without destroying
            // the function being run.
            auto handler = dismissHandler_;
            handler();
        }
    });
}

void PMSheetController::presentAsSheet(QWidget* parent, std::function<void()> dismissHandler) {
    dismissHandler_ = std::move(dismissHandler);
    QWidget* window = parent->window();
    // Passing windowFlags() keeps the dialog and frameless flags through the reparent.
    setParent(window, windowFlags());
    setWindowModality(Qt::WindowModal);
    PMAppearance::recolourTree(this);
    const QPoint centre = window->geometry().center();
    move(centre.x() - width() / 2, centre.y() - height() / 2);
    isSheet_ = true;
    // open() shows the dialog window-modal and returns at once, unlike exec().
    open();
}

void PMSheetController::dismiss() {
    if (isSheet_) {
        // done() emits finished, which runs the handler.
        done(QDialog::Rejected);
    } else {
        hide();
    }
}

// For a sheet, finished still fires and runs the handler, whatever the code.
void PMSheetController::dismiss(int returnCode) { done(returnCode); }

void PMSheetController::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRoundedRect(painter, rect(), cornerRadius, color(&PMTheme::windowBackground),
                     PMBorder{color(&PMTheme::separator), 1});
}

} // namespace pellmark
