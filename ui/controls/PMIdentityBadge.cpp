/*
 * Maps each identity tier to its stored key, short badge label and long caption, and sorts tiers
 * into stable and unstable styles. The badge widget keeps a tier and an identity value. describe()
 * turns them into the tooltip and accessible name, and the colours are picked from the current
 * theme each time it paints. Changing either value must go through update(PMIdentityTier, QString)
 * so the descriptions and the drawing follow.
 */
#include "ui/controls/PMIdentityBadge.hpp"

#include "ui/style/PMContrast.hpp"
#include "ui/style/PMPaint.hpp"
#include "ui/theme/PMSpacing.hpp"
#include "ui/theme/PMTypography.hpp"

#include <QPainter>

namespace pellmark {

// Searches by round trip through rawValue(), so the accepted strings are exactly the ones
// rawValue() returns; anything else, such as "TeamID", gives nullopt.
std::optional<PMIdentityTier> identityTierFromRawValue(const QString& raw) {
    for (auto tier : {PMIdentityTier::teamID, PMIdentityTier::signingID, PMIdentityTier::certificateHash,
                      PMIdentityTier::path}) {
        if (rawValue(tier) == raw) return tier;
    }
    return std::nullopt;
}

QString rawValue(PMIdentityTier tier) {
    switch (tier) {
    case PMIdentityTier::teamID: return QStringLiteral("teamID");
    case PMIdentityTier::signingID: return QStringLiteral("signingID");
    case PMIdentityTier::certificateHash: return QStringLiteral("certificateHash");
    case PMIdentityTier::path: return QStringLiteral("path");
    }
    // Reached only for a value outside the four enumerators, which gives an empty string;
    // badgeText() and caption() behave the same way.
    return {};
}

QString badgeText(PMIdentityTier tier) {
    switch (tier) {
    case PMIdentityTier::teamID: return QStringLiteral("Team");
    case PMIdentityTier::signingID: return QStringLiteral("Sign");
    case PMIdentityTier::certificateHash: return QStringLiteral("Cert");
    case PMIdentityTier::path: return QStringLiteral("Path");
    }
    return {};
}

QString caption(PMIdentityTier tier) {
    switch (tier) {
    case PMIdentityTier::teamID: return QStringLiteral("Team ID");
    case PMIdentityTier::signingID: return QStringLiteral("Signing ID");
    case PMIdentityTier::certificateHash: return QStringLiteral("Certificate Hash");
    case PMIdentityTier::path: return QStringLiteral("Path");
    }
    return {};
}

// Only teamID and signingID count as stable; certificateHash and path take the warning colours.
PMIdentityBadgeStyle badgeStyle(PMIdentityTier tier) {
    return tier == PMIdentityTier::teamID || tier == PMIdentityTier::signingID ? PMIdentityBadgeStyle::stable
                                                                               : PMIdentityBadgeStyle::unstable;
}

PMIdentityBadge::PMIdentityBadge(PMIdentityTier tier, const QString& identityValue, QWidget* parent)
    : PMThemed<QWidget>(parent), tier_(tier), identityValue_(identityValue) {
    setFixedSize(width, height);
    setFont(PMTypography::captionSemibold());
    describe();
}

void PMIdentityBadge::update(PMIdentityTier tier, const QString& identityValue) {
    tier_ = tier;
    identityValue_ = identityValue;
    describe();
    QWidget::update();
}

void PMIdentityBadge::describe() {
    // An empty identity would leave no tooltip, so the short tier label is shown instead.
    setToolTip(identityValue_.isEmpty() ? badgeText(tier_) : identityValue_);
    // For the path tier with value "/bin/ls" this reads "Path: /bin/ls"; an empty value still
    // keeps the caption and colon.
    setAccessibleName(caption(tier_) + QStringLiteral(": ") + identityValue_);
}

// The unstable tiers sit on the warning orange, where the light text of the
// dark look would be unreadable: they take the text made for that orange.
QColor PMIdentityBadge::textColor() const {
    const auto theme = currentTheme();
    return color(badgeStyle(tier_) == PMIdentityBadgeStyle::stable ? theme->textOnAccent() : theme->textOnWarning());
}

QColor PMIdentityBadge::fillColor() const {
    const auto theme = currentTheme();
    const auto fill = badgeStyle(tier_) == PMIdentityBadgeStyle::stable ? theme->success() : theme->warning();
    // The fill goes to readableFill together with the text colour it must carry, and both are
    // chosen from the same tier.
    return readableFill(color(fill), textColor());
}

void PMIdentityBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRoundedRect(painter, rect(), PMCornerRadius::small, fillColor());
    painter.setPen(textColor());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace pellmark
