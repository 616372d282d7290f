/*
 * Animates a knob between two x positions and colours the track by how far the knob has travelled.
 * setOn() changes the state without a signal, so only the accessible description and the knob
 * follow. Clicks and Space go through flipByUser(), which also emits flipped. moveKnob() either
 * jumps or starts a fresh slide from wherever the knob is, so a flip during a slide reverses
 * smoothly.
 */
#include "ui/controls/PMToggleSwitch.hpp"

#include "ui/style/PMPaint.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace pellmark {
namespace {

// The knob rests knobPadding in from either end of the track's nominal width.
constexpr double onX = PMToggleSwitch::trackWidth - PMToggleSwitch::knobSize - PMToggleSwitch::knobPadding;
constexpr double offX = PMToggleSwitch::knobPadding;

} // namespace

PMToggleSwitch::PMToggleSwitch(const QString& accessibilityIdentifier, QWidget* parent) : PMThemed<QWidget>(parent) {
    if (!accessibilityIdentifier.isEmpty()) setObjectName(accessibilityIdentifier);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(trackWidth, trackHeight);
    setAccessibleName(QStringLiteral("Toggle"));
    setAccessibleDescription(QStringLiteral("off"));
}

void PMToggleSwitch::setOn(bool on) {
    // Setting the current value does nothing, so no slide starts.
    if (on == on_) return;
    on_ = on;
    setAccessibleDescription(on ? QStringLiteral("on") : QStringLiteral("off"));
    // A hidden switch, or reduced motion, places the knob at once.
    moveKnob(isVisible() && !PMAppearance::shared().reducedMotion());
}

bool PMToggleSwitch::isSliding() const { return slide_ != nullptr && slide_->state() == QAbstractAnimation::Running; }

void PMToggleSwitch::moveKnob(bool animated) {
    const double target = on_ ? onX : offX;
    delete slide_;
    slide_ = nullptr;
    if (!animated) {
        knobX_ = target;
        update();
        return;
    }
    slide_ = new QVariantAnimation(this);
    slide_->setStartValue(knobX_);
    slide_->setEndValue(target);
    slide_->setDuration(slideMilliseconds);
    slide_->setEasingCurve(QEasingCurve::InOutCubic);
    QObject::connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        knobX_ = value.toDouble();
        update();
    });
    slide_->start();
}

void PMToggleSwitch::flipByUser() {
    if (!isEnabled()) return;
    setOn(!on_);
    // Emitted after setOn(), so listeners read the new state.
    emit flipped(on_);
}

// The theme's "on" colour (the accent), moving with the knob: the track
// turns as far as the knob has travelled.
QColor PMToggleSwitch::trackColor() const {
    const QColor off = color(&PMTheme::toggleTrackOff);
    const QColor on = color(&PMTheme::toggleTrackOn);
    // t runs from 0 at the off position to 1 at the on position. Halfway through a slide each
    // channel is the average of the two colours, and the result is fully opaque.
    const double t = (knobX_ - offX) / (onX - offX);
    return QColor::fromRgbF(static_cast<float>(off.redF() + (on.redF() - off.redF()) * t),
                            static_cast<float>(off.greenF() + (on.greenF() - off.greenF()) * t),
                            static_cast<float>(off.blueF() + (on.blueF() - off.blueF()) * t));
}

void PMToggleSwitch::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) flipByUser();
}

void PMToggleSwitch::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        flipByUser();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PMToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    // The track stretches to the width; the knob keeps to the first 44 points.
    const QRectF track(0, 0, width(), trackHeight);
    QColor edge = color(&PMTheme::controlBorder);
    // When the switch is on, the outline fades out entirely, leaving the accent track without an
    // edge.
    edge.setAlphaF(on_ ? 0.0f : 0.6f);
    paintRoundedRect(painter, track, trackHeight / 2.0, trackColor(), PMBorder{edge, 1});
    const QRectF knob(knobX_, knobPadding, knobSize, knobSize);
    paintShadow(painter, knob, knobSize / 2.0, PMShadow{2, QPointF(0, 1), 0.15});
    paintRoundedRect(painter, knob, knobSize / 2.0, color(&PMTheme::toggleKnob));
    // Opacity is reset so the focus ring is drawn at full strength even when the switch is
    // disabled.
    painter.setOpacity(1.0);
    if (showsFocusRing()) {
        paintFocusRing(painter, track, trackHeight / 2.0, color(&PMTheme::controlBorderFocused));
    }
}

} // namespace pellmark
