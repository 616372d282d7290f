/*
 * Defines the default theme's colours as fixed RGB fractions for each look. Two-value colours
 * reuse the light and dark values for the increased-contrast looks. Some slots share a helper:
 * accent, focused border and the toggle's on track use one definition, and the disabled control
 * background is the enabled one at lower alpha.
 */
#include "ui/theme/PMDefaultTheme.hpp"

namespace pellmark {
namespace {

// Channels are fractions from 0 to 1, not 0 to 255; alpha defaults to opaque.
QColor rgb(float red, float green, float blue, float alpha = 1.0f) { return QColor::fromRgbF(red, green, blue, alpha); }

// One definition for accent, focused border and the toggle's on track, so these three always
// match.
PMColor accentColor() { return PMDefaultTheme::dynamicColor(rgb(0, 0.48f, 1), rgb(0.04f, 0.52f, 1)); }

// The same four values at every alpha, so the enabled and disabled backgrounds differ only in
// opacity: 1 for enabled, 0.55 for disabled.
PMColor controlBackgroundAt(float alpha) {
    return PMDefaultTheme::dynamicColor(rgb(0.996f, 0.992f, 0.984f, alpha), rgb(0.125f, 0.145f, 0.173f, alpha),
                                        rgb(1, 0.998f, 0.992f, alpha), rgb(0.153f, 0.173f, 0.204f, alpha));
}

} // namespace

PMColor PMDefaultTheme::accent() const { return accentColor(); }
PMColor PMDefaultTheme::success() const { return dynamicColor(rgb(0.133f, 0.773f, 0.369f), rgb(0.29f, 0.871f, 0.502f)); }
PMColor PMDefaultTheme::danger() const { return dynamicColor(rgb(0.937f, 0.267f, 0.267f), rgb(0.973f, 0.443f, 0.443f)); }
PMColor PMDefaultTheme::caution() const { return dynamicColor(rgb(1, 0.8f, 0), rgb(1, 0.84f, 0.04f)); }
PMColor PMDefaultTheme::warning() const { return dynamicColor(rgb(1, 0.58f, 0), rgb(1, 0.62f, 0.04f)); }
// Two values only, so the increased-contrast looks fall back to these light and dark values.
PMColor PMDefaultTheme::windowBackground() const {
    return dynamicColor(rgb(0.961f, 0.941f, 0.918f), rgb(0.071f, 0.071f, 0.071f));
}
// Its light value equals windowBackground's, so in the light look the two slots look the same.
PMColor PMDefaultTheme::secondaryBackground() const {
    return dynamicColor(rgb(0.961f, 0.941f, 0.918f), rgb(0.086f, 0.094f, 0.11f), rgb(0.949f, 0.929f, 0.894f),
                        rgb(0.11f, 0.122f, 0.145f));
}
PMColor PMDefaultTheme::neutralBackground() const {
    return dynamicColor(rgb(0.953f, 0.957f, 0.965f), rgb(0.149f, 0.165f, 0.192f), rgb(0.941f, 0.949f, 0.961f),
                        rgb(0.176f, 0.192f, 0.224f));
}
PMColor PMDefaultTheme::cardBackground() const {
    return dynamicColor(rgb(0.988f, 0.984f, 0.976f), rgb(0.122f, 0.137f, 0.161f), rgb(1, 0.998f, 0.992f),
                        rgb(0.157f, 0.176f, 0.208f));
}
PMColor PMDefaultTheme::cardBackgroundHover() const {
    return dynamicColor(rgb(0.93f, 0.92f, 0.89f), rgb(0.165f, 0.188f, 0.22f), rgb(0.949f, 0.937f, 0.914f),
                        rgb(0.188f, 0.208f, 0.243f));
}
// The shared control background at full opacity.
PMColor PMDefaultTheme::controlBackground() const { return controlBackgroundAt(1); }
PMColor PMDefaultTheme::controlBackgroundHover() const {
    return dynamicColor(rgb(0.965f, 0.949f, 0.925f), rgb(0.149f, 0.173f, 0.204f), rgb(0.969f, 0.957f, 0.937f),
                        rgb(0.176f, 0.2f, 0.235f));
}
PMColor PMDefaultTheme::controlBackgroundDisabled() const { return controlBackgroundAt(0.55f); }
PMColor PMDefaultTheme::selectionBackground() const {
    return dynamicColor(rgb(0.682f, 0.769f, 0.871f), rgb(0.141f, 0.196f, 0.267f), rgb(0.478f, 0.596f, 0.722f),
                        rgb(0.22f, 0.337f, 0.463f));
}
PMColor PMDefaultTheme::textPrimary() const { return dynamicColor(rgb(0.067f, 0.094f, 0.153f), rgb(0.961f, 0.961f, 0.961f)); }
PMColor PMDefaultTheme::textSecondary() const {
    return dynamicColor(rgb(0.4f, 0.38f, 0.36f), rgb(0.631f, 0.631f, 0.667f), rgb(0.255f, 0.255f, 0.286f),
                        rgb(0.769f, 0.78f, 0.82f));
}
// White in all four looks, built through the single-colour constructor.
PMColor PMDefaultTheme::textOnAccent() const { return PMColor(QColor(Qt::white)); }
PMColor PMDefaultTheme::textOnWarning() const {
    // Dark in every look, because the light and dark values are equal.
    return dynamicColor(rgb(0.067f, 0.094f, 0.153f), rgb(0.067f, 0.094f, 0.153f));
}
PMColor PMDefaultTheme::separator() const {
    return dynamicColor(rgb(0.898f, 0.906f, 0.922f), rgb(0.314f, 0.341f, 0.38f), rgb(0.49f, 0.52f, 0.58f),
                        rgb(0.412f, 0.447f, 0.502f));
}
PMColor PMDefaultTheme::controlBorder() const {
    return dynamicColor(rgb(0.702f, 0.737f, 0.8f), rgb(0.486f, 0.51f, 0.561f), rgb(0.392f, 0.431f, 0.502f),
                        rgb(0.6f, 0.635f, 0.706f));
}
PMColor PMDefaultTheme::controlBorderFocused() const { return accentColor(); }
PMColor PMDefaultTheme::toggleTrackOff() const { return dynamicColor(rgb(0.075f, 0.075f, 0.075f), rgb(0.1f, 0.1f, 0.1f)); }
PMColor PMDefaultTheme::toggleTrackOn() const { return accentColor(); }
PMColor PMDefaultTheme::toggleKnob() const { return PMColor(QColor(Qt::white)); }

} // namespace pellmark
