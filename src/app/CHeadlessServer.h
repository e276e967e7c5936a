#pragma once

#include "app/CNonBlockingOutput.h"
#include "core/ReplyOptions.h"
#include "net/CUdpSock.h"

#include <QObject>
#include <QString>

#include <cstdio>

class CTarnwickModel;

// The server without a window: loads a bindings file, takes the host parameters from one
// adapter, and answers bound devices through the same model the window uses. Every
// recorded request becomes a line time,mac,ip,transaction_id,maker,message,answer on the
// output; an output that is not read holds nothing up (CNonBlockingOutput). Text from the file
// or from devices is printed with its control characters escaped.
class CHeadlessServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString m_strBindingsPath;
        QString m_strInterface; // an interface name such as enp3s0; the first adapter if empty
        bool m_bMakerOnly = false;
        // Takes the rows the binding rule doubts, and names them; without it they are
        // refused, as the window would ask before sending them.
        bool m_bAcceptWarnings = false;
        UdpEndpoints m_endpoints;
        ReplyOptions m_replies; // DHCP, lease time, transaction IDs
    };

    // Lines go to the file descriptor outFd; reports and errors to err.
    CHeadlessServer(CTarnwickModel& model, int outFd, std::FILE* err, QObject* parent = nullptr);
    ~CHeadlessServer() override;

    // False when the server cannot run: the file cannot be used, the interface does not
    // exist or the socket cannot be opened. The reason has been written to err.
    bool Start(const Options& options);
    // Stops answering and writes out what the output takes; the rest is counted as dropped.
    void Stop();

private:
    bool ChooseInterface(const QString& name);
    void OnRequestRowsInserted(int first, int last);
    // "tarnwick: text" on its own line of err.
    void Report(const QString& text);

    CTarnwickModel& m_model;
    std::FILE* m_pErr;
    CNonBlockingOutput m_output;
};
