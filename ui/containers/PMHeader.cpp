/*
 * Builds the header bar and picks its icon. When no picture is given, applicationIcon supplies the
 * window icon or, failing that, a shield symbol tinted in the accent. The given picture is kept in
 * icon_, so appearanceChanged can redraw only the fallback. Settings clicks reach onSettingsTapped
 * when it is set, and status changes go straight to the indicator.
 */
#include "ui/containers/PMHeader.hpp"

#include "ui/controls/PMIconButton.hpp"
#include "ui/style/PMIcons.hpp"
#include "ui/theme/PMTypography.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pellmark {

QPixmap applicationIcon(int side, const QWidget* widget) {
    const QIcon icon = QApplication::windowIcon();
    // A window icon that is set but reports no available sizes still falls back to the symbol.
    if (!icon.isNull() && !icon.availableSizes().isEmpty()) return icon.pixmap(side, side);
    // The tint is resolved for `widget`, which may be null.
    return symbolPixmap(QStringLiteral("shield"), side, resolvedColor(widget, &PMTheme::accent));
}

PMHeader::PMHeader(const QString& title, const QString& subtitle, const QPixmap& icon, int topPadding,
                   const PMHeaderIdentifiers& identifiers, QWidget* parent)
    : PMThemed<QWidget>(parent), iconView_(new QLabel(this)),
      titleLabel_(new PMLabel(title, PMTypography::largeTitle(), &PMTheme::textPrimary, this)),
      subtitleLabel_(new PMLabel(subtitle, PMTypography::body(), &PMTheme::textSecondary, this)),
      statusIndicator_(new PMStatusIndicator(PMStatusIndicatorState::protected_, identifiers.status, this)),
      settingsButton_(new PMIconButton(QStringLiteral("gearshape"), QStringLiteral("Settings"), identifiers.settings, this)) {
    // Object names are set only when given, so empty identifiers leave the defaults.
    if (!identifiers.header.isEmpty()) setObjectName(identifiers.header);
    if (!identifiers.title.isEmpty()) titleLabel_->setObjectName(identifiers.title);
    setFixedHeight(barHeight);
    iconView_->setFixedSize(iconSide, iconSide);
    iconView_->setScaledContents(true);
    // With no icon, this shows a fallback pixmap of twice iconSide (96) that the view scales down
    // to 48.
    setIcon(icon);

    // Title and subtitle stay together, centred in the height the bar
    // leaves them, however much that is.
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addStretch(1);
    text->addWidget(titleLabel_);
    text->addWidget(subtitleLabel_);
    text->addStretch(1);
    auto* status = new QHBoxLayout;
    status->setSpacing(12);
    status->addWidget(statusIndicator_, 0, Qt::AlignVCenter);
    status->addWidget(settingsButton_, 0, Qt::AlignVCenter);

    // Half the top padding moves the content down: all of it above, none
    // below, centres the row that much lower in the fixed bar.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, topPadding, 20, 0);
    layout->setSpacing(12);
    layout->addWidget(iconView_, 0, Qt::AlignVCenter);
    layout->addLayout(text);
    // The stretch pushes the status indicator and the settings button to the right edge.
    layout->addStretch(1);
    layout->addLayout(status);

    QObject::connect(settingsButton_, &QAbstractButton::clicked, this, [this] {
        if (onSettingsTapped) onSettingsTapped();
    });
    setAccessibleName(QStringLiteral("App header"));
}

void PMHeader::setProtected(bool isProtected) {
    // Maps the flag onto the indicator's protected_ and unprotected states.
    setStatus(isProtected ? PMStatusIndicatorState::protected_ : PMStatusIndicatorState::unprotected);
}

void PMHeader::setIcon(const QPixmap& icon) {
    icon_ = icon;
    showIcon();
}

void PMHeader::showIcon() { iconView_->setPixmap(icon_.isNull() ? applicationIcon(iconSide * 2, this) : icon_); }

void PMHeader::appearanceChanged() {
    // A picture the owner supplied is left untouched; only the fallback depends on the look.
    if (icon_.isNull()) showIcon();
}

} // namespace pellmark
