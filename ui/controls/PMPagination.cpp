/*
 * Keeps a total and a 1-based current page, clamped together, and rebuilds the whole row (previous
 * arrow, visible numbers, next arrow) whenever either changes. Every route to a new page, whether
 * a click, an arrow key or code, goes through goToPage(), which clamps, rebuilds and then notifies
 * onPageChanged. PMPageButton draws each square button from the theme and highlights the selected
 * page.
 */
#include "ui/controls/PMPagination.hpp"

#include "ui/controls/PMButtonBase.hpp"
#include "ui/style/PMIcons.hpp"
#include "ui/style/PMPaint.hpp"
#include "ui/theme/PMTypography.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

namespace pellmark {
namespace {

// One square button of the row: a page number (selected when it is the
// current page) or an arrow.
class PMPageButton : public PMButtonBase {
public:
    // An empty symbol makes the button draw its title as text; otherwise only the symbol is drawn.
    PMPageButton(const QString& title, const QString& symbol, bool selected, QWidget* parent)
        : PMButtonBase(parent), symbol_(symbol), selected_(selected) {
        setText(title);
        setFixedSize(PMPagination::buttonSide, PMPagination::buttonSide);
        setFont(selected ? PMTypography::bodyMedium() : PMTypography::body());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto theme = currentTheme();
        const auto state = visualState();
        // The selected page keeps the selection fill in every state; hover and press only change
        // unselected buttons.
        QColor fill = color(selected_ ? theme->selectionBackground() : theme->controlBackground());
        if (!selected_ && state == PMButtonVisualState::hovered) fill = color(theme->controlBackgroundHover());
        if (!selected_ && state == PMButtonVisualState::pressed) fill = color(theme->selectionBackground().withAlpha(0.6));
        const bool disabled = state == PMButtonVisualState::disabled;
        const QColor border = color(selected_ ? theme->controlBorder()
                                              : (disabled ? theme->separator().withAlpha(0.55) : theme->separator()));
        const QColor content = color(disabled ? theme->textSecondary().withAlpha(0.55) : theme->textPrimary());
        QPainter painter(this);
        paintRoundedRect(painter, rect(), 6, fill, PMBorder{border, 1});
        if (symbol_.isEmpty()) {
            painter.setPen(content);
            painter.setFont(font());
            painter.drawText(rect(), Qt::AlignCenter, text());
        } else {
            constexpr int side = 14;
            painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0),
                               symbolPixmap(symbol_, side, content, devicePixelRatioF()));
        }
        if (showsFocusRing()) paintFocusRing(painter, rect(), 6, color(theme->controlBorderFocused()));
    }

private:
    QString symbol_;
    bool selected_;
};

} // namespace

// The current page is clamped against the raw totalPages, so a total of 0 or less still yields
// page 1 whatever page is asked for.
PMPagination::PMPagination(int totalPages, int currentPage, QWidget* parent)
    : PMThemed<QWidget>(parent), totalPages_(std::max(1, totalPages)),
      currentPage_(std::max(1, std::min(totalPages, currentPage))), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(4);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Pagination"));
    rebuild();
}

void PMPagination::setTotalPages(int total) {
    totalPages_ = std::max(1, total);
    // Following a shrunk total is no page change the owner asked for.
    if (currentPage_ > totalPages_) currentPage_ = totalPages_;
    rebuild();
}

void PMPagination::goToPage(int page) {
    const int clamped = std::max(1, std::min(totalPages_, page));
    // Clamping comes first, so a request past an edge, such as Left on page 1, equals the current
    // page and returns without a rebuild or callback.
    if (clamped == currentPage_) return;
    currentPage_ = clamped;
    rebuild();
    // The callback runs after the rebuild, so it sees the new page and the new buttons.
    if (onPageChanged) onPageChanged(currentPage_);
}

void PMPagination::setMaxVisiblePages(int pages) {
    maxVisiblePages_ = std::max(1, pages);
    rebuild();
}

// With the default of five visible and ten pages, half is 2: page 1 shows 1 to 5, page 9 shows 6
// to 10, and page 5 shows 3 to 7. When all pages fit, every page is shown.
QList<int> PMPagination::visiblePages() const {
    const int n = totalPages_;
    const int m = maxVisiblePages_;
    const int c = currentPage_;
    int first = 1;
    int last = n;
    if (m < n) {
        const int half = m / 2;
        if (c - half < 1) {
            last = m;
        } else if (c + half > n) {
            first = n - m + 1;
        } else {
            first = c - half;
            last = c + half;
        }
    }
    QList<int> pages;
    for (int page = first; page <= last; ++page) pages.append(page);
    return pages;
}

void PMPagination::rebuild() {
    // Old buttons are hidden at once and deleted later, because a rebuild usually starts from
    // inside a button's own clicked handler, which is still running.
    while (auto* item = row_->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    pageButtons_.clear();

    prevButton_ = new PMPageButton(QString(), QStringLiteral("chevron.left"), false, this);
    prevButton_->setAccessibleName(QStringLiteral("Previous page"));
    // The arrows are disabled at the ends, matching the clamp in goToPage().
    prevButton_->setEnabled(currentPage_ >= 2);
    QObject::connect(prevButton_, &QAbstractButton::clicked, this, [this] { goToPage(currentPage_ - 1); });
    row_->addWidget(prevButton_);

    for (int page : visiblePages()) {
        auto* button = new PMPageButton(QString::number(page), QString(), page == currentPage_, this);
        button->setAccessibleName(QStringLiteral("Page %1").arg(page));
        // The page is captured by value; the button lives only until the next rebuild.
        QObject::connect(button, &QAbstractButton::clicked, this, [this, page] { goToPage(page); });
        pageButtons_.append(button);
        row_->addWidget(button);
    }

    nextButton_ = new PMPageButton(QString(), QStringLiteral("chevron.right"), false, this);
    nextButton_->setAccessibleName(QStringLiteral("Next page"));
    nextButton_->setEnabled(currentPage_ < totalPages_);
    QObject::connect(nextButton_, &QAbstractButton::clicked, this, [this] { goToPage(currentPage_ + 1); });
    row_->addWidget(nextButton_);
}

void PMPagination::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    // Keys act through goToPage(), so they clamp and notify just like clicks; any other key goes
    // to the base class.
    case Qt::Key_Left: goToPage(currentPage_ - 1); return;
    case Qt::Key_Right: goToPage(currentPage_ + 1); return;
    case Qt::Key_Home: goToPage(1); return;
    case Qt::Key_End: goToPage(totalPages_); return;
    default: QWidget::keyPressEvent(event);
    }
}

} // namespace pellmark
