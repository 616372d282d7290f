// A fixed 44 x 18 tag naming how an application is identified in its
// rules: one colour for the stable tiers (team, signing identifier),
// another for the unstable ones (certificate hash, path). Its tooltip
// shows the identity itself.
#pragma once

#include "ui/style/PMThemed.hpp"

#include <QWidget>

#include <optional>

namespace pellmark {

enum class PMIdentityTier { teamID, signingID, certificateHash, path };
enum class PMIdentityBadgeStyle { stable, unstable };

// "teamID", "signingID", "certificateHash", "path": exact, case included.
std::optional<PMIdentityTier> identityTierFromRawValue(const QString& raw);
QString rawValue(PMIdentityTier tier);
QString badgeText(PMIdentityTier tier);
QString caption(PMIdentityTier tier);
PMIdentityBadgeStyle badgeStyle(PMIdentityTier tier);

class PMIdentityBadge : public PMThemed<QWidget> {
public:
    static constexpr int width = 44;
    static constexpr int height = 18;

    PMIdentityBadge(PMIdentityTier tier, const QString& identityValue, QWidget* parent = nullptr);

    using QWidget::update;
    void update(PMIdentityTier tier, const QString& identityValue);
    PMIdentityTier tier() const { return tier_; }
    QString text() const { return badgeText(tier_); }
    QColor fillColor() const;
    QColor textColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void describe();

    PMIdentityTier tier_;
    QString identityValue_;
};

} // namespace pellmark
