/*
 * Computes WCAG relative luminance and contrast ratio from sRGB channels. readableFill() blends a
 * fill toward black or white in 5% steps until text on it reaches the requested ratio.
 */
#include "ui/style/PMContrast.hpp"

#include <algorithm>
#include <cmath>

namespace pellmark {
namespace {

double linear(double channel) {
    // sRGB to linear light: a straight segment up to 0.04045, a 2.4 power curve above it.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor mix(const QColor& from, const QColor& to, double fraction) {
    // Interpolates each channel linearly; the alpha always comes from `from`.
    const auto step = [fraction](double a, double b) { return static_cast<float>(a + (b - a) * fraction); };
    return QColor::fromRgbF(step(from.redF(), to.redF()), step(from.greenF(), to.greenF()),
                            step(from.blueF(), to.blueF()), from.alphaF());
}

} // namespace

double relativeLuminance(const QColor& color) {
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

double contrastRatio(const QColor& first, const QColor& second) {
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    // The 0.05 offsets keep the ratio finite; it runs from 1 for equal colours to 21 for black on
    // white.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readableFill(const QColor& fill, const QColor& text, double ratio) {
    // Text lighter than the fill darkens it toward black; otherwise, and at equal luminance, the
    // fill moves toward white.
    const QColor target = relativeLuminance(text) > relativeLuminance(fill) ? QColor(Qt::black) : QColor(Qt::white);
    QColor result = fill;
    // Each step mixes from the original fill, not the last result: step 5 is 25% of the way. Step
    // 20 is the pure target, returned even if it still misses the ratio.
    for (int step = 1; step <= 20 && contrastRatio(result, text) < ratio; ++step) {
        result = mix(fill, target, step * 0.05);
    }
    return result;
}

} // namespace pellmark
