/*
 * Replaces the platform look of a combo box with a rounded field showing the current title and a
 * chevron. Its colours come from the enabled, hover and focus state. The constructor and
 * setItems() both go through fill(), which reloads the items, applies an in-range index and
 * refreshes the accessible name. Only the activated signal forwards to onSelectionChanged, so
 * picks made in code stay silent.
 */
#include "ui/controls/PMDropdown.hpp"

#include "ui/style/PMIcons.hpp"
#include "ui/style/PMPaint.hpp"
#include "ui/theme/PMTypography.hpp"

#include <QPainter>

namespace pellmark {
namespace {

// The same inset is used left of the text and right of the chevron.
constexpr int textInset = 12;
constexpr int chevronSide = 12;

} // namespace

PMDropdown::PMDropdown(const QStringList& items, int selectedIndex, const QString& accessibilityIdentifier,
                       QWidget* parent)
    : PMThemed<QComboBox>(parent) {
    if (!accessibilityIdentifier.isEmpty()) setObjectName(accessibilityIdentifier);
    setAttribute(Qt::WA_Hover);
    setFont(PMTypography::body());
    setFocusPolicy(Qt::StrongFocus);
    // The constructor shares the refill path with setItems.
    fill(items, selectedIndex);
    // `activated` is the user's pick alone; code that sets the index is silent.
    QObject::connect(this, &QComboBox::activated, this, [this](int index) {
        if (onSelectionChanged) onSelectionChanged(index);
        describe();
    });
}

void PMDropdown::fill(const QStringList& items, int selectedIndex) {
    // clear() also drops the old selection before the new items are added.
    clear();
    addItems(items);
    // An out-of-range index keeps whatever index the combo box took while adding items.
    if (selectedIndex >= 0 && selectedIndex < items.size()) setCurrentIndex(selectedIndex);
    describe();
    update();
}

void PMDropdown::setItems(const QStringList& items, int selectedIndex) { fill(items, selectedIndex); }

std::optional<QString> PMDropdown::selectedTitle() const {
    // A negative index means there is nothing selected, for example when the list is empty.
    if (currentIndex() < 0) return std::nullopt;
    return currentText();
}

void PMDropdown::describe() {
    // With no selection, the previous accessible name is left as it was.
    if (const auto title = selectedTitle()) setAccessibleName(QStringLiteral("Dropdown: ") + *title);
}

QColor PMDropdown::backgroundColor() const {
    if (!isEnabled()) return color(&PMTheme::controlBackgroundDisabled);
    return color(isHovered() ? &PMTheme::controlBackgroundHover : &PMTheme::controlBackground);
}

QColor PMDropdown::borderColor() const {
    const auto theme = currentTheme();
    // When disabled, the border is the normal border colour at 55% opacity, whatever the focus.
    if (!isEnabled()) return color(theme->controlBorder().withAlpha(0.55));
    return color(hasFocus() ? theme->controlBorderFocused() : theme->controlBorder());
}

QColor PMDropdown::contentColor() const {
    const auto theme = currentTheme();
    return isEnabled() ? color(theme->textPrimary()) : color(theme->textSecondary().withAlpha(0.8));
}

QSize PMDropdown::sizeHint() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    // For example, an 80-point widest item gives 80+24+12+8 = 124 wide. The result is never
    // smaller than 120 by 32.
    return QSize(widest + 2 * textInset + chevronSide + 8, metrics.height() + 12).expandedTo(QSize(120, 32));
}

QSize PMDropdown::minimumSizeHint() const { return QSize(120, 32); }

void PMDropdown::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A focused border is drawn 1.5 points wide instead of 1.
    paintRoundedRect(painter, rect(), cornerRadius, backgroundColor(), PMBorder{borderColor(), hasFocus() ? 1.5 : 1.0});
    const QColor content = contentColor();
    painter.setPen(content);
    painter.setFont(font());
    // Leaves 6 points between the text and the chevron. Longer titles are elided at the right.
    const QRect textRect(textInset, 0, width() - 2 * textInset - chevronSide - 6, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font()).elidedText(currentText(), Qt::ElideRight, textRect.width()));
    const QPixmap chevron = symbolPixmap(QStringLiteral("chevron.down"), chevronSide, content, devicePixelRatioF());
    // The chevron is drawn at the right inset and centred vertically.
    painter.drawPixmap(QPointF(width() - textInset - chevronSide, (height() - chevronSide) / 2.0), chevron);
}

} // namespace pellmark
