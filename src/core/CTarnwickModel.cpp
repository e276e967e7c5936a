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

} // namespace

CTarnwickModel::CTarnwickModel(CHostNetworkSource* source, QObject* parent)
    : QObject(parent), m_ownSource(source ? nullptr : std::make_unique<CLinuxHostNetwork>()),
      m_adapters(source ? *source : *m_ownSource) {}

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
    // a storm. The socket's notice is level-triggered, so a datagram still waiting after an
    // empty or zero-length read is announced again.
    for (int i = 0; i < kDatagramsPerNotice && m_pUdpSock; ++i) {
        const bool deviceOnly = m_bDeviceOnly;
        int interfaceIndex = 0;
        if (!m_pUdpSock->Receive(m_bootpMsg, interfaceIndex, m_received))
            break;
        m_datagram = std::span(reinterpret_cast<const std::uint8_t*>(m_received.constData()),
                               std::size_t(m_received.size()));
        ProcessRequest(deviceOnly, interfaceIndex);
        m_datagram = {};
    }
}

void CTarnwickModel::TakeInDatagram(const void* data, std::size_t length, int interfaceIndex) {
    const bool deviceOnly = m_bDeviceOnly;
    if (length == 0)
        return;
    m_bootpMsg = BootpMessage::FromDatagram(data, length);
    m_datagram =
        std::span(static_cast<const std::uint8_t*>(data), std::min(length, dhcp::kMaxDatagram));
    ProcessRequest(deviceOnly, interfaceIndex);
    m_datagram = {};
}

void CTarnwickModel::ProcessRequest(bool deviceOnly, int interfaceIndex) {
    // A request cut short of the record's fixed part is no request: answering it would send
    // back more than it took to ask, to whatever address its sender claims.
    if (m_datagram.size() < bootp::kFixedPartSize || m_bootpMsg.op() != bootp::kOpRequest ||
        m_bootpMsg.htype() != bootp::kHtypeEthernet || !m_bRunning)
        return;
    const QString transactionId = TransactionIdText(m_bootpMsg);
    const QString mac = MacText(m_bootpMsg);
    if (deviceOnly && !bootp::IsMakerMac(mac))
        return;

    const DhcpOptions options = DhcpOptions::Read(m_datagram);
    const std::optional<std::uint8_t> dhcpType = options.MessageType();
    const std::vector<int>& rows = m_setupList.RowsWithMac(mac);
    // Only a bound device is ever answered, so only its relay is looked at.
    const Ipv4Address relay = RelayAddress(m_bootpMsg);
    const relaycheck::Refusal refusal =
        rows.empty() || relay.isZero()
            ? relaycheck::Refusal::None
            : relaycheck::Check(relay, m_replyOptions.m_trustedRelays, m_adapters);
    QString answer;
    if (refusal != relaycheck::Refusal::None)
        answer = relaycheck::AnswerText(relay, refusal);
    else if (dhcpType && m_replyOptions.m_bDhcp)
        answer = AnswerDhcp(*dhcpType, options, rows, interfaceIndex);
    else
        answer = AnswerBootp(rows, interfaceIndex);
    // The history shows the last matching row's address.
    const QString ip = rows.empty() ? ClientAddressText(m_bootpMsg)
                                    : m_setupList.row(rows.back())[CSetupListModel::ColIp];
    AppendRequestRow(mac, ip, transactionId, interfaceIndex, MessageText(dhcpType), answer);
}

