#include "ListViews.h"

#include "ui/CAppendingTableView.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTableView>

#include <algorithm>

namespace listviews {

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // Not a default button: the window has none, so Enter on a list or the filter presses
    // nothing. The window presses the focused button itself.
    b->setAutoDefault(false);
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

int setColumnWidths(QTableView* view, const int* widths, const char* const (*samples)[2],
                    int count) {
    const QFontMetrics metrics = view->fontMetrics();
    // What the item delegate puts around a cell's text, and a little room to breathe.
    const int padding =
        2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 8;
    int sum = 0;
    for (int c = 0; c < count; ++c) {
        int width = std::max(widths[c], view->horizontalHeader()->sectionSizeHint(c));
        for (const char* sample : samples[c])
            if (*sample)
                width = std::max(width, metrics.horizontalAdvance(QLatin1String(sample)) + padding);
        view->setColumnWidth(c, width);
        sum += width;
    }
    return sum;
}

} // namespace listviews
