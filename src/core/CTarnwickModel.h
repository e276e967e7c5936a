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
#include "wire/BootpRequest.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

// The state behind the main window: both lists, the host parameters, the server socket and
// the running and filter flags, with the request intake and the senders. The window only
// shows this state and routes its commands here, so everything can run without a screen.
class CTarnwickModel : public QObject {
    Q_OBJECT
public:
    // Where the interface to broadcast through is not known from a request: the chosen
    // adapter's, or every broadcast-capable one while none has been chosen.
    static constexpr int kUnsolicited = -1;

    // The host's adapters come from source; the system's when it is null.
    explicit CTarnwickModel(CHostNetworkSource* source = nullptr, QObject* parent = nullptr);
    ~CTarnwickModel() override;

    CSetupListModel& setupList() { return m_setupList; }
    CRequestHistoryModel& requestHistory() { return m_requestHistory; }
    // The frame a window paints its changes in; the request history announces its rows at
    // its ticks.
    CFrameClock& frameClock() { return m_frameClock; }
    // The table's removals that Undo can put back.
    CSetupListUndo& setupUndo() { return m_setupUndo; }
    // Looks for each device at its address after its reply; fills the Status column.
    CBindingWatch& bindingWatch() { return m_bindingWatch; }
    const CBindingWatch& bindingWatch() const { return m_bindingWatch; }
    HostNetworkParams& hostParams() { return m_hostParams; }
    const HostNetworkParams& hostParams() const { return m_hostParams; }
    // The record of the datagram taken in last, whether or not it was answered.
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
    // The intake of one received datagram: it is decoded once into a BootpRequest, which
    // goes through the gate, the maker filter, the lookup, the replies and the history row.
    void TakeInDatagram(const void* data, std::size_t length, int interfaceIndex);

    // The datagrams that answer no request, broadcast through interfaceIndex (by default the
    // chosen adapter's interface, or every broadcast-capable one). The replies tell the
    // binding watch.
    void SendBoundReply(Ipv4Address ip, const MacAddress& mac, Ipv4Address mask,
                        Ipv4Address gateway, std::uint32_t transactionId,
                        int interfaceIndex = kUnsolicited);
    void SendAssignedReply(Ipv4Address ip, const MacAddress& mac, std::uint32_t transactionId,
                           int interfaceIndex = kUnsolicited);
    void SendReset(const MacAddress& resetMac, int interfaceIndex = kUnsolicited);

signals:
    void runningChanged(bool running);
    // A whole BOOTP or DHCP request from mac came in, before it is looked up in the table:
    // whatever waits for a device to ask again hears it here.
    void requestFrom(const MacAddress& mac);

private:
    void ProcessRequest(const BootpRequest& request, bool deviceOnly);
    void AppendRequestRow(const BootpRequest& request, std::optional<Ipv4Address> ip,
                          const QString& answer);
    // The one way out for every datagram: through the sender, the way route says; a
    // broadcast through kUnsolicited goes through the chosen adapter's interface, or every
    // broadcast-capable one. True when the system took it (every copy of it).
    bool Send(std::span<const std::uint8_t> bytes, const ReplyRoute& route);
    // The reply the bound device's row gives, with the host's parameters as they stand.
    BootpMessage BoundReply(const SetupEntry& binding, std::uint32_t transactionId) const;
    // The BOOTP replies to a bound device, one per matching row; the answer's text.
    QString AnswerBootp(const BootpRequest& request, const std::vector<int>& rows);
    // The DHCP reply to a request with a message type from a device with these rows, if any.
    QString AnswerDhcp(const BootpRequest& request, const std::vector<int>& rows);
    // What option 54 says of this server to a request that came in on this interface.
    Ipv4Address ServerAddress(int interfaceIndex);
    // The host parameters as a reply uses them, read from their texts once for each change:
    // comparing the texts with those read last costs far less than reading them per reply,
    // and the texts may be written through a reference held anywhere (a dialog, a test).
    const BootpServerInfo& ServerInfo() const;

    std::unique_ptr<CHostNetworkSource> m_ownSource;
    CHostAdapters m_adapters;
    CSetupListModel m_setupList;
    CSetupListUndo m_setupUndo{m_setupList};
    CFrameClock m_frameClock;
    CRequestHistoryModel m_requestHistory;
    CBindingWatch m_bindingWatch{m_setupList};
    HostNetworkParams m_hostParams;
    mutable HostNetworkParams m_readHostParams; // the texts m_serverInfo was read from
    mutable BootpServerInfo m_serverInfo = HostNetworkParams().ServerInfo();
    BootpMessage m_bootpMsg; // the datagram taken in last, for lastMessage() alone
    ReplyOptions m_replyOptions;
    std::unique_ptr<CUdpSock> m_pUdpSock;
    CBootpSender* m_pSender = nullptr;
    bool m_bRunning = false;
    bool m_bDeviceOnly = false;
    qint64 m_nTimeTextSecond = -1;
    QString m_strTimeText;
};
