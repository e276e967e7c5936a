/*
 * Plays the server side of EtherNet/IP for a test, leaving the answers to CIP requests to the
 * test's script. Serve reads message after message from a connection, answers session registration
 * itself, and hands each CIP request to the script, which can build an answer with Reply and send
 * it with Write. Requests are also kept under a mutex, so a test can read them while a connection
 * is being served.
 */
#include "support/ScriptedEipServer.h"

#include <sys/socket.h>

namespace {

void put16(ScriptedEipServer::Bytes& b, std::size_t at, unsigned v) {
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
void put32(ScriptedEipServer::Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

} // namespace

ScriptedEipServer::ScriptedEipServer(Script script)
    : m_script(std::move(script)), m_server([this](int fd) { Serve(fd); }) {}

std::vector<ScriptedEipServer::Bytes> ScriptedEipServer::cipRequests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cip;
}

void ScriptedEipServer::Serve(int fd) {
    for (;;) {
        Bytes message(24);
        if (!m_server.ReadExactly(fd, message.data(), 24))
            return;
        // The header's length field counts only what follows the 24 bytes, so the message is read
        // in two parts.
        const std::size_t length = std::size_t(message[2] | (message[3] << 8));
        message.resize(24 + length);
        if (!m_server.ReadExactly(fd, message.data() + 24, length))
            return;
        const unsigned command = unsigned(message[0] | (message[1] << 8));
        // Registration is answered by echoing the request with the session handle filled in at
        // offset 4.
        if (command == 0x65) {
            Bytes reply = message;
            put32(reply, 4, kSession);
            Write(fd, reply);
        } else if (command == 0x66) {
            ++m_unregistered;
        } else if (command == 0x6F && message.size() >= 24 + 16) {
            // Interface handle, time-out, two items: Null Address, then Unconnected Data.
            const std::size_t cipLength = std::size_t(message[38] | (message[39] << 8));
            // The CIP message starts at 40: 24 of header, 8 up to the items, 4 for the null item,
            // 4 for the data item's type and length. The end is capped so that an overlong item
            // length cannot read past the message.
            const Bytes cip(message.begin() + 40,
                            message.begin() + long(std::min(message.size(), 40 + cipLength)));
            {
                // Recorded before the script runs, so a client that has its answer finds the
                // request already listed; the lock is released first, so the script may call
                // cipRequests.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_cip.push_back(cip);
            }
            m_script(fd, message, cip);
        }
    }
}

ScriptedEipServer::Bytes ScriptedEipServer::Reply(const Bytes& message, const Bytes& cip,
                                                  std::uint8_t status, const Bytes& data,
                                                  const std::vector<std::uint16_t>& extended) {
    // A reply carries the request's service with the top bit set: 0x0E becomes 0x8E.
    const std::uint8_t service = std::uint8_t((cip.empty() ? 0 : cip[0]) | 0x80);
    Bytes cipReply = {service, 0, status, std::uint8_t(extended.size())};
    for (std::uint16_t word : extended) {
        cipReply.push_back(std::uint8_t(word));
        cipReply.push_back(std::uint8_t(word >> 8));
    }
    cipReply.insert(cipReply.end(), data.begin(), data.end());
    const std::size_t n = cipReply.size();
    // Interface handle, time-out, two items: Null Address, then Unconnected Data.
    Bytes body = {
        0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0xB2, 0, std::uint8_t(n), std::uint8_t(n >> 8)};
    body.insert(body.end(), cipReply.begin(), cipReply.end());
    // Reusing the request's header returns its command and sender context. With 2 data bytes and
    // no extended status the CIP reply is 6 bytes and the length field 16 + 6 = 22.
    Bytes reply(message.begin(), message.begin() + 24);
    put16(reply, 2, unsigned(body.size()));
    put32(reply, 4, kSession);
    reply.insert(reply.end(), body.begin(), body.end());
    return reply;
}

void ScriptedEipServer::Write(int fd, const Bytes& bytes) {
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}
