#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a signal on the event loop's thread. The handler only
// writes the signal's number into a pipe; everything else happens in the loop, where it is
// safe to stop the server and leave.
class CTerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit CTerminationSignals(QObject* parent = nullptr);
    ~CTerminationSignals() override;

    // False when the pipe could not be made; the default handlers stay in place then.
    bool Install();

signals:
    void terminationRequested(int signalNumber);

private:
    void OnPipeReadable();

    QSocketNotifier* m_pNotifier = nullptr;
};
