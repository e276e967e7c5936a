#include "CTarnwickModel.h"

#include "common/MakerOui.h"
#include "net/CLinuxHostNetwork.h"

#include <QDateTime>
#include <QTime>

namespace {
// Datagrams taken per readiness notice before the event loop gets its turn again, so that a
// request storm cannot starve the window. What is left is announced again at once.
constexpr int kDatagramsPerNotice = 64;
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
        if (!m_pUdpSock->Receive(m_bootpMsg, interfaceIndex))
            break;
        ProcessRequest(deviceOnly, interfaceIndex);
    }
}

void CTarnwickModel::TakeInDatagram(const void* data, std::size_t length, int interfaceIndex) {
    const bool deviceOnly = m_bDeviceOnly;
    if (length == 0)
        return;
    m_bootpMsg = BootpMessage::FromDatagram(data, length);
    ProcessRequest(deviceOnly, interfaceIndex);
}

void CTarnwickModel::ProcessRequest(bool deviceOnly, int interfaceIndex) {
    if (m_bootpMsg.op() != bootp::kOpRequest || m_bootpMsg.htype() != bootp::kHtypeEthernet ||
        !m_bRunning)
        return;
    const QString transactionId = TransactionIdText(m_bootpMsg);
    const QString mac = MacText(m_bootpMsg);
    if (deviceOnly && !bootp::IsMakerMac(mac))
        return;

    // Every matching row is answered, in row order; the history shows the last match.
    const QString fixedId = QString::fromLatin1(bootp::kFixedTransactionId);
    bool bound = false;
    QString boundIp;
    for (int i : m_setupList.RowsWithMac(mac)) {
        const auto& row = m_setupList.row(i);
        SendBoundReply(row[CSetupListModel::ColIp], row[CSetupListModel::ColMac],
                       row[CSetupListModel::ColMask], row[CSetupListModel::ColGateway], fixedId,
                       interfaceIndex);
        boundIp = row[CSetupListModel::ColIp];
        bound = true;
    }
    AppendRequestRow(mac, bound ? boundIp : ClientAddressText(m_bootpMsg), transactionId,
                     interfaceIndex);
}

void CTarnwickModel::AppendRequestRow(const QString& mac, const QString& ip,
                                      const QString& transactionId, int interfaceIndex) {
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
                    TransactionIdTextToValue(transactionId), m_hostParams.ServerInfo());
    Send(message, interfaceIndex);
    m_bindingWatch.Replied(ip, mac);
}

void CTarnwickModel::SendAssignedReply(const QString& ip, const QString& mac,
                                       const QString& transactionId, int interfaceIndex) {
    BootpMessage message;
    BuildAssignedReply(message, Ipv4Address::FromLenientText(ip), MacAddress::FromLenientText(mac),
                       TransactionIdTextToValue(transactionId), m_hostParams.ServerInfo());
    Send(message, interfaceIndex);
    m_bindingWatch.Replied(ip, mac);
}

void CTarnwickModel::SendReset(const MacAddress& resetMac, int interfaceIndex) {
    BootpMessage message;
    BuildResetDatagram(message, resetMac);
    Send(message, interfaceIndex);
}
