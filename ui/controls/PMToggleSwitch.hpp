// A compact on/off switch: a pill track and a round knob that slides. The
// user's flips (click or Space) change it and emit flipped(); setOn() in
// code is silent. The knob slides over 0.2 s unless reduced motion is on
// or the switch is not on screen.
#pragma once

#include "ui/style/PMThemed.hpp"

class QVariantAnimation;

namespace pellmark {

class PMToggleSwitch : public PMThemed<QWidget> {
    Q_OBJECT

public:
    static constexpr int trackWidth = 44;
    static constexpr int trackHeight = 24;
    static constexpr int knobSize = 20;
    static constexpr int knobPadding = 2;
    static constexpr int slideMilliseconds = 200;

    explicit PMToggleSwitch(const QString& accessibilityIdentifier = {}, QWidget* parent = nullptr);

    bool isOn() const { return on_; }
    void setOn(bool on);

    // The knob's left edge now (2 off, 22 on, in between while sliding).
    double knobX() const { return knobX_; }
    bool isSliding() const;
    QColor trackColor() const;

    QSize sizeHint() const override { return {trackWidth, trackHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void flipped(bool isOn);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void flipByUser();
    void moveKnob(bool animated);

    bool on_ = false;
    double knobX_ = knobPadding;
    QVariantAnimation* slide_ = nullptr;
};

} // namespace pellmark
