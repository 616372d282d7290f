#include "ui/containers/PMStatCard.hpp"

#include "ui/containers/PMCard.hpp"
#include "ui/style/PMContrast.hpp"
#include "ui/theme/PMTypography.hpp"

#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

namespace pellmark {

PMStatCard::PMStatCard(const QString& title, const QString& accessibilityIdentifier, QWidget* parent)
    : PMThemed<QWidget>(parent),
      titleLabel_(new PMLabel(title.toUpper(), PMTypography::systemFont(11, QFont::Medium), &PMTheme::textSecondary, this)),
      valueLabel_(new PMLabel(QStringLiteral("0"), PMTypography::systemFont(32, QFont::Bold), &PMTheme::textPrimary, this)),
      sublineLabel_(new PMLabel(QString(), PMTypography::systemFont(12, QFont::Medium), &PMTheme::textSecondary, this)) {
    if (!accessibilityIdentifier.isEmpty()) setObjectName(accessibilityIdentifier);
    sublineLabel_->hide();
    // Owners colour the figure and its line (red for blocked events): kept
    // readable on the card, the figure as large text, the line as body text.
    valueLabel_->setContrastBackground(&PMTheme::cardBackground, 3.0);
    sublineLabel_->setContrastBackground(&PMTheme::cardBackground, readableTextContrast);
    // Letter-spaced caps read as a caption, not as shouting.
    QFont titleFont = titleLabel_->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    titleLabel_->setFont(titleFont);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(4);
    layout->addWidget(titleLabel_);
    layout->addWidget(valueLabel_);
    layout->addWidget(sublineLabel_);
    layout->addStretch();
    setAccessibleName(title);
    setAccessibleDescription(QStringLiteral("0"));
}

void PMStatCard::update(long long value, const PMColor& valueColor, const std::optional<QString>& subline,
                        const std::optional<PMColor>& sublineColor) {
    const QString text = QLocale().toString(value);
    valueLabel_->setText(text);
    valueLabel_->setColor(valueColor);
    if (subline && !subline->isEmpty()) {
        if (sublineColor) {
            sublineLabel_->setColor(*sublineColor);
        } else {
            sublineLabel_->setColorSlot(&PMTheme::textSecondary);
        }
        sublineLabel_->setText(*subline);
        sublineLabel_->show();
        setAccessibleDescription(text + QStringLiteral(", ") + *subline);
    } else {
        sublineLabel_->setText(QString());
        sublineLabel_->hide();
    // Owners colour the figure and its line (red for blocked events): kept
    // readable on the card, the figure as large text, the line as body text.
    valueLabel_->setContrastBackground(&PMTheme::cardBackground, 3.0);
    sublineLabel_->setContrastBackground(&PMTheme::cardBackground, readableTextContrast);
        setAccessibleDescription(text);
    }
}

void PMStatCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintCardSurface(painter, *this, color(&PMTheme::cardBackground), PMCard::cornerRadius);
}

} // namespace pellmark
