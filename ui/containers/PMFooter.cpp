/*
 * Builds the footer bar: a left and a right group, each a container with its own horizontal
 * layout, pushed apart by a stretch. makeButton creates each button inside one group's layout.
 * setLeftButton and setRightButton empty the group first and wire its single button to the stored
 * callback, while the add methods append without clearing or wiring. leftButtons and rightButtons
 * read the buttons back out of the layouts.
 */
#include "ui/containers/PMFooter.hpp"

#include "ui/controls/PMOutlineButton.hpp"

#include <QHBoxLayout>
#include <QPainter>

namespace pellmark {
namespace {

// The static_cast holds only for the two group containers, which the constructor gives a
// QHBoxLayout.
QHBoxLayout* groupLayout(QWidget* group) { return static_cast<QHBoxLayout*>(group->layout()); }

QList<PMOutlineButton*> buttonsOf(QWidget* group) {
    QList<PMOutlineButton*> buttons;
    auto* layout = group->layout();
    for (int i = 0; i < layout->count(); ++i) {
        // Items with no widget, or a widget of another type, give null and are skipped.
        if (auto* button = dynamic_cast<PMOutlineButton*>(layout->itemAt(i)->widget())) buttons.append(button);
    }
    return buttons;
}

} // namespace

PMFooter::PMFooter(QWidget* parent)
    : PMThemed<QWidget>(parent), leftContainer_(new QWidget(this)), rightContainer_(new QWidget(this)) {
    setFixedHeight(barHeight);
    for (auto* group : {leftContainer_, rightContainer_}) {
        auto* layout = new QHBoxLayout(group);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
    }
    auto* layout = new QHBoxLayout(this);
    // The top margin of 1 keeps content off the separator line painted on the first pixel row.
    layout->setContentsMargins(20, 1, 20, 0);
    layout->addWidget(leftContainer_, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, pinning the left group to the left edge and the right
    // group to the right.
    layout->addStretch(1);
    layout->addWidget(rightContainer_, 0, Qt::AlignVCenter);
    setAccessibleName(QStringLiteral("Action bar"));
}

PMOutlineButton* PMFooter::makeButton(const QString& title, const QString& symbolName, QWidget* group) {
    // An empty symbol name selects the constructor that takes no symbol.
    auto* button = symbolName.isEmpty() ? new PMOutlineButton(title, std::nullopt, QString(), group)
                                        : new PMOutlineButton(title, symbolName, std::nullopt, group);
    button->setFixedHeight(32);
    groupLayout(group)->addWidget(button);
    return button;
}

// Using deleteLater instead of delete lets this run while one of the group's buttons is still
// delivering its click.
void PMFooter::clear(QWidget* group) {
    auto* layout = group->layout();
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void PMFooter::setLeftButton(const QString& title, const QString& symbolName, std::function<void()> action) {
    // The lambda reads this member at click time, so assigning onLeftButtonTapped later also
    // redirects the button, and a null callback does nothing.
    onLeftButtonTapped = std::move(action);
    clear(leftContainer_);
    QObject::connect(makeButton(title, symbolName, leftContainer_), &QAbstractButton::clicked, this, [this] {
        if (onLeftButtonTapped) onLeftButtonTapped();
    });
}

void PMFooter::setRightButton(const QString& title, const QString& symbolName, std::function<void()> action) {
    onRightButtonTapped = std::move(action);
    clear(rightContainer_);
    QObject::connect(makeButton(title, symbolName, rightContainer_), &QAbstractButton::clicked, this, [this] {
        if (onRightButtonTapped) onRightButtonTapped();
    });
}

// Earlier buttons stay; the new one is returned unconnected for the caller to wire.
PMOutlineButton* PMFooter::addLeftButton(const QString& title, const QString& symbolName) {
    return makeButton(title, symbolName, leftContainer_);
}

PMOutlineButton* PMFooter::addRightButton(const QString& title, const QString& symbolName) {
    return makeButton(title, symbolName, rightContainer_);
}

QList<PMOutlineButton*> PMFooter::leftButtons() const { return buttonsOf(leftContainer_); }
QList<PMOutlineButton*> PMFooter::rightButtons() const { return buttonsOf(rightContainer_); }

void PMFooter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color(&PMTheme::secondaryBackground));
    // Painted after the background so the top separator line stays visible.
    painter.fillRect(QRect(0, 0, width(), 1), color(&PMTheme::separator));
}

} // namespace pellmark
