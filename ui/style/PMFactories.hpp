// Ready-made containers in the kit's style: a plain table with fixed-height
// rows, a borderless scroll area, and a card.
#pragma once

class QScrollArea;
class QTableView;
class QWidget;

namespace pellmark {

class PMCard;

// No headers, no grid, no frame, a transparent background, whole rows
// selected, every row `rowHeight` high.
QTableView* makeStyledTable(int rowHeight, QWidget* parent = nullptr);
// Vertical scrolling as needed, never horizontal; no frame, no background.
QScrollArea* makeStyledScrollArea(QWidget* documentView, QWidget* parent = nullptr);
// A card without padding and without a hover look.
PMCard* makeCard(QWidget* parent = nullptr);

} // namespace pellmark
