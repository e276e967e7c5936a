#pragma once

#include <QByteArray>
#include <QObject>

#include <cstdio>

class QSocketNotifier;

// Lines for an output that nobody may be reading: a pipe into a program that has stopped
// reading, a terminal held with Ctrl+S, a full disk. Writing never waits. What the output
// does not take at once waits in a queue of a bounded size; a line that does not fit is
// dropped and counted, and once the output has taken everything again (or at the end) the
// count is reported: "N request lines dropped: output not read". A write that fails is
// reported once, until a later one succeeds.
class CNonBlockingOutput : public QObject {
    Q_OBJECT
public:
    // A few seconds of a storm of requests, for a reader that pauses.
    static constexpr qsizetype kDefaultCapacity = 256 * 1024;

    // Writes to fd without changing how others that share it write (a terminal's shell, a
    // second descriptor of the same pipe). Reports go to err.
    CNonBlockingOutput(int fd, std::FILE* err, qsizetype capacity = kDefaultCapacity,
                       QObject* parent = nullptr);
    ~CNonBlockingOutput() override;

    // line ends with its '\n'. It is written when the event loop comes round, together with
    // the lines taken in meanwhile, or at once when enough has piled up.
    void Append(const QByteArray& line);
    // Writes what the output takes now.
    void Flush();
    // The last try: writes what the output takes now and counts the rest as dropped.
    void Finish();

private:
    void UseOwnDescription(int fd);
    long WriteSome(const char* data, qsizetype size);
    void WaitUntilWritable(bool wait);
    void ReportFailure(int error);
    void ReportDropped();

    int m_nFd;
    bool m_bOwnFd = false;
    bool m_bSocket = false;
    int m_nRestoreFlags = -1; // the shared descriptor's flags, when they had to be changed
    std::FILE* m_pErr;
    qsizetype m_nCapacity;
    QByteArray m_queue;
    qsizetype m_nWritten = 0; // of m_queue
    qint64 m_nDropped = 0;    // since the last report
    bool m_bFlushQueued = false;
    bool m_bFailureReported = false;
    bool m_bClosed = false; // the reader has gone for good
    QSocketNotifier* m_pWritable = nullptr;
};
