#pragma once

#include "core/CBindingWatch.h"
#include "core/CRequestHistoryModel.h"
#include "core/CSetupListModel.h"
#include "core/CSetupListUndo.h"
#include "core/ReplyOptions.h"
#include "net/CHostAdapters.h"
#include "net/CHostNetworkSource.h"
#include "net/CUdpSock.h"
#include "net/HostNetworkParams.h"
#include "wire/BootpMessage.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class DhcpOptions;

// The state behind the main window: both lists, the host parameters, the server socket and
// the running and filter flags, with the request intake and the senders. The window only
// shows this state and routes its commands here, so everything can run without a screen.
class CTarnwickModel : public QObject {
    Q_OBJECT
public:
    // Where the reply's interface to send through is not known from a request: the chosen
    // adapter's, or every broadcast-capable one while none has been chosen.
    static constexpr int kUnsolicited = -1;

    // The host's adapters come from source; the system's when it is null.
    explicit CTarnwickModel(CHostNetworkSource* source = nullptr, QObject* parent = nullptr);
    ~CTarnwickModel() override;

    CSetupListModel& setupList() { return m_setupList; }
    CRequestHistoryModel& requestHistory() { return m_requestHistory; }
    // The table's removals that Undo can put back.
    CSetupListUndo& setupUndo() { return m_setupUndo; }
    // Looks for each device at its address after its reply; fills the Status column.
    CBindingWatch& bindingWatch() { return m_bindingWatch; }
    const CBindingWatch& bindingWatch() const { return m_bindingWatch; }
    HostNetworkParams& hostParams() { return m_hostParams; }
    const HostNetworkParams& hostParams() const { return m_hostParams; }
    const BootpMessage& lastMessage() const { return m_bootpMsg; }
    CHostAdapters& adapters() { return m_adapters; }
    const CHostAdapters& adapters() const { return m_adapters; }

    int ListAdapterNames() { return m_adapters.ListAdapterNames(); }
    void LoadAdapterParams(int index) { m_adapters.LoadAdapterParams(index, m_hostParams); }

    bool IsRunning() const { return m_bRunning; }
    void SetRunning(bool running);
    bool IsDeviceOnly() const { return m_bDeviceOnly; }
    void SetDeviceOnly(bool deviceOnly) { m_bDeviceOnly = deviceOnly; }
    const ReplyOptions& replyOptions() const { return m_replyOptions; }
    void SetReplyOptions(const ReplyOptions& options) { m_replyOptions = options; }

    // Opens the server socket. On failure errorText gets the system's reason, systemError its
    // error number, and the model keeps no socket.
    bool OpenServerSocket(const CUdpSock::Endpoints& endpoints, QString* errorText = nullptr,
                          int* systemError = nullptr);
    void CloseServerSocket();
    CUdpSock* serverSocket() const { return m_pUdpSock.get(); }

    // Replaces where datagrams are sent; the server socket when null.
    void SetSender(CBootpSender* sender) { m_pSender = sender; }

    // The server socket's notice: takes in what waits there, a bounded number of datagrams
    // per notice, each through TakeInDatagram's path.
    void OnBootpReceive();
    // The intake of one received datagram: gate, maker filter, lookup, replies, history row.
    void TakeInDatagram(const void* data, std::size_t length, int interfaceIndex);

    void SendBoundReply(const QString& ip, const QString& mac, const QString& mask,
                        const QString& gateway, const QString& transactionId,
                        int interfaceIndex = kUnsolicited);
    void SendAssignedReply(const QString& ip, const QString& mac, const QString& transactionId,
                           int interfaceIndex = kUnsolicited);
    void SendReset(const MacAddress& resetMac, int interfaceIndex = kUnsolicited);

signals:
    void runningChanged(bool running);

private:
    void ProcessRequest(bool deviceOnly, int interfaceIndex);
    void AppendRequestRow(const QString& mac, const QString& ip, const QString& transactionId,
                          int interfaceIndex, const QString& message = QString(),
                          const QString& answer = QString());
    void Send(const BootpMessage& message, int interfaceIndex);
    // Sends a reply to the request taken in last: to its relay agent when it came through
    // one, else as route says. True when the system took it.
    bool SendToRequester(std::span<const std::uint8_t> bytes, ReplyRoute route);
    // The BOOTP replies to a bound device, one per matching row; the answer's text.
    QString AnswerBootp(const std::vector<int>& rows, int interfaceIndex);
    // The DHCP reply to a request of this type from a device with these rows, if any.
    QString AnswerDhcp(std::uint8_t type, const DhcpOptions& options, const std::vector<int>& rows,
                       int interfaceIndex);
    // What option 54 says of this server to a request that came in on this interface.
    Ipv4Address ServerAddress(int interfaceIndex);

    std::unique_ptr<CHostNetworkSource> m_ownSource;
    CHostAdapters m_adapters;
    CSetupListModel m_setupList;
    CSetupListUndo m_setupUndo{m_setupList};
    CRequestHistoryModel m_requestHistory;
    CBindingWatch m_bindingWatch{m_setupList};
    HostNetworkParams m_hostParams;
    BootpMessage m_bootpMsg;
    // The datagram taken in last, whole (up to dhcp::kMaxDatagram bytes): what the DHCP
    // options are read from. m_received holds it when it came from the socket.
    QByteArray m_received;
    std::span<const std::uint8_t> m_datagram;
    ReplyOptions m_replyOptions;
    std::unique_ptr<CUdpSock> m_pUdpSock;
    CBootpSender* m_pSender = nullptr;
    bool m_bRunning = false;
    bool m_bDeviceOnly = false;
    qint64 m_nTimeTextSecond = -1;
    QString m_strTimeText;
};
