#pragma once

#include "support/ScriptedTcpServer.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// An EtherNet/IP peer of the test's own on a loopback port, on a thread of its own. It
// registers sessions (handle kSession) and hands every SendRRData to a script with the CIP
// request inside it; the script writes whatever reply the test needs, or none.
class ScriptedEipServer {
public:
    using Bytes = std::vector<std::uint8_t>;
    static constexpr std::uint32_t kSession = 0x01020304;
    // fd, the whole request message (header first), the CIP request it carries.
    using Script = std::function<void(int fd, const Bytes& message, const Bytes& cip)>;

    explicit ScriptedEipServer(Script script);

    unsigned short port() const { return m_server.port(); }
    std::vector<Bytes> cipRequests();
    int unregistered() const { return m_unregistered; }
    int connections() const { return m_server.connections(); }

    // The normal reply to a message: the same context, our session, the CIP reply with this
    // status, these extended status words and data.
    static Bytes Reply(const Bytes& message, const Bytes& cip, std::uint8_t status,
                       const Bytes& data, const std::vector<std::uint16_t>& extended = {});
    static void Write(int fd, const Bytes& bytes);

private:
    void Serve(int fd);
    Script m_script;
    std::atomic<int> m_unregistered{0};
    std::mutex m_mutex;
    std::vector<Bytes> m_cip;
    ScriptedTcpServer m_server; // last: its threads use the members above
};
