/*
 * Paints a loading placeholder and runs its sweep only while it is on screen. showEvent builds a
 * looping animation that feeds bandPosition_ and repaints, and hideEvent deletes it. paintEvent
 * draws the shape and a gradient band centred at that position. With reduced motion no animation
 * is made, so the band stays at 0.5, the middle.
 */
#include "ui/controls/PMShimmerView.hpp"

#include "ui/appearance/PMAppearance.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace pellmark {

PMShimmerView::PMShimmerView(std::optional<int> width, int height, double cornerRadius, QWidget* parent)
    : PMThemed<QWidget>(parent), fixedWidth_(width), fixedHeight_(height), cornerRadius_(cornerRadius) {
    // Without a width the view stretches horizontally, while the height is always fixed, and mouse
    // events pass through to whatever lies beneath.
    setSizePolicy(width ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (width) setFixedWidth(*width);
    setFixedHeight(height);
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize PMShimmerView::sizeHint() const { return {fixedWidth_.value_or(-1), fixedHeight_}; }

bool PMShimmerView::isSweeping() const { return sweep_ != nullptr && sweep_->state() == QAbstractAnimation::Running; }

// Every arrival on screen starts the sweep afresh; reduced motion is read
// at that moment.
void PMShimmerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    delete sweep_;
    sweep_ = nullptr;
    bandPosition_ = 0.5;
    if (PMAppearance::shared().reducedMotion()) return;
    sweep_ = new QVariantAnimation(this);
    // Going from −0.5 to 1.5, the band (one width wide) starts wholly off the left edge, spanning
    // −width to 0, and ends wholly off the right, spanning width to 2·width, so each loop restarts
    // unseen.
    sweep_->setStartValue(-0.5);
    sweep_->setEndValue(1.5);
    sweep_->setDuration(sweepMilliseconds);
    sweep_->setLoopCount(-1);
    sweep_->setEasingCurve(QEasingCurve::Linear);
    QObject::connect(sweep_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        bandPosition_ = value.toDouble();
        update();
    });
    sweep_->start();
}

void PMShimmerView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    delete sweep_;
    sweep_ = nullptr;
}

void PMShimmerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The radius is capped at half the shorter side, so a 12-point-high view with radius 8 is
    // drawn with radius 6.
    const double radius = std::min(cornerRadius_, std::min(width(), height()) / 2.0);
    shape.addRoundedRect(rect(), radius, radius);
    painter.setClipPath(shape);
    // The neutral background, a touch deeper: on the light look's warm
    // window colour the plain neutral is all but invisible.
    const auto theme = currentTheme();
    painter.fillRect(rect(), color(theme->neutralBackground().blended(0.1, color(theme->textSecondary()))));
    // A band one shape wide, brightest in its middle.
    const double centre = bandPosition_ * width();
    QLinearGradient band(centre - width() / 2.0, 0, centre + width() / 2.0, 0);
    QColor clear(255, 255, 255, 0);
    QColor bright(255, 255, 255);
    bright.setAlphaF(0.2f);
    band.setColorAt(0, clear);
    band.setColorAt(0.5, bright);
    band.setColorAt(1, clear);
    painter.fillRect(rect(), band);
}

} // namespace pellmark
