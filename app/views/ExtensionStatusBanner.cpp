/*
 * Builds the banner from the kit's image view, labels and button, laid out as icon, text column
 * and button. configure stores a BannerDisplayable and resolves its colours for the current look.
 * appearanceChanged replays the stored value, so the tint and the icon follow theme changes.
 * paintEvent fills a rounded rectangle with the stored tint. Button clicks reach onActionTapped
 * only while a visible value is shown.
 */
#include "app/views/ExtensionStatusBanner.hpp"

#include "app/views/BannerColors.hpp"
#include "ui/controls/PMFilledButton.hpp"
#include "ui/controls/PMImageView.hpp"
#include "ui/style/PMAccessibility.hpp"
#include "ui/style/PMIcons.hpp"
#include "ui/style/PMLabel.hpp"
#include "ui/style/PMPaint.hpp"
#include "ui/theme/PMSystemColors.hpp"
#include "ui/theme/PMTypography.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace pellmark {
namespace {

// The symbol's own size: it sits inside the icon box with a little air,
// at the weight of the title beside it.
constexpr int symbolSide = 22;

QString qt(const std::string& text) { return QString::fromStdString(text); }

} // namespace

ExtensionStatusBanner::ExtensionStatusBanner(QWidget* parent)
    : PMThemed<QWidget>(parent), containerLayout_(new QHBoxLayout(this)), iconView_(new PMImageView(this)),
      textStack_(new QVBoxLayout), titleLabel_(new PMLabel({}, PMTypography::systemFont(13, QFont::DemiBold),
                                                           &PMTheme::textPrimary, this)),
      descriptionLabel_(new PMLabel({}, PMTypography::caption(), &PMTheme::textSecondary, this)),
      actionButton_(new PMFilledButton({}, PMSystemColors::blue(), {}, this)) {
    setObjectName(QStringLiteral("dashboard-extension-banner"));
    setAccessibleRole(this, QAccessible::Grouping);
    titleLabel_->setObjectName(QStringLiteral("dashboard-extension-banner-title"));
    descriptionLabel_->setObjectName(QStringLiteral("dashboard-extension-banner-description"));
    actionButton_->setObjectName(QStringLiteral("dashboard-extension-banner-action"));

    // The title keeps the theme it was built under; its colour still
    // follows the look.
    titleLabel_->setColor(currentTheme()->textPrimary());
    descriptionLabel_->setWordWrap(true);
    // The 24-pixel box holds the 22-pixel symbol drawn by configure, leaving a pixel of margin on
    // each side.
    iconView_->setFixedSize(iconSide, iconSide);

    textStack_->setSpacing(2);
    textStack_->setContentsMargins(0, 0, 0, 0);
    textStack_->addWidget(titleLabel_, 0, Qt::AlignLeft);
    textStack_->addWidget(descriptionLabel_);

    containerLayout_->setContentsMargins(16, 12, 16, 12);
    containerLayout_->setSpacing(12);
    containerLayout_->addWidget(iconView_, 0, Qt::AlignVCenter);
    containerLayout_->addLayout(textStack_, 1);
    containerLayout_->setAlignment(textStack_, Qt::AlignVCenter);
    containerLayout_->addWidget(actionButton_, 0, Qt::AlignVCenter);

    // Clicks go through actionTapped, which checks visibility before calling out.
    QObject::connect(actionButton_, &QAbstractButton::clicked, this, [this] { actionTapped(); });
    // Starting hidden matches the hidden default held in currentDisplayable_.
    hide();
}

void ExtensionStatusBanner::configure(const BannerDisplayable& displayable) {
    // The value is stored even when it is hidden, so currentDisplayable always reports the last
    // one. Hiding leaves the labels, icon and tint as they were.
    currentDisplayable_ = displayable;
    if (!displayable.isVisible) {
        hide();
        return;
    }
    show();
    const PMColor tint = bannerColor(displayable.iconTintColor);
    // The symbol is rendered at the widget's device pixel ratio and redrawn on every configure,
    // including each change of look.
    iconView_->setPixmap(symbolPixmap(qt(displayable.iconSymbolName), symbolSide, color(tint), devicePixelRatioF()));
    iconView_->setAccessibleDescription(qt(displayable.title));
    titleLabel_->setText(qt(displayable.title));
    descriptionLabel_->setText(qt(displayable.message));
    actionButton_->setTitle(qt(displayable.actionTitle));
    // The background is the icon's tint at alpha 0.1, resolved now so that painting only reads the
    // stored colour.
    backgroundColor_ = color(tint.withAlpha(backgroundAlpha));
    update();
}

void ExtensionStatusBanner::appearanceChanged() { configure(currentDisplayable_); }

void ExtensionStatusBanner::actionTapped() {
    // Nothing happens if the shown value is hidden, the widget is hidden or no callback is set.
    if (!currentDisplayable_.isVisible || isHidden() || !onActionTapped) return;
    onActionTapped();
}

void ExtensionStatusBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The whole widget rectangle is filled with corners of radius 8.
    paintRoundedRect(painter, rect(), cornerRadius, backgroundColor_);
}

} // namespace pellmark