QString CTarnwickModel::AnswerBootp(const std::vector<int>& rows, int interfaceIndex) {
    if (rows.empty())
        return kNoAnswer;
    const QString transactionId = m_replyOptions.m_bEchoTransactionId
                                      ? TransactionIdText(m_bootpMsg)
                                      : QString::fromLatin1(bootp::kFixedTransactionId);
    const bool relayed = !RelayAddress(m_bootpMsg).isZero();
    bool allSent = true;
    // Every matching row is answered, in row order.
    for (int i : rows) {
        const auto& row = m_setupList.row(i);
        if (!relayed) {
            SendBoundReply(row[CSetupListModel::ColIp], row[CSetupListModel::ColMac],
                           row[CSetupListModel::ColMask], row[CSetupListModel::ColGateway],
                           transactionId, interfaceIndex);
            continue;
        }
        BootpMessage reply;
        BuildBoundReply(reply, Ipv4Address::FromLenientText(row[CSetupListModel::ColIp]),
                        MacAddress::FromLenientText(row[CSetupListModel::ColMac]),
                        Ipv4Address::FromLenientText(row[CSetupListModel::ColMask]),
                        Ipv4Address::FromLenientText(row[CSetupListModel::ColGateway]),
                        TransactionIdTextToValue(transactionId), m_hostParams.ServerInfo(),
                        m_replyOptions.BootpLayout());
        KeepRelayFields(reply, m_bootpMsg);
        allSent &= SendToRequester(reply.bytes, {ReplyRoute::Kind::Broadcast, {}, interfaceIndex});
        m_bindingWatch.Replied(row[CSetupListModel::ColIp], row[CSetupListModel::ColMac]);
    }
    return allSent ? kBootReply : NotSent(kBootReply);
}

