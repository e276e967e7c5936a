// Plays a device from the input over a real loopback TCP connection, the way the program
// meets one: CEipMessaging connects, registers a session and sends one SendRRData request;
// the device's side sends the input back in pieces (the first byte sets their size, so that
// messages arrive split and joined in every way) and then closes. Whatever comes, the read
// must end with an outcome, and the close keeps each input's time short.
#include "LoopbackDevice.h"
#include "net/CEipMessaging.h"
#include "wire/EipConstants.h"
#include "wire/EipRecords.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <thread>

namespace {

quint16 g_port = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    g_port = loopbackdevice::Listen();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::thread device(loopbackdevice::Serve, data, size);
    {
        CEipMessaging messaging(g_port);
        messaging.EipBegin();
        EipRequestRecord request;
        const Ipv4Address loopback(Ipv4Address::Octets{127, 0, 0, 1});
        request.Set(eip::kSvcGetAttributeSingle, 0x01, 1, 1, nullptr, 0, loopback);
        const std::uint32_t handle = messaging.EipSendRequest(loopback, request);
        EipResponseRecord response;
        const std::uint32_t result = messaging.EipReadResponse(handle, response);
        // An outcome either way, and a reason exactly when there was no plain answer.
        loopbackdevice::check(result == CEipMessaging::Answered ||
                              messaging.LastFailure().Failed());
        if (result == CEipMessaging::Answered)
            loopbackdevice::check(response.dataLength() <= 2000);
        messaging.EipEnd();
    }
    device.join();
    return 0;
}
