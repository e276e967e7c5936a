#include "CTarnwickModel.h"

#include "common/MakerOui.h"
#include "core/RelayCheck.h"
#include "net/CLinuxHostNetwork.h"
#include "wire/DhcpOptions.h"
#include "wire/DhcpReply.h"

#include <QDateTime>
#include <QTime>

namespace {
// Datagrams taken per readiness notice before the event loop gets its turn again, so that a
// request storm cannot starve the window. What is left is announced again at once.
constexpr int kDatagramsPerNotice = 64;

// The history's names of what was asked and what was sent.
QString MessageText(std::optional<std::uint8_t> dhcpType) {
    if (!dhcpType)
        return QStringLiteral("BOOTP");
    switch (*dhcpType) {
    case dhcp::kDiscover:
        return QStringLiteral("DISCOVER");
    case dhcp::kOffer:
        return QStringLiteral("OFFER");
    case dhcp::kRequest:
        return QStringLiteral("REQUEST");
    case dhcp::kDecline:
        return QStringLiteral("DECLINE");
    case dhcp::kAck:
        return QStringLiteral("ACK");
    case dhcp::kNak:
        return QStringLiteral("NAK");
    case dhcp::kRelease:
        return QStringLiteral("RELEASE");
    case dhcp::kInform:
        return QStringLiteral("INFORM");
    default:
        return QStringLiteral("DHCP %1").arg(*dhcpType);
    }
}
const QString kNoAnswer = QStringLiteral("none");
const QString kBootReply = QStringLiteral("BOOTREPLY");
// A reply the system would not send (no route to the relay or the client, say).
QString NotSent(const QString& answer) {
    return answer + QStringLiteral(" not sent");
}

// Where a reply to request goes: to the relay agent that carried it, which forwards it to
// its client's link (the routing table knows the way there), else as direct says.
ReplyRoute RouteToRequester(const BootpRequest& request, const ReplyRoute& direct) {
    if (request.IsRelayed())
        return {ReplyRoute::Kind::Relay, request.relayAddress, 0};
    return direct;
}

} // namespace

CTarnwickModel::CTarnwickModel(CHostNetworkSource* source, QObject* parent)
    : QObject(parent), m_ownSource(source ? nullptr : std::make_unique<CLinuxHostNetwork>()),
      m_adapters(source ? *source : *m_ownSource) {
    m_requestHistory.UseFrameClock(m_frameClock);
}

CTarnwickModel::~CTarnwickModel() {
    CloseServerSocket();
}

void CTarnwickModel::SetRunning(bool running) {
    if (m_bRunning == running)
        return;
    m_bRunning = running;
    emit runningChanged(running);
}

bool CTarnwickModel::OpenServerSocket(const CUdpSock::Endpoints& endpoints, QString* errorText,
                                      int* systemError) {
    CloseServerSocket();
    auto socket = std::make_unique<CUdpSock>(endpoints);
    if (!socket->Create(errorText, systemError))
        return false;
    m_pUdpSock = std::move(socket);
    connect(m_pUdpSock.get(), &CUdpSock::datagramWaiting, this, &CTarnwickModel::OnBootpReceive);
    return true;
}

void CTarnwickModel::CloseServerSocket() {
    if (!m_pUdpSock)
        return;
    m_pUdpSock->disconnect(this);
    m_pUdpSock->ShutdownAndClose();
    m_pUdpSock.reset();
}

void CTarnwickModel::OnBootpReceive() {
    // Reading until a read comes back empty spares a look-ahead system call per datagram in
    // a storm. The socket's notice is level-triggered, so a datagram still waiting in the
    // system after the last read of a notice is announced again; the ones the socket has
    // already read in its batch are not, so those are all taken now.
    QByteArray datagram;
    for (int i = 0; m_pUdpSock && (i < kDatagramsPerNotice || m_pUdpSock->HasBuffered()); ++i) {
        const bool deviceOnly = m_bDeviceOnly;
        int interfaceIndex = 0;
        if (!m_pUdpSock->Receive(datagram, interfaceIndex))
            break;
        const BootpRequest request = BootpRequest::Decode(
            std::span(reinterpret_cast<const std::uint8_t*>(datagram.constData()),
                      std::size_t(datagram.size())),
            interfaceIndex);
        ProcessRequest(request, deviceOnly);
    }
}

void CTarnwickModel::TakeInDatagram(const void* data, std::size_t length, int interfaceIndex) {
    const bool deviceOnly = m_bDeviceOnly;
    if (length == 0)
        return;
    const BootpRequest request = BootpRequest::Decode(
        std::span(static_cast<const std::uint8_t*>(data), length), interfaceIndex);
    ProcessRequest(request, deviceOnly);
}

