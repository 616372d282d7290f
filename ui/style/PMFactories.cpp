/*
 * Factory functions that create and configure Qt views in the kit's style. Each returns a new
 * widget, owned by `parent` when one is given. A shared helper strips the frame and background
 * from views built on a scroll area.
 */
#include "ui/style/PMFactories.hpp"

#include "ui/containers/PMCard.hpp"

#include <QHeaderView>
#include <QScrollArea>
#include <QTableView>

namespace pellmark {
namespace {

void clearBackground(QAbstractScrollArea* area) {
    // Turns off auto-fill on both the area and its viewport and makes Base and Window transparent,
    // so whatever is behind shows through.
    area->setFrameShape(QFrame::NoFrame);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    QPalette palette = area->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    area->setPalette(palette);
}

} // namespace

QTableView* makeStyledTable(int rowHeight, QWidget* parent) {
    auto* table = new QTableView(parent);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    // A fixed resize mode with a default section size gives every row exactly `rowHeight`, even
    // though the header is hidden.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    // The last column stretches to fill the table's width.
    table->horizontalHeader()->setStretchLastSection(true);
    table->setShowGrid(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    clearBackground(table);
    return table;
}

QScrollArea* makeStyledScrollArea(QWidget* documentView, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    // A resizable widget takes the area's width; with the horizontal bar off, only vertical
    // scrolling remains.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setWidget(documentView);
    clearBackground(area);
    return area;
}

PMCard* makeCard(QWidget* parent) {
    auto* card = new PMCard(0, parent);
    card->setShowsHoverEffect(false);
    return card;
}

} // namespace pellmark
