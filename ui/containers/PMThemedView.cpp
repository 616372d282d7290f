/*
 * Fills the whole widget with the colour of its background slot on every paint, so it follows
 * theme changes.
 */
#include "ui/containers/PMThemedView.hpp"

#include <QPainter>

namespace pellmark {

PMThemedView::PMThemedView(PMThemeSlot background, QWidget* parent) : PMThemed<QWidget>(parent), background_(background) {}

void PMThemedView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color(background_));
}

} // namespace pellmark