void CTarnwickModel::ProcessRequest(const BootpRequest& request, bool deviceOnly) {
    m_bootpMsg = request.message;
    // A request cut short of the record's fixed part is no request: answering it would send
    // back more than it took to ask, to whatever address its sender claims.
    if (!request.whole || !request.IsEthernetRequest())
        return;
    emit requestFrom(request.mac);
    if (!m_bRunning)
        return;
    if (deviceOnly && !bootp::IsMakerMac(request.mac))
        return;

    const std::vector<int>& rows = m_setupList.RowsWithMac(request.mac);
    // Only a bound device is ever answered, so only its relay is looked at.
    const relaycheck::Refusal refusal =
        rows.empty() || !request.IsRelayed()
            ? relaycheck::Refusal::None
            : relaycheck::Check(request.relayAddress, m_replyOptions.m_trustedRelays, m_adapters);
    QString answer;
    if (refusal != relaycheck::Refusal::None)
        answer = relaycheck::AnswerText(request.relayAddress, refusal);
    else if (request.dhcpType && m_replyOptions.m_bDhcp)
        answer = AnswerDhcp(request, rows);
    else
        answer = AnswerBootp(request, rows);
    // The history shows the last matching row's address.
    const std::optional<Ipv4Address> ip = rows.empty()
                                              ? request.ShownClientAddress()
                                              : std::optional(m_setupList.row(rows.back()).m_ip);
    AppendRequestRow(request, ip, answer);
}

QString CTarnwickModel::AnswerBootp(const BootpRequest& request, const std::vector<int>& rows) {
    if (rows.empty())
        return kNoAnswer;
    const std::uint32_t transactionId =
        m_replyOptions.m_bEchoTransactionId ? request.transactionId : bootp::kFixedTransactionId;
    const ReplyRoute route =
        RouteToRequester(request, {ReplyRoute::Kind::Broadcast, {}, request.interfaceIndex});
    bool allSent = true;
    // Every matching row is answered, in row order.
    for (int i : rows) {
        const CSetupListModel::Row& row = m_setupList.row(i);
        BootpMessage reply = BoundReply(row, transactionId);
        if (request.IsRelayed())
            KeepRelayFields(reply, request.message);
        allSent &= Send(reply.bytes, route);
        m_bindingWatch.Replied(row.m_ip, row.m_mac);
    }
    return allSent ? kBootReply : NotSent(kBootReply);
}

QString CTarnwickModel::AnswerDhcp(const BootpRequest& request, const std::vector<int>& rows) {
    // Devices that are not bound belong to the plant's own DHCP server.
    if (rows.empty())
        return kNoAnswer;
    const DhcpOptions& options = request.options;
    const std::uint8_t type = *request.dhcpType;
    const Ipv4Address serverId = ServerAddress(request.interfaceIndex);
    int binding = rows.back();
    DhcpReplyFields fields;
    switch (type) {
    case dhcp::kDiscover:
        fields.m_nType = dhcp::kOffer;
        break;
    case dhcp::kRequest: {
        // Answered only by the server it chose, when it names one.
        if (options.Has(dhcp::kOptServerId) && options.Address(dhcp::kOptServerId) != serverId)
            return kNoAnswer;
        const Ipv4Address client = request.clientAddress;
        const std::optional<Ipv4Address> asked =
            options.Has(dhcp::kOptRequestedAddress)
                ? options.Address(dhcp::kOptRequestedAddress)
                : (client.isZero() ? std::nullopt : std::optional<Ipv4Address>(client));
        fields.m_nType = dhcp::kNak;
        for (int row : rows)
            if (asked && m_setupList.row(row).m_ip == *asked) {
                fields.m_nType = dhcp::kAck;
                binding = row;
            }
        break;
    }
    case dhcp::kInform:
        fields.m_nType = dhcp::kAck;
        fields.m_bLease = false;
        break;
    default: // DECLINE and RELEASE are recorded; nothing else is the client's to send
        return kNoAnswer;
    }

    const CSetupListModel::Row& entry = m_setupList.row(binding);
    if (fields.m_nType != dhcp::kNak && type != dhcp::kInform)
        fields.m_yourAddress = entry.m_ip;
    fields.m_serverId = serverId;
    fields.m_mask = entry.m_mask.address();
    fields.m_router = entry.m_gateway.address();
    const BootpServerInfo& server = ServerInfo();
    fields.m_dnsServer = server.m_dnsServer;
    fields.m_secondDns = server.m_secondDns;
    fields.m_strDomainName = server.m_strDomainName;
    fields.m_strHostName = server.m_strHostName;
    fields.m_nLeaseSeconds = m_replyOptions.m_nLeaseSeconds;
    fields.m_parameterList = options.Value(dhcp::kOptParameterList);

    DhcpReply reply;
    if (reply.Build(request.message, fields) == 0)
        return kNoAnswer;
    // A NAK is broadcast: the client's address is what it may no longer use.
    const Ipv4Address client = request.clientAddress;
    ReplyRoute direct{ReplyRoute::Kind::Broadcast, {}, request.interfaceIndex};
    if (fields.m_nType != dhcp::kNak && !client.isZero())
        direct = {ReplyRoute::Kind::Client, client, request.interfaceIndex};
    const QString answer = MessageText(fields.m_nType);
    if (!Send(reply.bytes(), RouteToRequester(request, direct)))
        return NotSent(answer);
    // An acknowledged lease is the device's address from now on: it is looked for there.
    if (type == dhcp::kRequest && fields.m_nType == dhcp::kAck)
        m_bindingWatch.Replied(entry.m_ip, entry.m_mac);
    return answer;
}

