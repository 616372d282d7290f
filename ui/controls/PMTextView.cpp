/*
 * Wraps a frameless QPlainTextEdit in a widget that paints the rounded frame, and the layout's
 * 1-point margin keeps the border visible around the editor. A separate label stands in for the
 * placeholder, and updatePlaceholder() shows and places it after each text change, setText() and
 * resize. The editor holds focus, so an event filter mirrors it into editorFocused_ for the
 * border. The allows flags combine with the enabled state, and applyInteraction() pushes the
 * result into the editor whenever either changes.
 */
#include "ui/controls/PMTextView.hpp"

#include "ui/style/PMPaint.hpp"
#include "ui/theme/PMTypography.hpp"

#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace pellmark {

PMTextView::PMTextView(const QString& placeholder, QWidget* parent)
    : PMThemed<QWidget>(parent), editor_(new QPlainTextEdit(this)),
      placeholderLabel_(new PMLabel(placeholder, PMTypography::body(), &PMTheme::textSecondary, this)),
      placeholder_(placeholder) {
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFont(PMTypography::body());
    // The editor and its viewport both stay unfilled, so the panel painted by this widget shows
    // through.
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setAutoFillBackground(false);
    // The document's own margin plus the frame's 1 point make the inset.
    editor_->document()->setDocumentMargin(textInset - 1);
    editor_->setTabChangesFocus(true);
    editor_->installEventFilter(this);
    if (!placeholder.isEmpty()) editor_->setAccessibleName(placeholder);

    // Created after the editor, the label is stacked above it among this widget's children, and it
    // ignores the mouse so clicks still reach the editor.
    placeholderLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholderLabel_->setWordWrap(true);
    placeholderLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(editor_);
    QObject::connect(editor_, &QPlainTextEdit::textChanged, this, [this] { updatePlaceholder(); });

    applyInteraction();
    updatePlaceholder();
    recolour();
}

QString PMTextView::text() const { return editor_->toPlainText(); }

void PMTextView::setText(const QString& text) {
    editor_->setPlainText(text);
    updatePlaceholder();
}

void PMTextView::setPlaceholderString(const QString& placeholder) {
    placeholder_ = placeholder;
    placeholderLabel_->setText(placeholder);
    if (!placeholder.isEmpty()) editor_->setAccessibleName(placeholder);
    updatePlaceholder();
}

bool PMTextView::placeholderVisible() const { return !placeholderLabel_->isHidden(); }

void PMTextView::updatePlaceholder() {
    // The label is hidden while there is text, and also when the placeholder is empty, so an empty
    // label never covers the editor.
    placeholderLabel_->setVisible(text().isEmpty() && !placeholder_.isEmpty());
    // Over the first line, exactly where typed text starts (the edge's
    // 1 point plus the document's margin).
    placeholderLabel_->setGeometry(textInset, textInset, std::max(0, width() - 2 * textInset),
                                   placeholderLabel_->sizeHint().height());
}

void PMTextView::setAllowsEditing(bool allows) {
    allowsEditing_ = allows;
    applyInteraction();
}

void PMTextView::setAllowsSelection(bool allows) {
    allowsSelection_ = allows;
    applyInteraction();
}

bool PMTextView::isEditable() const { return isEnabled() && allowsEditing_; }
bool PMTextView::isSelectable() const { return isEnabled() && allowsSelection_; }

void PMTextView::applyInteraction() {
    editor_->setReadOnly(!isEditable());
    Qt::TextInteractionFlags flags = Qt::NoTextInteraction;
    // When the widget is disabled both checks fail, which leaves NoTextInteraction and a read-only
    // editor.
    if (isEditable()) flags |= Qt::TextEditorInteraction;
    if (isSelectable()) flags |= Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    editor_->setTextInteractionFlags(flags);
}

QColor PMTextView::backgroundColor() const {
    return color(isEnabled() ? &PMTheme::controlBackground : &PMTheme::controlBackgroundDisabled);
}

QColor PMTextView::borderColor() const {
    const auto theme = currentTheme();
    if (!isEnabled()) return color(theme->controlBorder().withAlpha(0.55));
    return color(editorFocused_ ? theme->controlBorderFocused() : theme->controlBorder());
}

void PMTextView::recolour() {
    QPalette palette = editor_->palette();
    const QColor text = color(isEnabled() ? &PMTheme::textPrimary : &PMTheme::textSecondary);
    palette.setColor(QPalette::Base, Qt::transparent);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) palette.setColor(group, QPalette::Text, text);
    palette.setColor(QPalette::Highlight, color(currentTheme()->accent().withAlpha(0.35)));
    palette.setColor(QPalette::HighlightedText, text);
    editor_->setPalette(palette);
    update();
}

void PMTextView::appearanceChanged() { recolour(); }

void PMTextView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // isEditable() and isSelectable() read the enabled state, so the editor's flags must be
        // applied again as well as the colours.
        applyInteraction();
        recolour();
    }
}

void PMTextView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updatePlaceholder();
}

bool PMTextView::eventFilter(QObject* watched, QEvent* event) {
    // The frame's border follows the editor's focus rather than this widget's, because the editor
    // is what takes focus.
    if (watched == editor_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        editorFocused_ = event->type() == QEvent::FocusIn;
        update();
    } else if (watched == editor_ && event->type() == QEvent::Resize) {
        updatePlaceholder();
    }
    return QWidget::eventFilter(watched, event);
}

// A click on the 1-point margin still puts the caret in the text.
void PMTextView::mousePressEvent(QMouseEvent* event) {
    editor_->setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

void PMTextView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Only the frame is painted here, and the editor, a child widget, draws the text over it.
    paintRoundedRect(painter, rect(), cornerRadius, backgroundColor(), PMBorder{borderColor(), editorFocused_ ? 1.5 : 1.0});
}

} // namespace pellmark
