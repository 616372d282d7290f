// A label whose text colour is a theme colour: resolved for the label's
// look every time the look or the theme changes (the counterpart of a
// dynamic text colour).
#pragma once

#include "ui/style/PMThemed.hpp"

#include <QLabel>

#include <functional>

namespace pellmark {

class PMLabel : public PMThemed<QLabel> {
public:
    PMLabel(const QString& text, const QFont& font, PMThemeSlot slot, QWidget* parent = nullptr);

    // The colour read from the theme at each recolour.
    void setColorSlot(PMThemeSlot slot, double alpha = 1.0);
    // A colour chosen by the owner (itself following the look).
    void setColor(const PMColor& color);
    QColor currentTextColor() const { return palette().color(QPalette::WindowText); }
    // The colour is deepened or lightened until it reaches `ratio` against
    // the background it sits on (for colours the owner picks, which the
    // kit cannot vouch for).
    void setContrastBackground(PMThemeSlot background, double ratio);

protected:
    void appearanceChanged() override;

private:
    std::function<PMColor()> colorSource_;
    PMThemeSlot contrastBackground_ = nullptr;
    double contrastRatio_ = 1.0;
};

} // namespace pellmark