Ipv4Address CTarnwickModel::ServerAddress(int interfaceIndex) {
    const Ipv4Address own = m_adapters.InterfaceAddress(interfaceIndex);
    return own.isZero() ? ServerInfo().m_hostIp : own;
}

const BootpServerInfo& CTarnwickModel::ServerInfo() const {
    const HostNetworkParams& now = m_hostParams;
    const HostNetworkParams& read = m_readHostParams;
    if (now.m_strHostIp != read.m_strHostIp || now.m_strHostMask != read.m_strHostMask ||
        now.m_strHostGateway != read.m_strHostGateway ||
        now.m_strDnsServer != read.m_strDnsServer || now.m_strSecondDns != read.m_strSecondDns ||
        now.m_strHostName != read.m_strHostName || now.m_strDomainName != read.m_strDomainName) {
        m_readHostParams = now;
        m_serverInfo = now.ServerInfo();
    }
    return m_serverInfo;
}

void CTarnwickModel::AppendRequestRow(const BootpRequest& request, std::optional<Ipv4Address> ip,
                                      const QString& answer) {
    // The local time is made into text once a second: asking for it has the C library look
    // at the time zone file each time, which a storm of requests would feel.
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != m_nTimeTextSecond) {
        const QTime now = QTime::currentTime();
        m_strTimeText = QStringLiteral("%1:%2:%3")
                            .arg(now.hour(), 2, 10, QLatin1Char('0'))
                            .arg(now.minute(), 2, 10, QLatin1Char('0'))
                            .arg(now.second(), 2, 10, QLatin1Char('0'));
        m_nTimeTextSecond = second;
    }
    CRequestHistoryModel::Row row;
    row.m_nImage = bootp::IsMakerMac(request.mac) ? CRequestHistoryModel::ImageMakerDevice
                                                  : CRequestHistoryModel::ImageOtherMaker;
    row.m_strTime = m_strTimeText;
    row.m_mac = request.mac;
    row.m_ip = ip;
    row.m_nTransactionId = request.transactionId;
    row.m_nInterfaceIndex = request.interfaceIndex;
    row.m_strMessage = MessageText(request.dhcpType);
    row.m_strAnswer = answer;
    m_requestHistory.AppendRequestRow(std::move(row));
}

bool CTarnwickModel::Send(std::span<const std::uint8_t> bytes, const ReplyRoute& route) {
    CBootpSender* sender = m_pSender ? m_pSender : m_pUdpSock.get();
    if (!sender)
        return false;
    if (route.m_kind != ReplyRoute::Kind::Broadcast || route.m_nInterfaceIndex != kUnsolicited)
        return sender->Send(bytes, route);
    // A limited broadcast leaves through one interface only, so a datagram that answers no
    // request goes through the chosen adapter, or through every one the devices may sit on.
    ReplyRoute through = route;
    if (const int chosen = m_adapters.ChosenInterfaceIndex(); chosen > 0) {
        through.m_nInterfaceIndex = chosen;
        return sender->Send(bytes, through);
    }
    std::vector<int> all = m_adapters.BroadcastInterfaceIndexes();
    if (all.empty())
        all.push_back(0);
    bool sent = true;
    for (int index : all) {
        through.m_nInterfaceIndex = index;
        sent &= sender->Send(bytes, through);
    }
    return sent;
}

BootpMessage CTarnwickModel::BoundReply(const SetupEntry& binding,
                                        std::uint32_t transactionId) const {
    BootpMessage message;
    BuildBoundReply(message, binding.m_ip, binding.m_mac, binding.m_mask.address(),
                    binding.m_gateway.address(), transactionId, ServerInfo(),
                    m_replyOptions.BootpLayout());
    return message;
}

void CTarnwickModel::SendBoundReply(Ipv4Address ip, const MacAddress& mac, Ipv4Address mask,
                                    Ipv4Address gateway, std::uint32_t transactionId,
                                    int interfaceIndex) {
    const BootpMessage message = BoundReply({mac, ip, mask, gateway}, transactionId);
    Send(message.bytes, {ReplyRoute::Kind::Broadcast, {}, interfaceIndex});
    m_bindingWatch.Replied(ip, mac);
}

void CTarnwickModel::SendAssignedReply(Ipv4Address ip, const MacAddress& mac,
                                       std::uint32_t transactionId, int interfaceIndex) {
    BootpMessage message;
    BuildAssignedReply(message, ip, mac, transactionId, ServerInfo(), m_replyOptions.BootpLayout());
    Send(message.bytes, {ReplyRoute::Kind::Broadcast, {}, interfaceIndex});
    m_bindingWatch.Replied(ip, mac);
}

void CTarnwickModel::SendReset(const MacAddress& resetMac, int interfaceIndex) {
    BootpMessage message;
    BuildResetDatagram(message, resetMac);
    Send(message.bytes, {ReplyRoute::Kind::Broadcast, {}, interfaceIndex});
}
