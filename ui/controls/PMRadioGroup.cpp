/*
 * Builds one PMRadioCard per option, in rows of columns_ cards, and keeps the selected id as the
 * only record of which card looks selected. Cards read that id through the group when they paint,
 * and pass a completed click to choose(). choose() also serves the arrow keys and notifies
 * onSelectionChanged, while setSelectedId() only repaints. The group itself paints only the focus
 * ring around the selected card.
 */
#include "ui/controls/PMRadioGroup.hpp"

#include "ui/style/PMPaint.hpp"
#include "ui/theme/PMTypography.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace pellmark {
namespace {

// Size of the round mark, the gap from it to the text, and the gap between title and description;
// sizing and painting both use them.
constexpr int markSide = 16;
constexpr int markGap = 10;
constexpr int lineGap = 2;

} // namespace

// A single column spaces cards 8 apart and pads them 12; any grid uses 6 and 10. Columns below 1
// are taken as 1.
PMRadioGroup::PMRadioGroup(std::vector<PMRadioOption> options, const QString& selectedId, int columns,
                           std::optional<int> fixedOptionHeight, QWidget* parent)
    : PMThemed<QWidget>(parent), options_(std::move(options)), selectedId_(selectedId), columns_(std::max(1, columns)),
      optionSpacing_(columns_ == 1 ? 8 : 6), padding_(columns_ == 1 ? 12 : 10) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Radio group"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(optionSpacing_);
    QHBoxLayout* row = nullptr;
    for (std::size_t index = 0; index < options_.size(); ++index) {
        // A new row opens every columns_ options: five options in two columns give rows of 2, 2
        // and 1.
        if (index % static_cast<std::size_t>(columns_) == 0) {
            row = new QHBoxLayout;
            row->setSpacing(optionSpacing_);
            stack->addLayout(row);
        }
        auto* card = new PMRadioCard(options_[index], static_cast<int>(index), padding_, this);
        if (fixedOptionHeight) card->setFixedHeight(*fixedOptionHeight);
        // Cards of a row share its width; a short last row spreads over it.
        row->addWidget(card, 1);
        cards_.push_back(card);
    }
}

void PMRadioGroup::setSelectedId(const QString& id) {
    if (id == selectedId_) return;
    selectedId_ = id;
    for (auto* card : cards_) card->update();
}

void PMRadioGroup::choose(int index) {
    // Out-of-range indexes are ignored; an index in range always notifies, even when that option
    // is already selected.
    if (index < 0 || index >= static_cast<int>(options_.size())) return;
    selectedId_ = options_[static_cast<std::size_t>(index)].id;
    for (auto* card : cards_) card->update();
    if (onSelectionChanged) onSelectionChanged(selectedId_);
}

// Arrows step through the options in order (row by row in a grid), without
// wrapping; nothing moves while no option is selected.
void PMRadioGroup::keyPressEvent(QKeyEvent* event) {
    int step = 0;
    if (event->key() == Qt::Key_Right || event->key() == Qt::Key_Down) step = 1;
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Up) step = -1;
    if (step == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The position comes from the selected id, so in a grid Down moves to the next option, not to
    // the card below.
    const auto found = std::find_if(options_.begin(), options_.end(),
                                     [this](const PMRadioOption& option) { return option.id == selectedId_; });
    if (found == options_.end()) return;
    const int target = static_cast<int>(found - options_.begin()) + step;
    // At either end the step is dropped, not wrapped.
    if (target < 0 || target >= static_cast<int>(options_.size())) return;
    choose(target);
}

void PMRadioGroup::paintEvent(QPaintEvent*) {
    if (!showsFocusRing()) return;
    // The ring goes round the selected card, where the arrows act.
    for (auto* card : cards_) {
        if (!card->isSelected()) continue;
        QPainter painter(this);
        // The card's rectangle grows by 3 on each side, so the ring shows in the spacing between
        // cards, which is at least 6.
        paintFocusRing(painter, QRectF(card->geometry()).adjusted(-3, -3, 3, 3), 10, color(&PMTheme::controlBorderFocused));
    }
}

