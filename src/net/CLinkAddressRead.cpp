#include "CLinkAddressRead.h"

#include "common/Bytes.h"
#include "net/CEipMessaging.h"
#include "wire/EipRecords.h"

CLinkAddressRead::CLinkAddressRead(QObject* parent) : QObject(parent) {
    m_bound.setSingleShot(true);
    m_bound.setTimerType(Qt::PreciseTimer);
    connect(&m_bound, &QTimer::timeout, this, &CLinkAddressRead::Settle);
}

CLinkAddressRead::~CLinkAddressRead() {
    Stop();
}

bool CLinkAddressRead::Start(Ipv4Address device, quint16 port, int boundMs) {
    Stop();
    m_mac.reset();
    m_messaging = std::make_unique<CEipMessaging>(port);
    m_messaging->SetAnswerBoundMs(boundMs);
    m_messaging->EipBegin();
    EipRequestRecord request;
    request.Set(eip::kSvcGetAttributeSingle, eip::kClassEthernetLink, 1, eip::kAttrPhysicalAddress,
                nullptr, 0, Ipv4Address());
    m_nBoundMs = boundMs;
    m_clock.start();
    m_nHandle = m_messaging->EipSendRequest(device, request);
    if (m_nHandle == 0) {
        m_messaging.reset();
        return false;
    }
    // The answer is taken at the next turn: the messaging layer is inside its socket's
    // signal when it reports, and ending the session there would pull the socket from under
    // it.
    connect(m_messaging.get(), &CEipMessaging::outcome, this, [this] {
        if (m_messaging && m_nHandle != 0 && m_messaging->IsSettled(m_nHandle))
            QMetaObject::invokeMethod(this, &CLinkAddressRead::Settle, Qt::QueuedConnection);
    });
    // A device that never answers sends no event at all: the bound is kept here. The
    // messaging layer measures the same bound from its send, which is now.
    m_bound.start(boundMs + 1);
    return true;
}

void CLinkAddressRead::Stop() {
    m_bound.stop();
    m_nHandle = 0;
    if (!m_messaging)
        return;
    // Never inside the messaging layer's own signal: its answer is taken at a later turn.
    m_messaging->disconnect(this);
    m_messaging->EipEnd();
    m_messaging.reset();
}

void CLinkAddressRead::Settle() {
    if (!m_messaging || m_nHandle == 0)
        return;
    // Only settled, or past its bound, does the read not wait.
    const qint64 left = m_nBoundMs + 1 - m_clock.elapsed();
    if (!m_messaging->IsSettled(m_nHandle) && left > 0) {
        m_bound.start(int(left));
        return;
    }
    EipResponseRecord response;
    if (m_messaging->EipReadResponse(m_nHandle, response) == CEipMessaging::Answered &&
        response.status() == eip::kCipSuccess && response.dataLength() >= 6) {
        MacAddress::Octets octets{};
        ByteReader(response.data(), response.dataLength()).copyTo(octets);
        m_mac = MacAddress(octets);
    }
    Stop();
    emit finished();
}
