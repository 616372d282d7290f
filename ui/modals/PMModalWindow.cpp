/*
 * A frameless, translucent dialog that paints itself as a rounded card and holds one content
 * widget in a zero-margin layout. presentAsSheet() reparents it onto the target's top-level window
 * and shows it window-modal, while presentModal() runs exec() with inModalLoop_ set. dismiss()
 * checks the sheet case first, then ends the loop if one runs. Escape arrives through reject(),
 * which passes it to onEscape when that is set.
 */
#include "ui/modals/PMModalWindow.hpp"

#include "ui/style/PMPaint.hpp"

#include <QPainter>
#include <QVBoxLayout>

namespace pellmark {

PMModalWindow::PMModalWindow(QSize size, QWidget* parent)
    : PMThemed<QDialog>(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    // With a translucent background, the area outside the painted rounded rect stays see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    // Takes the palette (and so the look) of the window it is shown on.
    setAttribute(Qt::WA_WindowPropagation);
    setFixedSize(size);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void PMModalWindow::setContent(QWidget* content) {
    auto* layout = this->layout();
    // Old widgets are hidden at once and deleted later, when control returns to the event loop.
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    content_ = content;
    layout->addWidget(content);
}

void PMModalWindow::presentAsSheet(QWidget* parent) {
    sheetParent_ = parent->window();
    // Passing windowFlags() keeps the dialog and frameless flags through the reparent.
    setParent(sheetParent_, windowFlags());
    setWindowModality(Qt::WindowModal);
    // Recolours after reparenting, so the tree takes the parent window's look.
    PMAppearance::recolourTree(this);
    const QPoint centre = sheetParent_->geometry().center();
    // Centres over the parent: a centre at (800, 500) and a 600 x 300 window give (500, 350).
    move(centre.x() - width() / 2, centre.y() - height() / 2);
    show();
    raise();
    activateWindow();
}

void PMModalWindow::presentModal() {
    setWindowModality(Qt::ApplicationModal);
    inModalLoop_ = true;
    // Blocks until done() ends the loop; dismiss() uses inModalLoop_ to know whether to call it.
    exec();
    inModalLoop_ = false;
}

void PMModalWindow::dismiss() {
    // On the sheet path the pointer is cleared and the window hidden; no modal loop is ended here.
    if (sheetParent_) {
        sheetParent_ = nullptr;
        hide();
        return;
    }
    // done() ends the exec() loop; the hide() after it also covers a window that was never in one.
    if (inModalLoop_) done(QDialog::Rejected);
    hide();
}

void PMModalWindow::reject() {
    // When onEscape is set, the window stays up until the owner dismisses it.
    if (onEscape) {
        onEscape();
    } else {
        dismiss();
    }
}

void PMModalWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor outline = color(&PMTheme::separator);
    paintRoundedRect(painter, rect(), cornerRadius, color(&PMTheme::windowBackground), PMBorder{outline, 1});
}

} // namespace pellmark
