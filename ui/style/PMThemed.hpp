// The base every kit widget paints through: it turns the kit's appearance
// change into appearanceChanged() (the widget recolours, reading the theme
// afresh) and resolves theme colours for the widget's own look. Nothing of
// the theme is kept between paints. It also tracks what every control's
// look depends on: the pointer inside (hover), and focus, and whether the
// focus came from the keyboard (which alone shows a focus ring).
#pragma once

#include "ui/appearance/PMAppearance.hpp"
#include "ui/theme/PMThemeManager.hpp"

#include <QEnterEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QWidget>

namespace pellmark {

// A theme colour as this widget shows it now.
inline QColor resolvedColor(const QWidget* widget, const PMColor& color) {
    return color.resolved(PMAppearance::variantFor(widget));
}
inline QColor resolvedColor(const QWidget* widget, PMThemeSlot slot) {
    return resolvedColor(widget, ((*currentTheme()).*slot)());
}

template <class Base>
class PMThemed : public Base {
public:
    using Base::Base;

    QColor color(const PMColor& value) const { return resolvedColor(this, value); }
    QColor color(PMThemeSlot slot) const { return resolvedColor(this, slot); }

    bool isHovered() const { return hovered_; }
    // Between a focus-in and the next focus-out.
    bool isFocused() const { return focused_; }

protected:
    bool showsFocusRing() const { return keyboardFocus_ && focused_; }
    // The pointer entered or left; the default repaints.
    virtual void hoverChanged() { this->update(); }
    // Focus came or went; the default repaints.
    virtual void focusChanged() { this->update(); }

    void enterEvent(QEnterEvent* event) override {
        Base::enterEvent(event);
        hovered_ = true;
        hoverChanged();
    }
    void leaveEvent(QEvent* event) override {
        Base::leaveEvent(event);
        hovered_ = false;
        hoverChanged();
    }
    void focusInEvent(QFocusEvent* event) override {
        Base::focusInEvent(event);
        focused_ = true;
        keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                         event->reason() == Qt::ShortcutFocusReason;
        focusChanged();
    }
    void focusOutEvent(QFocusEvent* event) override {
        Base::focusOutEvent(event);
        focused_ = false;
        keyboardFocus_ = false;
        focusChanged();
    }

    // The look or the theme changed. The default repaints, which reads the
    // theme again; widgets with coloured children recolour them first.
    virtual void appearanceChanged() { this->update(); }

    bool event(QEvent* event) override {
        if (event->type() == PMAppearance::changeEventType()) {
            appearanceChanged();
            return true;
        }
        // Moving into a window of another look changes the palette the
        // widget inherits: it recolours for the new look. (A recolour that
        // sets an unchanged palette raises no further event.)
        const bool result = Base::event(event);
        if (event->type() == QEvent::PaletteChange) appearanceChanged();
        return result;
    }

private:
    bool hovered_ = false;
    bool focused_ = false;
    bool keyboardFocus_ = false;
};

} // namespace pellmark
