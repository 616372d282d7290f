/*
 * Builds one activity row and keeps its contents current. The constructor lays out the icon, a
 * rich-text title, the subtitle and an actions area, and update() swaps the contents in place. The
 * title is HTML that buildTitle() assembles from the stored app name and path in resolved theme
 * colours, so it is rebuilt whenever the contents or the look change. The actions area holds
 * either two buttons that forward to onAllow and onBlock or a single status badge.
 * showPendingActions and showStatus both empty the area through clearActions first, so only one
 * set shows at a time.
 */
#include "ui/containers/PMActivityRow.hpp"

#include "ui/controls/PMBadge.hpp"
#include "ui/controls/PMFilledButton.hpp"
#include "ui/style/PMPaint.hpp"
#include "ui/theme/PMTypography.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace pellmark {
namespace {

// Writes the colour as #rrggbb and the weight as the font's number. The text is HTML-escaped, so a
// path containing < or & shows literally instead of being read as markup.
QString span(const QString& text, const QColor& color, const QFont& font) {
    return QStringLiteral("<span style=\"color:%1; font-weight:%2;\">%3</span>")
        .arg(color.name(QColor::HexRgb))
        .arg(font.weight())
        .arg(text.toHtmlEscaped());
}

} // namespace

PMActivityRow::PMActivityRow(const QPixmap& icon, const QString& appName, const QString& filePath,
                             const QString& subtitle, QWidget* parent)
    : PMThemed<QWidget>(parent), iconView_(new QLabel(this)), titleLabel_(new PMThemed<QLabel>(this)),
      subtitleLabel_(new PMLabel(subtitle, PMTypography::caption(), &PMTheme::textSecondary, this)),
      actionsContainer_(new QWidget(this)), actionsLayout_(new QHBoxLayout(actionsContainer_)), appName_(appName),
      filePath_(filePath) {
    // With WA_Hover set, Qt repaints when the pointer enters or leaves, so the hover fill chosen
    // in paintEvent follows the pointer.
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(minimumRowHeight);
    iconView_->setFixedSize(iconSide, iconSide);
    // Scaled contents stretches any pixmap to fill the 40 by 40 view, whatever its own size.
    iconView_->setScaledContents(true);
    iconView_->setPixmap(icon);
    // Rich text is needed so the spans from buildTitle render in their colours and weights instead
    // of showing as tags.
    titleLabel_->setTextFormat(Qt::RichText);
    titleLabel_->setFont(PMTypography::body());
    actionsLayout_->setContentsMargins(0, 0, 0, 0);
    actionsLayout_->setSpacing(8);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(titleLabel_);
    text->addWidget(subtitleLabel_);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);
    layout->addWidget(iconView_, 0, Qt::AlignVCenter);
    // Stretch 1 gives the text column all spare width, which keeps the icon at the left end and
    // the actions at the right end at their own sizes.
    layout->addLayout(text, 1);
    layout->addWidget(actionsContainer_, 0, Qt::AlignVCenter);

    // Needs appName_ and filePath_, which the initialiser list has already set.
    buildTitle();
    // For example, "Editor accessing /tmp/notes.txt".
    setAccessibleName(appName + QStringLiteral(" accessing ") + filePath);
}

// Leaves the actions area as it is; only the icon, the texts and the accessible name change.
void PMActivityRow::update(const QPixmap& icon, const QString& appName, const QString& filePath,
                           const QString& subtitle) {
    iconView_->setPixmap(icon);
    appName_ = appName;
    filePath_ = filePath;
    subtitleLabel_->setText(subtitle);
    buildTitle();
    setAccessibleName(appName + QStringLiteral(" accessing ") + filePath);
}

// Rich text has no theme colours of its own: rebuilt in the resolved
// colours on every change of look.
void PMActivityRow::buildTitle() {
    const auto theme = currentTheme();
    const QColor primary = color(theme->textPrimary());
    // The arrow is padded by two spaces on each side and drawn in the secondary colour at regular
    // weight, so the medium-weight app name stands apart from the path: "Editor  →  /tmp/a".
    titleLabel_->setText(span(appName_, primary, PMTypography::bodyMedium()) +
                         span(QStringLiteral("  \u2192  "), color(theme->textSecondary()), PMTypography::body()) +
                         span(filePath_, primary, PMTypography::body()));
}

// Loops on takeAt(0) until it returns null, which empties the layout whatever it holds.
void PMActivityRow::clearActions() {
    // Later, not now: the owner may replace the buttons from inside one's
    // own click.
    while (auto* item = actionsLayout_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Hiding takes effect at once, so the old widget vanishes before its deferred
            // deletion.
            widget->hide();
            widget->deleteLater();
        }
        // After takeAt the layout item belongs to the caller and is freed here; only the widget
        // waits.
        delete item;
    }
}

void PMActivityRow::showPendingActions(std::function<void()> allow, std::function<void()> block) {
    // The click handlers below read these members at click time, so assigning onAllow or onBlock
    // later redirects the existing buttons, and a null one makes the click do nothing.
    onAllow = std::move(allow);
    onBlock = std::move(block);
    clearActions();
    auto* allowButton = new PMFilledButton(QStringLiteral("Allow"), &PMTheme::success, {}, actionsContainer_);
    auto* blockButton = new PMDestructiveButton(QStringLiteral("Block"), {}, actionsContainer_);
    // Both buttons are viewed through the base class only so one loop can give them the same 70 by
    // 28 size and add them in order, Allow first.
    for (auto* button : {static_cast<QAbstractButton*>(allowButton), static_cast<QAbstractButton*>(blockButton)}) {
        button->setFixedSize(70, 28);
        actionsLayout_->addWidget(button);
    }
    // With the row as context object, the connection ends when the row is destroyed.
    QObject::connect(allowButton, &QAbstractButton::clicked, this, [this] {
        if (onAllow) onAllow();
    });
    QObject::connect(blockButton, &QAbstractButton::clicked, this, [this] {
        if (onBlock) onBlock();
    });
}

void PMActivityRow::showStatus(Status status) {
    clearActions();
    // Indexed by the Status value, so this order must match the enum: blocked is 1, giving
    // "Blocked" with the blocked style.
    static const QString texts[] = {QStringLiteral("Allowed"), QStringLiteral("Blocked"), QStringLiteral("Pending")};
    static const PMBadgeStyle styles[] = {PMBadgeStyle::allowed, PMBadgeStyle::blocked, PMBadgeStyle::pending};
    const auto index = static_cast<std::size_t>(status);
    actionsLayout_->addWidget(new PMBadge(texts[index], styles[index], {}, actionsContainer_));
}

// Rebuilds the title in the new colours and schedules a repaint, so the background fill is redrawn
// in them too.
void PMActivityRow::appearanceChanged() {
    buildTitle();
    QWidget::update();
}

void PMActivityRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Corner radius 8; the fill is the hover colour only while the pointer is over the row.
    paintRoundedRect(painter, rect(), 8, color(isHovered() ? &PMTheme::cardBackgroundHover : &PMTheme::cardBackground));
}

} // namespace pellmark
