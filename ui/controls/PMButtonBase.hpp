// What the kit's push buttons share: they paint themselves (no platform
// bezel), track the pointer for a hover look, show a pressed look while
// held, a disabled look, and a focus ring when reached by the keyboard.
// Space activates a focused button. Owners connect to clicked(), which
// fires only for the user's presses (and click() in code, as in Qt).
#pragma once

#include "ui/style/PMThemed.hpp"

#include <QAbstractButton>

namespace pellmark {

enum class PMButtonVisualState { normal, hovered, pressed, disabled };

class PMButtonBase : public PMThemed<QAbstractButton> {
public:
    // Disabled wins over pressed, pressed over hovered.
    PMButtonVisualState visualState() const;

protected:
    explicit PMButtonBase(QWidget* parent);
};

// The filled, destructive and outline buttons: a title (and an optional
// leading symbol) centred with 20 points each side, at least 32 high.
class PMTextButton : public PMButtonBase {
public:
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Changing the title to the one shown changes nothing.
    void setTitle(const QString& title);
    QString title() const { return text(); }

    // The colours painted in the current state.
    virtual QColor backgroundColor() const = 0;
    virtual QColor titleColor() const = 0;
    virtual std::optional<QColor> borderColor() const { return std::nullopt; }
    // On a solid fill the ring takes the title's colour, elsewhere the
    // focus colour.
    virtual QColor focusRingColor() const { return titleColor(); }

    static constexpr double cornerRadius = 6;

protected:
    PMTextButton(const QString& title, const QString& accessibilityIdentifier, QWidget* parent);

    void paintEvent(QPaintEvent* event) override;
    void setSymbol(const QString& symbolName) { symbolName_ = symbolName; }
    const QString& symbol() const { return symbolName_; }

private:
    QString symbolName_;
};

} // namespace pellmark
