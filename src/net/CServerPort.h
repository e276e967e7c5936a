#pragma once

#include <QHostAddress>
#include <QString>

// The BOOTP server's UDP socket as the system hands it out: bound, allowed to broadcast and
// telling the interface each datagram came in on. It is a plain descriptor, so it can be
// opened at start-up while the program still holds the privilege the server port needs,
// before any Qt object exists; the server socket takes copies of it from then on, and every
// copy reaches the same bound port without binding again.
class CServerPort {
public:
    CServerPort() = default;
    ~CServerPort();
    CServerPort(CServerPort&& other) noexcept;
    CServerPort& operator=(CServerPort&& other) noexcept;
    CServerPort(const CServerPort&) = delete;
    CServerPort& operator=(const CServerPort&) = delete;

    // Binds an IPv4 UDP socket to address:port. No address sharing: when another DHCP or
    // BOOTP server holds the port this fails, instead of silently splitting its requests.
    static CServerPort Bind(const QHostAddress& address, quint16 port);

    bool IsOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // The system's error number of a failed Bind (EACCES, EADDRINUSE, ...); 0 otherwise.
    int error() const { return m_nError; }
    // The system's text for error() ("Permission denied").
    QString errorText() const;

    // Hands the descriptor over to the caller; this object keeps none.
    int Release();

private:
    int m_fd = -1;
    int m_nError = 0;
};
