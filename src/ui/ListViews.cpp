#include "ListViews.h"

#include "ui/CAppendingTableView.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableView>

#include <algorithm>

namespace listviews {

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false); // Enter does nothing in this window, not even on a button
    return b;
}

namespace {

QTableView* setUp(QTableView* view, const char* name) {
    view->setObjectName(QLatin1String(name));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    // Fixed row heights keep scrolling and appending cheap at 65,536 rows.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    view->horizontalHeader()->setStretchLastSection(true);
    view->setIconSize(QSize(16, 16));
    // Tab leaves the list for the next control instead of walking its cells.
    view->setTabKeyNavigation(false);
    return view;
}

} // namespace

QTableView* listView(const char* name, QWidget* parent) {
    return setUp(new QTableView(parent), name);
}

QTableView* appendingListView(const char* name, QWidget* parent) {
    return setUp(new CAppendingTableView(parent), name);
}

int setColumnWidths(QTableView* view, const int* widths, int count) {
    int sum = 0;
    for (int c = 0; c < count; ++c) {
        const int width = std::max(widths[c], view->horizontalHeader()->sectionSizeHint(c));
        view->setColumnWidth(c, width);
        sum += width;
    }
    return sum;
}

} // namespace listviews
