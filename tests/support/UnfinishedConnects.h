#pragma once

#include "support/ScriptedTcpServer.h"

#include <QThread>
#include <QtGlobal>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

// A loopback listener that never accepts, with its backlog filled: a further connect gets no
// answer to its SYN and stays in progress.
class UnfinishedConnects {
public:
    UnfinishedConnects() {
        sockaddr_in a{};
        m_listen = ListenOnLoopback(0, &a);
        m_port = ntohs(a.sin_port);
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            m_fillers.push_back(fd);
        }
        QThread::msleep(50); // the handshakes that can complete have done so
    }
    ~UnfinishedConnects() {
        for (int fd : m_fillers)
            ::close(fd);
        ::close(m_listen);
    }
    UnfinishedConnects(const UnfinishedConnects&) = delete;
    UnfinishedConnects& operator=(const UnfinishedConnects&) = delete;
    quint16 port() const { return m_port; }

private:
    int m_listen = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
};
