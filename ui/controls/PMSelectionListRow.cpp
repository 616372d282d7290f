/*
 * Draws and drives a fixed-height list row. configure() stores the texts and selection, then
 * repaints. paintEvent stacks a title line over a summary block and centres the pair vertically.
 * shownTitle() and summaryLines() fit the text to textWidth(), which is the row's width less both
 * insets. Pointer and key input end in activate(), which only calls onSelect, so the owner must
 * call configure() again to show a new selection.
 */
#include "ui/controls/PMSelectionListRow.hpp"

#include "ui/style/PMPaint.hpp"
#include "ui/theme/PMSpacing.hpp"
#include "ui/theme/PMTypography.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

namespace pellmark {

// Hover events let the background follow the pointer without a click, and strong focus lets Tab
// reach the row so the keys in keyPressEvent work.
PMSelectionListRow::PMSelectionListRow(const QString& accessibilityID, QWidget* parent) : PMThemed<QWidget>(parent) {
    if (!accessibilityID.isEmpty()) setObjectName(accessibilityID);
    setFixedHeight(rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void PMSelectionListRow::configure(const QString& title, const QString& summary,
                                   const std::optional<QString>& trailingText, bool isSelected,
                                   const std::optional<QString>& accessibilityLabel,
                                   const std::optional<QString>& accessibilityValue,
                                   const std::optional<QString>& toolTip) {
    title_ = title;
    summary_ = summary;
    trailingText_ = trailingText.value_or(QString());
    selected_ = isSelected;
    setToolTip(toolTip.value_or(QString()));
    // The accessible name and description change only when a value is given, so passing none keeps
    // whatever an earlier call set.
    if (accessibilityLabel) setAccessibleName(*accessibilityLabel);
    if (accessibilityValue) setAccessibleDescription(*accessibilityValue);
    update();
}

QColor PMSelectionListRow::backgroundColor() const {
    return color(selected_ || isHovered() ? &PMTheme::cardBackgroundHover : &PMTheme::cardBackground);
}

// The trailing text keeps its full width; the title gives way.
QString PMSelectionListRow::shownTitle() const {
    const QFontMetrics metrics(PMTypography::bodyMedium());
    int room = textWidth();
    if (showsTrailingText()) {
        // At a 320-point width the text area is 320 − 14 − 12 = 294 points, so a trailing text 40
        // points wide leaves the title 254 points less PMSpacing::small.
        room -= QFontMetrics(PMTypography::caption()).horizontalAdvance(trailingText_) + PMSpacing::small;
    }
    return metrics.elidedText(title_, Qt::ElideRight, std::max(0, room));
}

QStringList PMSelectionListRow::summaryLines() const {
    const QFont font = PMTypography::body();
    const QFontMetrics metrics(font);
    QTextLayout layout(summary_, font);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(textWidth());
        // Only the first break is kept: once one line is stored, the next valid line marks where
        // the remainder starts.
        if (lines.size() == 1) {
            // The second line takes the rest, cut with an ellipsis.
            lines.append(metrics.elidedText(summary_.mid(line.textStart()).simplified(), Qt::ElideRight, textWidth()));
            break;
        }
        lines.append(summary_.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

void PMSelectionListRow::activate() {
    if (onSelect) onSelect();
}

void PMSelectionListRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PMSelectionListRow::mouseReleaseEvent(QMouseEvent* event) {
    // Acting on release, and only inside the row, lets a press that is dragged off the row end
    // without selecting.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) activate();
}

void PMSelectionListRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto theme = currentTheme();
    paintRoundedRect(painter, rect(), cornerRadius, backgroundColor(), PMBorder{color(theme->separator()), 1});

    const QFontMetrics titleMetrics(PMTypography::bodyMedium());
    const QFontMetrics summaryMetrics(PMTypography::body());
    const QStringList lines = summaryLines();
    const int contentHeight = titleMetrics.height() + PMSpacing::extraSmall +
                              static_cast<int>(lines.size()) * summaryMetrics.lineSpacing();
    // With n summary lines the block is title height + extraSmall + n line spacings tall, and half
    // the leftover height goes above it.
    int y = (height() - contentHeight) / 2;

    painter.setFont(PMTypography::bodyMedium());
    painter.setPen(color(theme->textPrimary()));
    // The title and trailing text share one rectangle, aligned left and right, and shownTitle()
    // has already left room so they do not overlap.
    painter.drawText(QRect(leadingInset, y, textWidth(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     shownTitle());
    if (showsTrailingText()) {
        painter.setFont(PMTypography::caption());
        painter.setPen(color(theme->textSecondary()));
        painter.drawText(QRect(leadingInset, y, textWidth(), titleMetrics.height()), Qt::AlignRight | Qt::AlignVCenter,
                         trailingText_);
    }
    y += titleMetrics.height() + PMSpacing::extraSmall;
    painter.setFont(PMTypography::body());
    painter.setPen(color(theme->textSecondary()));
    for (const auto& line : lines) {
        painter.drawText(QRect(leadingInset, y, textWidth(), summaryMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        y += summaryMetrics.lineSpacing();
    }
    if (showsFocusRing()) paintFocusRing(painter, rect(), cornerRadius, color(theme->controlBorderFocused()));
}

} // namespace pellmark
