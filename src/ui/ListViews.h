#pragma once

class QPushButton;
class QString;
class QTableView;
class QWidget;

// What both lists of the main window and their buttons have in common.
namespace listviews {
// A button that Enter never presses: Enter does nothing in the main window.
QPushButton* button(const QString& text, const char* name, QWidget* parent);
// A list of whole rows, read-only, with fixed row heights.
QTableView* listView(const char* name, QWidget* parent);
// The same, for a list that grows at its end (CAppendingTableView).
QTableView* appendingListView(const char* name, QWidget* parent);
// The columns have their usual pixel widths, widened where this font needs more room for a
// header text. Returns the sum of the widths.
int setColumnWidths(QTableView* view, const int* widths, int count);
} // namespace listviews
