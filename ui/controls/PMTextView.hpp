// A multi-line input: a plain-text editor in a rounded, bordered frame,
// with a placeholder shown while the text is empty. Pasted text arrives as
// plain text, so every character is in the body font and colour.
#pragma once

#include "ui/style/PMLabel.hpp"

class QPlainTextEdit;

namespace pellmark {

class PMTextView : public PMThemed<QWidget> {
public:
    static constexpr int textInset = 12;
    static constexpr double cornerRadius = 8;

    explicit PMTextView(const QString& placeholder, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);

    QString placeholderString() const { return placeholder_; }
    void setPlaceholderString(const QString& placeholder);
    bool placeholderVisible() const;

    bool allowsEditing() const { return allowsEditing_; }
    void setAllowsEditing(bool allows);
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows);
    bool isEditable() const;
    bool isSelectable() const;
    bool isFocused() const { return editorFocused_; }

    QPlainTextEdit* textView() const { return editor_; }
    QColor borderColor() const;
    QColor backgroundColor() const;

    QSize sizeHint() const override { return {160, 120}; }

protected:
    void appearanceChanged() override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyInteraction();
    void recolour();
    void updatePlaceholder();

    QPlainTextEdit* editor_;
    PMLabel* placeholderLabel_;
    QString placeholder_;
    bool allowsEditing_ = true;
    bool allowsSelection_ = true;
    bool editorFocused_ = false;
};

} // namespace pellmark
