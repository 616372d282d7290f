// A loading placeholder: a flat rounded shape in the neutral background
// with a soft white band sweeping across it while it is shown. With
// reduced motion the band stands still in the middle. Hidden from
// assistive technologies.
#pragma once

#include "ui/style/PMThemed.hpp"

#include <optional>

class QVariantAnimation;

namespace pellmark {

class PMShimmerView : public PMThemed<QWidget> {
public:
    static constexpr int sweepMilliseconds = 1400;

    // No width: the view takes the width its layout gives it.
    PMShimmerView(std::optional<int> width, int height, double cornerRadius, QWidget* parent = nullptr);

    bool isSweeping() const;
    // Where the band's centre is, from -0.5 (before the shape) to 1.5
    // (past it); 0.5 when still.
    double bandPosition() const { return bandPosition_; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<int> fixedWidth_;
    int fixedHeight_;
    double cornerRadius_;
    double bandPosition_ = 0.5;
    QVariantAnimation* sweep_ = nullptr;
};

} // namespace pellmark
