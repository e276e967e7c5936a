#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <thread>

class CSetupListModel;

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
// it. Flush, and the destructor, wait for a write under way. While an import hands its rows
// over a turn at a time, nothing is written until its last rows are in: the file never
// holds half an import, and a large import is one write, not one per turn.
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
    // A write is under way on the writer thread.
    bool IsWriting() const { return m_writer.joinable(); }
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
    // Waits for the write under way, if any, and takes in its outcome.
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
    // The write under way: set by the writer thread, read once it has been joined.
    std::thread m_writer;
    bool m_bWriterOk = false;
    QString m_strWriterError;
    int m_nRemovedInWrite = 0; // the removals the write under way puts in the file
};
