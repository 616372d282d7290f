/*
 * Thin helpers over a parent's grid layout and a widget's size and visibility. pinToParent() and
 * centerInParent() reuse a grid the parent already has, or create one when it has no layout.
 */
#include "ui/style/PMLayoutHelpers.hpp"

#include <QGridLayout>
#include <QWidget>

namespace pellmark {
namespace {

QGridLayout* gridOf(QWidget* parent) {
    // A parent whose layout is of another kind yields nullptr, so the callers leave it untouched.
    if (auto* grid = qobject_cast<QGridLayout*>(parent->layout())) return grid;
    if (parent->layout() != nullptr) return nullptr;
    return new QGridLayout(parent);
}

} // namespace

void pinToParent(QWidget* view, const QMargins& insets) {
    auto* parent = view->parentWidget();
    if (parent == nullptr) return;
    auto* grid = gridOf(parent);
    if (grid == nullptr) return;
    grid->setContentsMargins(insets);
    // Every pinned view goes into cell (0, 0), so several views stack over one another. The insets
    // apply to the whole grid.
    grid->addWidget(view, 0, 0);
}

void centerInParent(QWidget* view) {
    auto* parent = view->parentWidget();
    if (parent == nullptr) return;
    auto* grid = gridOf(parent);
    if (grid == nullptr) return;
    // Centre alignment lets the view keep its size hint in the middle of the cell.
    grid->addWidget(view, 0, 0, Qt::AlignCenter);
}

void constrainSize(QWidget* view, std::optional<int> width, std::optional<int> height) {
    if (width) view->setFixedWidth(*width);
    if (height) view->setFixedHeight(*height);
}

// isHidden() is true only after an explicit hide, so a widget unseen only because its parent is
// hidden gets hidden.
void toggleVisibility(QWidget* view) { view->setVisible(view->isHidden()); }

} // namespace pellmark
