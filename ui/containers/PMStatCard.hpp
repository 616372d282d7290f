// The dashboard's figure tile: an upper-case caption, a large number and
// an optional line under it.
#pragma once

#include "ui/style/PMLabel.hpp"

#include <optional>

namespace pellmark {

class PMStatCard : public PMThemed<QWidget> {
public:
    explicit PMStatCard(const QString& title, const QString& accessibilityIdentifier = {}, QWidget* parent = nullptr);

    // The value in the locale's grouping; an empty subline hides the line.
    void update(long long value, const PMColor& valueColor, const std::optional<QString>& subline = std::nullopt,
                const std::optional<PMColor>& sublineColor = std::nullopt);
    using QWidget::update;

    PMLabel* titleLabel() const { return titleLabel_; }
    PMLabel* valueLabel() const { return valueLabel_; }
    PMLabel* sublineLabel() const { return sublineLabel_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PMLabel* titleLabel_;
    PMLabel* valueLabel_;
    PMLabel* sublineLabel_;
};

} // namespace pellmark
