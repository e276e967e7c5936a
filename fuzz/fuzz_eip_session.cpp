// Plays a device from the input over a real loopback TCP connection, the way the program
// meets one: CEipMessaging connects, registers a session and sends one SendRRData request;
// the device's side sends the input back in pieces (the first byte sets their size, so that
// messages arrive split and joined in every way) and then closes. Whatever comes, the read
// must end with an outcome, and the close keeps each input's time short.
#include "net/CEipMessaging.h"
#include "wire/EipConstants.h"
#include "wire/EipRecords.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>

namespace {

int g_listen = -1;
quint16 g_port = 0;

void check(bool condition) {
    if (!condition)
        __builtin_trap();
}

// Reads what the client sent so far without waiting for more: the registration and the
// request are not looked at, only taken off the wire.
void drain(int fd) {
    std::uint8_t sink[4096];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
}

void serve(const std::uint8_t* data, std::size_t size) {
    pollfd p{g_listen, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0)
        return;
    const int fd = ::accept4(g_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // The registration comes first; the device speaks once it has it.
    pollfd r{fd, POLLIN, 0};
    ::poll(&r, 1, 2000);
    const std::size_t piece = size == 0 ? 1 : std::size_t(data[0]) * 16 + 1;
    if (size > 0) {
        ++data;
        --size;
    }
    for (std::size_t at = 0; at < size; at += piece) {
        drain(fd);
        if (::send(fd, data + at, std::min(piece, size - at), MSG_NOSIGNAL) < 0)
            break;
        if (piece < 64)
            std::this_thread::yield();
    }
    drain(fd);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    g_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    check(::bind(g_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0);
    check(::listen(g_listen, 4) == 0);
    ::getsockname(g_listen, reinterpret_cast<sockaddr*>(&a), &len);
    g_port = ntohs(a.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::thread device(serve, data, size);
    {
        CEipMessaging messaging(g_port);
        messaging.EipBegin();
        EipRequestRecord request;
        request.Set(eip::kSvcGetAttributeSingle, 0x01, 1, 1, nullptr, 0, 0x0100007F);
        const std::uint32_t handle = messaging.EipSendRequest("127.0.0.1", request);
        EipResponseRecord response;
        const std::uint32_t result = messaging.EipReadResponse(handle, response);
        // An outcome either way, and a reason exactly when there was no plain answer.
        check(result == CEipMessaging::Answered || messaging.LastFailure().Failed());
        if (result == CEipMessaging::Answered)
            check(response.dataLength() <= 2000);
        messaging.EipEnd();
    }
    device.join();
    return 0;
}
