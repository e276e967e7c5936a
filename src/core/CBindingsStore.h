#pragma once

#include "core/CSetupListModel.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <thread>

// Keeps the device table in a file, in the form the window's Export writes, so that the
// bindings typed in one session are there in the next. The table is read once at start-up
// (Load) and written after every change to what the file keeps: each change asks for a
// write on the next turn of the event loop, so a burst of changes (an import of a thousand
// rows, a clear) is one write, and a row's Status or Number, which the file does not keep,
// writes nothing. A write goes through AtomicFile, so a crash or a full disk never leaves
// half a table or an empty one: the old file stays whole and the failure is reported.
//
// Before a change that removes more than one row is written, the file as it was is kept
// beside it as "<name>~", so a slip that Undo can no longer reach (the program ended) is
// still on the disk.
//
// The file is written on a thread of its own from a copy of the rows, so that a large table
// never holds up the window or the BOOTP answers; changes made meanwhile are written after
// it. The copy of a large table is itself taken kCopySliceRows rows per turn of the event
// loop; a change to the table before the copy is whole starts the write again. Flush, and the
// destructor, wait for a write under way. While an import hands its rows over a turn at a time,
// nothing is written until its last rows are in: the file never holds half an import, and a large
// import is one write, not one per turn.
//
// A file that is there but cannot be read whole (not readable, not a regular file, not a
// bindings file, or rows the table cannot take) is never written over: the table starts with
// what could be read, the file stays as it is, so the operator can quit and mend it; when
// the table is first changed, the file is first renamed to "<name>.unreadable" (or
// ".unreadable-2", ... when that name is taken) and only then is the table written.
class CBindingsStore : public QObject {
    Q_OBJECT
public:
    // A failed write is tried again this often while the table stays unsaved, so the table
    // is saved once the disk has room again, without waiting for the next change.
    static constexpr int kRetryMs = 10000;
    // Rows copied for a write in one turn of the event loop: a few milliseconds' work.
    static constexpr int kCopySliceRows = 16384;
    // A table that keeps changing under the copy is copied whole at the next try.
    static constexpr int kMaxCopyRestarts = 3;

    CBindingsStore(CSetupListModel& list, QString path, QObject* parent = nullptr);

    // $XDG_DATA_HOME/tarnwick/bindings.csv, or ~/.local/share/tarnwick/bindings.csv when
    // XDG_DATA_HOME is unset, empty or not an absolute path.
    static QString DefaultPath();

    const QString& Path() const { return m_strPath; }
    // Where the file as it was before a removal of several rows is kept.
    QString BackupPath() const { return m_strPath + QLatin1Char('~'); }

    // Reads the file into the table. A missing file is an empty table, and true. False when
    // the file is there but could not be read whole; problem() has then been emitted with
    // the reason. Loading writes nothing and never waits on a FIFO.
    bool Load();

    // Writes the table now if a change has not been written yet (a write asked for, under
    // way, or one that failed), and waits for it; the window calls it when it closes. True
    // when nothing is left unwritten. While an import is handing its rows over, the file
    // keeps the table as it was before the import, and this is false.
    bool Flush();
    bool Unsaved() const {
        return m_bWritePending || m_bWriteFailed || m_bHeldForImport || IsWriting();
    }
    // A write is under way: its copy of the table is being taken, or the writer thread runs.
    bool IsWriting() const { return m_bCopying || m_writer.joinable(); }
    ~CBindingsStore() override;
    // Why the last write failed while it is not yet made good; empty when the file holds
    // the table (or a write is only pending).
    const QString& SaveProblem() const { return m_strSaveProblem; }

signals:
    // After each write that put the table in the file.
    void saved();
    // A message for the operator: the file could not be read at start-up, or a write failed.
    // A failing write is reported once; after a write that succeeds, the next failure is
    // reported again.
    void problem(const QString& text);
    // SaveProblem() has changed: a write failed, or one succeeded after a failure.
    void saveProblemChanged(const QString& reason);

private:
    void OnTableChanged();
    void OnImportEnded();
    void OnDataChanged(int firstColumn, int lastColumn);
    void WriteIfPending();
    // Starts a write of the table as it is now on the writer thread (after the steps that
    // must come before it); a write under way is let finish first.
    void Write();
    // Copies the next slice of the table for the write under way (all that is left when
    // whole), and hands the copy to the writer thread once it is complete.
    void CopySlice(bool whole = false);
    // Waits for the write under way, if any, and takes in its outcome.
    void WaitForWrite();
    // Takes in the writer thread's outcome once it has ended (or waits for it to end).
    void FinishWrite();
    void OnWritten();
    bool KeepBackup(QString* errorText);
    bool MoveUnreadableFileAside(QString* errorText);
    void ReportWriteFailure(const QString& reason);
    void SetSaveProblem(const QString& reason);

    CSetupListModel& m_list;
    QString m_strPath;
    QString m_strSaveProblem;
    QTimer m_retry;
    bool m_bLoading = false;
    bool m_bWritePending = false;
    bool m_bHeldForImport = false; // a change came while an import ran: write when it ends
    bool m_bKeepFileAside = false; // the file on disk holds more than the table: keep it
    bool m_bWriteFailed = false;
    bool m_bFailureReported = false;
    int m_nRowsBeforeReset = 0;
    int m_nRemovedSinceWrite = 0; // rows removed since the file was last written
    // The copy for the write under way, taken a slice per turn while m_bCopying.
    CSetupListModel::Contents m_copy;
    bool m_bCopying = false;
    QTimer m_copyTurn;           // the next slice, on a turn of its own (after the events waiting)
    quint64 m_nCopyAtChange = 0; // the table's ChangeCount when the copy began
    int m_nCopyRestarts = 0;
    // The write under way: set by the writer thread, read once it has been joined.
    std::thread m_writer;
    bool m_bWriterOk = false;
    QString m_strWriterError;
    int m_nRemovedInWrite = 0; // the removals the write under way puts in the file
};