PMRadioCard::PMRadioCard(const PMRadioOption& option, int index, int padding, PMRadioGroup* group)
    : PMThemed<QWidget>(group), option_(option), index_(index), padding_(padding), group_(group) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(option.title);
    if (option.description) setAccessibleDescription(*option.description);
}

// The card stores no selection of its own: it compares its id with the group's, so one repaint
// after setSelectedId() updates every card.
bool PMRadioCard::isSelected() const { return option_.id == group_->selectedId(); }

QColor PMRadioCard::backgroundColor() const {
    if (isSelected()) return color(&PMTheme::selectionBackground);
    // The pressed tint shows only on unselected cards, because the selected check comes first.
    if (pressed_) return color(currentTheme()->selectionBackground().withAlpha(0.6));
    return color(isHovered() && isEnabled() ? &PMTheme::controlBackgroundHover : &PMTheme::controlBackground);
}

QColor PMRadioCard::borderColor() const { return color(isSelected() ? &PMTheme::controlBorder : &PMTheme::separator); }

int PMRadioCard::textHeight(int width) const {
    // The text column is the width less both paddings, the mark and its gap, never below 40: with
    // padding 12 and width 300 it is 250.
    const int textWidth = std::max(40, width - 2 * padding_ - markSide - markGap);
    int height = QFontMetrics(PMTypography::bodyMedium()).height();
    if (option_.description) {
        const QFontMetrics caption(PMTypography::caption());
        // The 10000-high rectangle leaves the wrapped description unbounded, so its full height is
        // measured.
        height += lineGap + caption.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, *option_.description).height();
    }
    return height;
}

QSize PMRadioCard::sizeHint() const {
    // Widths below 220 are measured as 220, so a card not yet laid out asks for the height of a
    // 220-wide text block.
    const int w = std::max(width(), 220);
    return {w, textHeight(w) + 2 * padding_};
}

QSize PMRadioCard::minimumSizeHint() const { return {120, textHeight(std::max(width(), 220)) + 2 * padding_}; }

void PMRadioCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    update();
}

void PMRadioCard::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasPressed = std::exchange(pressed_, false);
    update();
    // A click counts only when the press and the release were both the left button and the release
    // lands inside the card; releasing outside the card cancels it.
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        group_->choose(index_);
    }
}

void PMRadioCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto theme = currentTheme();
    paintRoundedRect(painter, rect(), 8, backgroundColor(), PMBorder{borderColor(), 1});

    const int textLeft = padding_ + markSide + markGap;
    const int textWidth = width() - textLeft - padding_;
    const int contentHeight = textHeight(width());
    // Content is centred vertically but never starts above the top padding, so a fixed height
    // shorter than the content keeps the title in place.
    const int top = std::max(padding_, (height() - contentHeight) / 2);
    const QFontMetrics titleMetrics(PMTypography::bodyMedium());

    // The mark sits on the title's line.
    const QRectF mark(padding_, top + (titleMetrics.height() - markSide) / 2.0, markSide, markSide);
    const bool selected = isSelected();
    const QColor accent = color(isEnabled() ? theme->accent() : theme->accent().withAlpha(0.45));
    paintRoundedRect(painter, mark, markSide / 2.0, selected ? accent : color(theme->controlBackground()),
                     PMBorder{selected ? accent : color(theme->controlBorder()), 1});
    if (selected) {
        // Insetting the 16-point mark by 5 on each side leaves a 6-point dot.
        const QRectF dot = mark.adjusted(5, 5, -5, -5);
        paintRoundedRect(painter, dot, dot.width() / 2, color(theme->textOnAccent()));
    }

    const QColor primary = color(isEnabled() ? theme->textPrimary() : theme->textSecondary());
    painter.setPen(primary);
    painter.setFont(PMTypography::bodyMedium());
    // The title stays on one line, cut off at the right; the description below it wraps.
    painter.drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(option_.title, Qt::ElideRight, textWidth));
    if (option_.description) {
        painter.setPen(selected ? primary : color(theme->textSecondary()));
        painter.setFont(PMTypography::caption());
        painter.drawText(QRect(textLeft, top + titleMetrics.height() + lineGap, textWidth, height()),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *option_.description);
    }
}

} // namespace pellmark
