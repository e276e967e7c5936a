#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

#include <modbus/modbus.h>

class CSimDevice;
class QSocketNotifier;
struct SimConfig;

// The Modbus TCP side, on libmodbus: its listening socket and its replies. The sockets run in
// the Qt event loop through socket notifiers; requests are framed here by the MBAP length, so
// a peer that stops mid-frame holds up neither the loop nor the other peers.
class CSimModbusServer : public QObject {
    Q_OBJECT
public:
    CSimModbusServer(CSimDevice& device, const SimConfig& config, QObject* parent = nullptr);
    ~CSimModbusServer() override;

    bool Listen(QString* error);
    void Close();
    quint16 Port() const { return m_nPort; }

    // The device's register file as function 4 reads it, from 0x1003 to 0x1046.
    static constexpr std::uint16_t kFirstRegister = 0x1003;
    static constexpr std::uint16_t kLastRegister = 0x1046;
    static void FillRegisterFile(const CSimDevice& device, std::uint16_t* registers);

signals:
    void rebootRequested();

private:
    struct Client;
    void onAcceptable();
    void onReadable(Client* client);
    void takeFrames(Client* client);
    void answer(int fd, const std::vector<std::uint8_t>& request);
    void closeClient(Client* client);
    bool selectSocket(int fd);

    CSimDevice& m_device;
    const SimConfig& m_config;
    QHostAddress m_address;
    quint16 m_nPort;
    modbus_t* m_ctx = nullptr;
    modbus_mapping_t* m_mapping = nullptr;
    int m_listenFd = -1;
    std::unique_ptr<QSocketNotifier> m_listenNotifier;
    std::vector<std::unique_ptr<Client>> m_clients;
    std::vector<std::unique_ptr<Client>> m_closing;
};
