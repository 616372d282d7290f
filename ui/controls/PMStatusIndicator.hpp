// A coloured 8-point dot and a caption naming the protection state.
#pragma once

#include "ui/style/PMThemed.hpp"

#include <QWidget>

namespace pellmark {

enum class PMStatusIndicatorState { protected_, monitoringOnly, unprotected, disabled };

QString statusText(PMStatusIndicatorState state);

class PMStatusIndicator : public PMThemed<QWidget> {
public:
    static constexpr int dotSize = 8;

    explicit PMStatusIndicator(PMStatusIndicatorState state, const QString& accessibilityIdentifier = {},
                               QWidget* parent = nullptr);

    PMStatusIndicatorState state() const { return state_; }
    // Rewrites text, colours and description even when the state is the same.
    void setState(PMStatusIndicatorState state);
    QString text() const { return statusText(state_); }
    QColor dotColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PMStatusIndicatorState state_;
};

} // namespace pellmark
