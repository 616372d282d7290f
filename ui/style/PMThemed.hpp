// The base every kit widget paints through: it turns the kit's appearance
// change into appearanceChanged() (the widget recolours, reading the theme
// afresh) and resolves theme colours for the widget's own look. Nothing of
// the theme is kept between paints.
#pragma once

#include "ui/appearance/PMAppearance.hpp"
#include "ui/theme/PMThemeManager.hpp"

#include <QEvent>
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

protected:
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
};

} // namespace pellmark
