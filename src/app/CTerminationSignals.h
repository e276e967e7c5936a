#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a signal on the event loop's thread. The handler only
// writes the signal's number into a pipe; everything else happens in the loop, where it is
// safe to stop the server and leave.
//
// A loop that is not running cannot take the signal: start-up reads a bindings file, which
// may be a FIFO that nobody writes to. With an exit status set (SetForcedExit), a signal
// then ends the process at once, and once the loop runs it has a grace time to end the
// program before the process ends all the same (a second signal ends it at once). Ending at
// once is _exit(status): nothing is flushed or saved.
class CTerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit CTerminationSignals(QObject* parent = nullptr);
    ~CTerminationSignals() override;

    // False when the pipe could not be made; the default handlers stay in place then.
    bool Install();

    // From now on a signal ends the process with status at the latest graceMs after it
    // arrived; at once while AtOnce is on, which it is from here on.
    void SetForcedExit(int status, int graceMs);
    // On while nothing the loop would do on a signal is worth waiting for.
    void SetAtOnce(bool atOnce);

signals:
    void terminationRequested(int signalNumber);

private:
    void OnPipeReadable();

    QSocketNotifier* m_pNotifier = nullptr;
};
