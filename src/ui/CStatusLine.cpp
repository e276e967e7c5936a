#include "CStatusLine.h"

#include "core/CTarnwickModel.h"
#include "ui/ActionButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

CStatusLine::CStatusLine(CTarnwickModel& model, QAction* undo, QWidget* parent)
    : QWidget(parent), m_model(model) {
    m_statusLine = new QLabel(this);
    m_statusLine->setObjectName(QStringLiteral("statusLine"));
    m_statusLine->setTextFormat(Qt::PlainText);
    m_statusHint = new QLabel(this);
    m_statusHint->setObjectName(QStringLiteral("statusHint"));
    m_statusHint->setTextFormat(Qt::PlainText);
    // The hint comes and goes; its line keeps its room so the window does not jump.
    m_statusHint->setMinimumHeight(m_statusHint->fontMetrics().height());
    m_summaryTimer = new QTimer(this);
    m_summaryTimer->setSingleShot(true);
    connect(m_summaryTimer, &QTimer::timeout, this, &CStatusLine::ScheduleUpdate);

    // Undo sits at the end of the status line while a removal can be put back; Ctrl+Z does
    // the same from anywhere in the window.
    m_btnUndo = new QToolButton(this);
    m_btnUndo->setObjectName(QStringLiteral("undo"));
    m_btnUndo->setAutoRaise(true);
    m_btnUndo->setFocusPolicy(Qt::NoFocus);
    actionbutton::Bind(m_btnUndo, undo);
    m_btnUndo->hide();
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(m_statusLine, 1);
    statusRow->addWidget(m_btnUndo);

    // The two lines sit in the window's column as if they were its own rows.
    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->addLayout(statusRow);
    lines->addWidget(m_statusHint);

    // Ticks after the request history has announced its rows, so the count heard is theirs.
    connect(&m_model.frameClock(), &CFrameClock::tick, this, [this] {
        if (m_bUpdatePending)
            Update();
    });

    connect(&m_model.setupUndo(), &CSetupListUndo::changed, this, &CStatusLine::ScheduleUpdate);
    connect(&m_model, &CTarnwickModel::runningChanged, this, &CStatusLine::ScheduleUpdate);
}

void CStatusLine::WatchModel() {
    connect(&m_model.requestHistory(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                m_nRequestsHeard += last - first + 1;
                // Rows announced at a tick are shown at the same tick: the status line
                // listens to it after the history, which the model connected first.
                ScheduleUpdate();
            });
    CSetupListModel* setup = &m_model.setupList();
    connect(setup, &QAbstractItemModel::rowsInserted, this, &CStatusLine::ScheduleUpdate);
    connect(setup, &QAbstractItemModel::rowsRemoved, this, &CStatusLine::ScheduleUpdate);
    connect(setup, &QAbstractItemModel::modelReset, this, &CStatusLine::ScheduleUpdate);
    connect(&m_model.bindingWatch(), &CBindingWatch::statusChanged, this,
            &CStatusLine::ScheduleUpdate);
}

void CStatusLine::ScheduleUpdate() {
    m_bUpdatePending = true;
    m_model.frameClock().Schedule();
}

bool CStatusLine::IsUpdatePending() const {
    return m_bUpdatePending;
}

// How the table's rows stand, after the count of bindings sent in this run; a count of none
// is left out, and the whole part while no row was looked at.
QString CStatusLine::SummaryText(const CBindingWatch::Summary& summary) {
    QStringList parts;
    if (summary.online > 0)
        parts << QStringLiteral("%1 online").arg(summary.online);
    if (summary.otherDevice > 0)
        parts << QStringLiteral("%1 other device%2")
                     .arg(summary.otherDevice)
                     .arg(summary.otherDevice == 1 ? QString() : QStringLiteral("s"));
    if (summary.notSeen > 0)
        parts << QStringLiteral("%1 not seen").arg(summary.notSeen);
    if (summary.notVerified > 0)
        parts << QStringLiteral("%1 not verified").arg(summary.notVerified);
    if (parts.isEmpty())
        return {};
    if (summary.notChecked > 0)
        parts << QStringLiteral("%1 not checked").arg(summary.notChecked);
    return QStringLiteral("  |  table: ") + parts.join(QStringLiteral(", "));
}