QString CTarnwickModel::AnswerDhcp(std::uint8_t type, const DhcpOptions& options,
                                   const std::vector<int>& rows, int interfaceIndex) {
    // Devices that are not bound belong to the plant's own DHCP server.
    if (rows.empty())
        return kNoAnswer;
    const Ipv4Address serverId = ServerAddress(interfaceIndex);
    const auto rowAddress = [&](int row) {
        return Ipv4Address::FromLenientText(m_setupList.row(row)[CSetupListModel::ColIp]);
    };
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
        const Ipv4Address client = ClientAddress(m_bootpMsg);
        const std::optional<Ipv4Address> asked =
            options.Has(dhcp::kOptRequestedAddress)
                ? options.Address(dhcp::kOptRequestedAddress)
                : (client.isZero() ? std::nullopt : std::optional<Ipv4Address>(client));
        fields.m_nType = dhcp::kNak;
        for (int row : rows)
            if (asked && rowAddress(row) == *asked) {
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
        fields.m_yourAddress = Ipv4Address::FromLenientText(entry[CSetupListModel::ColIp]);
    fields.m_serverId = serverId;
    fields.m_mask = Ipv4Address::FromLenientText(entry[CSetupListModel::ColMask]);
    fields.m_router = Ipv4Address::FromLenientText(entry[CSetupListModel::ColGateway]);
    const BootpServerInfo server = m_hostParams.ServerInfo();
    fields.m_dnsServer = server.m_dnsServer;
    fields.m_secondDns = server.m_secondDns;
    fields.m_strDomainName = server.m_strDomainName;
    fields.m_strHostName = server.m_strHostName;
    fields.m_nLeaseSeconds = m_replyOptions.m_nLeaseSeconds;
    fields.m_parameterList = options.Value(dhcp::kOptParameterList);

    DhcpReply reply;
    if (reply.Build(m_bootpMsg, fields) == 0)
        return kNoAnswer;
    // A NAK is broadcast: the client's address is what it may no longer use.
    const Ipv4Address client = ClientAddress(m_bootpMsg);
    ReplyRoute route{ReplyRoute::Kind::Broadcast, {}, interfaceIndex};
    if (fields.m_nType != dhcp::kNak && !client.isZero())
        route = {ReplyRoute::Kind::Client, client, interfaceIndex};
    const QString answer = MessageText(fields.m_nType);
    if (!SendToRequester(reply.bytes(), route))
        return NotSent(answer);
    // An acknowledged lease is the device's address from now on: it is looked for there.
    if (type == dhcp::kRequest && fields.m_nType == dhcp::kAck)
        m_bindingWatch.Replied(entry[CSetupListModel::ColIp], entry[CSetupListModel::ColMac]);
    return answer;
}

bool CTarnwickModel::SendToRequester(std::span<const std::uint8_t> bytes, ReplyRoute route) {
    CBootpSender* sender = m_pSender ? m_pSender : m_pUdpSock.get();
    if (!sender)
        return false;
    // A relay agent forwards the reply to its client's link; the routing table knows the way
    // to it.
    if (const Ipv4Address relay = RelayAddress(m_bootpMsg); !relay.isZero())
        route = {ReplyRoute::Kind::Relay, relay, 0};
    return sender->SendReply(bytes, route);
}

Ipv4Address CTarnwickModel::ServerAddress(int interfaceIndex) {
    const Ipv4Address own = m_adapters.InterfaceAddress(interfaceIndex);
    return own.isZero() ? Ipv4Address::FromLenientText(m_hostParams.m_strHostIp) : own;
}

void CTarnwickModel::AppendRequestRow(const QString& mac, const QString& ip,
                                      const QString& transactionId, int interfaceIndex,
                                      const QString& message, const QString& answer) {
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
    row.m_nImage = bootp::IsMakerMac(mac) ? CRequestHistoryModel::ImageMakerDevice
                                          : CRequestHistoryModel::ImageOtherMaker;
    row.m_strTime = m_strTimeText;
    row.m_strMac = mac;
    row.m_strIp = ip;
    row.m_strTransactionId = transactionId;
    row.m_nInterfaceIndex = interfaceIndex;
    row.m_strMessage = message;
    row.m_strAnswer = answer;
    m_requestHistory.AppendRequestRow(std::move(row));
}

void CTarnwickModel::Send(const BootpMessage& message, int interfaceIndex) {
    CBootpSender* sender = m_pSender ? m_pSender : m_pUdpSock.get();
    if (!sender)
        return;
    if (interfaceIndex != kUnsolicited) {
        sender->SendDatagram(message, interfaceIndex);
        return;
    }
    // A limited broadcast leaves through one interface only, so a datagram that answers no
    // request goes through the chosen adapter, or through every one the devices may sit on.
    if (const int chosen = m_adapters.ChosenInterfaceIndex(); chosen > 0) {
        sender->SendDatagram(message, chosen);
        return;
    }
    const std::vector<int> all = m_adapters.BroadcastInterfaceIndexes();
    if (all.empty())
        sender->SendDatagram(message, 0);
    for (int index : all)
        sender->SendDatagram(message, index);
}

void CTarnwickModel::SendBoundReply(const QString& ip, const QString& mac, const QString& mask,
                                    const QString& gateway, const QString& transactionId,
                                    int interfaceIndex) {
    // The table's texts are read as leniently as they always were: a text that is no
    // address gives what its digits say, never a refusal.
    BootpMessage message;
    BuildBoundReply(message, Ipv4Address::FromLenientText(ip), MacAddress::FromLenientText(mac),
                    Ipv4Address::FromLenientText(mask), Ipv4Address::FromLenientText(gateway),
                    TransactionIdTextToValue(transactionId), m_hostParams.ServerInfo(),
                    m_replyOptions.BootpLayout());
    Send(message, interfaceIndex);
    m_bindingWatch.Replied(ip, mac);
}

void CTarnwickModel::SendAssignedReply(const QString& ip, const QString& mac,
                                       const QString& transactionId, int interfaceIndex) {
    BootpMessage message;
    BuildAssignedReply(message, Ipv4Address::FromLenientText(ip), MacAddress::FromLenientText(mac),
                       TransactionIdTextToValue(transactionId), m_hostParams.ServerInfo(),
                       m_replyOptions.BootpLayout());
    Send(message, interfaceIndex);
    m_bindingWatch.Replied(ip, mac);
}

void CTarnwickModel::SendReset(const MacAddress& resetMac, int interfaceIndex) {
    BootpMessage message;
    BuildResetDatagram(message, resetMac);
    Send(message, interfaceIndex);
}
