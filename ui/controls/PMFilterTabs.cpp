/*
 * Keeps a list of tab titles and their selected, hovered and pressed indexes, and paints them as
 * one clipped rounded strip. User input from the keyboard, or a press and release on the same tab,
 * goes through userSelected(). That method moves the selection and then calls onSelectionChanged.
 * selectTab() moves the selection without the callback. tabRect() is the single geometry source
 * for hit testing, dividers and painting.
 */
#include "ui/controls/PMFilterTabs.hpp"

#include "ui/style/PMPaint.hpp"
#include "ui/theme/PMTypography.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace pellmark {
namespace {

// Dividers stop 6 points short of the top and bottom edges.
constexpr int dividerInset = 6;

} // namespace

PMFilterTabs::PMFilterTabs(const QStringList& items, int selectedIndex, const QString& accessibilityIdentifier,
                           QWidget* parent)
    : PMThemed<QWidget>(parent), items_(items), selectedIndex_(selectedIndex) {
    if (!accessibilityIdentifier.isEmpty()) setObjectName(accessibilityIdentifier);
    setFixedHeight(stripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Filter tabs"));
}

std::optional<QString> PMFilterTabs::selectedItem() const {
    // Guards against a stored index that lies outside the items.
    if (selectedIndex_ < 0 || selectedIndex_ >= items_.size()) return std::nullopt;
    return items_[selectedIndex_];
}

void PMFilterTabs::selectTab(int index) {
    // An empty list rejects every index.
    if (index < 0 || index >= items_.size() || index == selectedIndex_) return;
    selectedIndex_ = index;
    // The accessible description is the title of the newly selected tab.
    setAccessibleDescription(items_[index]);
    update();
}

void PMFilterTabs::userSelected(int index) {
    // Checked here as well as in selectTab, so reselecting the current tab never calls back.
    if (index == selectedIndex_) return;
    selectTab(index);
    if (onSelectionChanged) onSelectionChanged(index);
}

QRect PMFilterTabs::tabRect(int index) const {
    const int count = tabCount();
    if (index < 0 || index >= count) return {};
    // One point is reserved for each divider. Each tab's left edge is then shifted right by its
    // index.
    const int usable = width() - (count - 1);
    const int left = usable * index / count + index;
    // For example, a width of 302 with 3 tabs gives a usable width of 300. The tabs span 0–100,
    // 101–201 and 202–302, leaving 1-point gaps at 100 and 201 for the dividers.
    const int right = usable * (index + 1) / count + index;
    return {left, 0, right - left, height()};
}

int PMFilterTabs::tabAt(QPoint point) const {
    for (int index = 0; index < tabCount(); ++index) {
        if (tabRect(index).contains(point)) return index;
    }
    // Returns -1 for a point in a divider gap or outside the strip.
    return -1;
}

QColor PMFilterTabs::tabBackground(int index) const {
    // Selected wins over pressed, and pressed wins over hovered.
    if (index == selectedIndex_) return color(&PMTheme::selectionBackground);
    if (index == pressedIndex_) return color(currentTheme()->selectionBackground().withAlpha(0.6));
    if (index == hoveredIndex_) return color(&PMTheme::controlBackgroundHover);
    return Qt::transparent;
}

QSize PMFilterTabs::sizeHint() const {
    const QFontMetrics metrics(PMTypography::bodyMedium());
    int widest = 0;
    for (const auto& item : items_) widest = std::max(widest, metrics.horizontalAdvance(item));
    // Each tab gets the widest title plus 28 points, so equal shares fit every title.
    return {tabCount() * (widest + 28), stripHeight};
}

void PMFilterTabs::keyPressEvent(QKeyEvent* event) {
    const int count = tabCount();
    int target = -1;
    // Clamps at the last tab. From an unselected state (-1), Right picks tab 0.
    if (event->key() == Qt::Key_Right) target = std::min(count - 1, selectedIndex_ + 1);
    if (event->key() == Qt::Key_Left) target = std::max(0, selectedIndex_ - 1);
    if (event->key() == Qt::Key_Home) target = 0;
    if (event->key() == Qt::Key_End) target = count - 1;
    // With no tabs, or any other key, the event is passed to the base class.
    if (target < 0 || count == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    userSelected(target);
}

void PMFilterTabs::leaveEvent(QEvent* event) {
    PMThemed<QWidget>::leaveEvent(event);
    // Clears the hover look once the pointer leaves the strip.
    hoveredIndex_ = -1;
    update();
}

void PMFilterTabs::mouseMoveEvent(QMouseEvent* event) {
    const int index = tabAt(event->position().toPoint());
    // Repaints only when the pointer crosses onto a different tab or gap.
    if (index != hoveredIndex_) {
        hoveredIndex_ = index;
        update();
    }
}

void PMFilterTabs::mousePressEvent(QMouseEvent* event) {
    // Only the left button starts a press.
    if (event->button() != Qt::LeftButton) return;
    pressedIndex_ = tabAt(event->position().toPoint());
    update();
}

// A click is a press and release on the same tab.
void PMFilterTabs::mouseReleaseEvent(QMouseEvent* event) {
    // The press is cleared on every release, even when it ends off the tab.
    const int pressed = std::exchange(pressedIndex_, -1);
    update();
    // A release over another tab or a gap selects nothing.
    if (event->button() == Qt::LeftButton && pressed >= 0 && pressed == tabAt(event->position().toPoint())) {
        userSelected(pressed);
    }
}

void PMFilterTabs::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto theme = currentTheme();
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // Clipping to the rounded outline keeps the square tab fills inside the corners.
    painter.setClipPath(outline);
    painter.fillRect(rect(), color(theme->controlBackground()));
    const QColor text = color(theme->textPrimary());
    for (int index = 0; index < tabCount(); ++index) {
        const QRect tab = tabRect(index);
        const QColor background = tabBackground(index);
        if (background.alpha() > 0) painter.fillRect(tab, background);
        if (index > 0) {
            // Each divider sits in the 1-point gap just left of its tab.
            painter.fillRect(QRect(tab.left() - 1, dividerInset, 1, height() - 2 * dividerInset), color(theme->separator()));
        }
        // The selected tab's title is drawn in the medium weight.
        const QFont font = index == selectedIndex_ ? PMTypography::bodyMedium() : PMTypography::body();
        painter.setFont(font);
        painter.setPen(text);
        const QRect textRect = tab.adjusted(8, 0, -8, 0);
        painter.drawText(textRect, Qt::AlignCenter,
                         QFontMetrics(font).elidedText(items_[index], Qt::ElideRight, textRect.width()));
    }
    // Clipping is turned off so the 1-point outline and the focus ring are not cut at the rounded
    // edge.
    painter.setClipping(false);
    paintRoundedRect(painter, rect(), cornerRadius, Qt::transparent, PMBorder{color(theme->separator()), 1});
    if (showsFocusRing()) paintFocusRing(painter, rect(), cornerRadius, color(theme->controlBorderFocused()));
}

} // namespace pellmark