// A row costs a hash look-up. A table of ordinary size is summed at every redraw; a very
// large one at most once a second, with a redraw at the end of that second for what changed.
const CBindingWatch::Summary& CStatusLine::Summary() const {
    const int rows = m_model.setupList().count();
    if (rows > kSummaryEveryRedrawRows && m_summaryClock.isValid() &&
        m_summaryClock.elapsed() < kSummaryEveryMs) {
        if (!m_summaryTimer->isActive())
            m_summaryTimer->start(int(kSummaryEveryMs - m_summaryClock.elapsed()));
        return m_summary;
    }
    m_summary = m_model.bindingWatch().Summarize();
    m_summaryClock.start();
    return m_summary;
}

QString CStatusLine::Text() const {
    const CHostAdapters& adapters = m_model.adapters();
    const int chosen = adapters.ChosenAdapterPosition();
    const QString interface = chosen >= 0 && chosen < adapters.AdapterNames().size()
                                  ? adapters.AdapterNames()[chosen]
                                  : QStringLiteral("none chosen yet");
    const int bindings = m_model.setupList().count();
    QString text =
        QStringLiteral("Server %1  |  Interface: %2  |  %3 binding%4  |  %5 request%6 heard")
            .arg(m_model.IsRunning() ? QStringLiteral("running") : QStringLiteral("stopped"),
                 interface)
            .arg(bindings)
            .arg(bindings == 1 ? QString() : QStringLiteral("s"))
            .arg(m_nRequestsHeard)
            .arg(m_nRequestsHeard == 1 ? QString() : QStringLiteral("s"));
    const CBindingWatch& watch = m_model.bindingWatch();
    const int bound = watch.BoundCount();
    if (bound > 0)
        text += QStringLiteral("  |  %1 bound, %2 online").arg(bound).arg(watch.OnlineCount());
    if (watch.IsLooking() && bindings > 0)
        text += SummaryText(Summary());
    if (!m_strNote.isEmpty())
        text += QStringLiteral("  |  ") + m_strNote;
    QStringList hints;
    // Said for as long as it lasts: the table on the disk is not the one on the screen.
    if (!m_strSaveProblem.isEmpty())
        hints << QStringLiteral("The device table is not saved: %1").arg(m_strSaveProblem);
    if (bindings > 0 && !m_model.IsRunning())
        hints << QStringLiteral("Bound devices are answered only while the server runs "
                                "(Start Bootp)");
    if (!hints.isEmpty())
        text += QLatin1Char('\n') + hints.join(QStringLiteral("  |  "));
    return text;
}

void CStatusLine::ShowNote(const QString& note) {
    m_strNote = note;
    if (!m_noteTimer) {
        m_noteTimer = new QTimer(this);
        m_noteTimer->setSingleShot(true);
        connect(m_noteTimer, &QTimer::timeout, this, [this] {
            m_strNote.clear();
            ScheduleUpdate();
        });
    }
    m_noteTimer->start(kNoteMs);
    ScheduleUpdate();
}

void CStatusLine::NoteRemoval(int rows, const QString& what) {
    if (rows > 0)
        ShowNote(QStringLiteral("%1 binding%2 removed by %3 (Ctrl+Z puts %4 back)")
                     .arg(rows)
                     .arg(rows == 1 ? QString() : QStringLiteral("s"), what,
                          rows == 1 ? QStringLiteral("it") : QStringLiteral("them")));
}

void CStatusLine::SetSaveProblem(const QString& reason) {
    m_strSaveProblem = reason;
    ScheduleUpdate();
}

void CStatusLine::Update() {
    m_bUpdatePending = false;
    const QStringList lines = Text().split(QLatin1Char('\n'));
    m_statusLine->setText(lines[0]);
    m_statusHint->setText(lines.size() > 1 ? lines[1] : QString());
    const CSetupListUndo& undo = m_model.setupUndo();
    m_btnUndo->setVisible(undo.CanUndo());
    m_btnUndo->setToolTip(QStringLiteral("Put back %1 (Ctrl+Z)").arg(undo.UndoText()));
}

void CStatusLine::ShowDeviceProgress(const QString& text) {
    if (text.isEmpty()) {
        Update();
    } else {
        m_statusLine->setText(text);
        m_statusHint->clear();
    }
    if (m_statusLine->isVisible())
        m_statusLine->repaint();
}
