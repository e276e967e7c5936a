#pragma once

class QPushButton;
class QString;
class QTableView;
class QWidget;

// What both lists of the main window and their buttons have in common.
namespace listviews {
// A button of the main window, which presses the focused one on Enter itself.
QPushButton* button(const QString& text, const char* name, QWidget* parent);
// A list of whole rows, read-only, with fixed row heights.
QTableView* listView(const char* name, QWidget* parent);
// The same, for a list that grows at its end (CAppendingTableView).
QTableView* appendingListView(const char* name, QWidget* parent);
// The columns have their usual pixel widths, widened where this font needs more room for a
// header text or for the widest texts the column usually shows (two samples a column, ""
// for none). Measured from the font, not from the rows: a list of thousands of rows opens
// as fast as an empty one. Returns the sum of the widths.
int setColumnWidths(QTableView* view, const int* widths, const char* const (*samples)[2],
                    int count);
} // namespace listviews
