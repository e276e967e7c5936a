// Plays a Modbus TCP device from the input over a real loopback connection, the way a device
// window meets one: CModbusClient connects and reads the device's information, one request
// after another; the device's side sends the input back in pieces and then closes. Whatever
// comes, each read ends with an outcome, and a failure always says why.
#include "LoopbackDevice.h"
#include "net/CModbusClient.h"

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
        CModbusClient client(g_port);
        if (client.ConnectDevice(Ipv4Address(Ipv4Address::Octets{127, 0, 0, 1}))) {
            DeviceIdentity identity;
            ModbusDeviceSettings settings;
            const bool read = client.ReadDeviceInfo(identity, settings);
            loopbackdevice::check(read != client.LastFailure().Failed());
            if (read)
                loopbackdevice::check(identity.productName.size() <= 255);
        } else {
            loopbackdevice::check(client.LastFailure().Failed());
        }
        client.DisconnectDevice();
    }
    device.join();
    return 0;
}
