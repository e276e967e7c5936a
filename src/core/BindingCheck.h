#pragma once

#include <QString>
#include <QStringList>

// The look at a binding before it is sent: what is likely a typing slip, in words the
// operator can act on. Nothing here refuses a binding; the window asks whether to send it
// anyway.
namespace bindingcheck {

// The interface the reply goes out on, as the host reports it ("tw-host0", "10.90.0.1",
// "255.255.255.0"). An address or mask that is empty, 0.0.0.0 or not a dotted decimal
// address (and a mask that is not contiguous) leaves the network unknown.
struct HostInterface {
    QString m_strName;
    QString m_strAddress;
    QString m_strMask;
};

// One line per finding, in this order; empty when all is well:
//   "10.91.0.20 is not in tw-host0's network 10.90.0.0/24."
//   "10.90.0.0 is the network address of tw-host0's network 10.90.0.0/24."
//   "10.90.0.255 is the broadcast address of tw-host0's network 10.90.0.0/24."
//   "10.90.0.1 is tw-host0's own address."
//   "Gateway 10.91.0.1 is not in tw-host0's network 10.90.0.0/24."
//   "255.0.255.0 is not a valid subnet mask."
// The network checks need a known network. A /31 or /32 network has no network or
// broadcast address to warn of (both addresses of a /31 are hosts). A gateway of 0.0.0.0
// (or an empty one) means none. Texts that are not dotted decimal addresses are the address
// fields' own business and give no line here.
QStringList Warnings(const QString& ip, const QString& mask, const QString& gateway,
                     const HostInterface& host);

// The question the window asks: the warnings, then "Send anyway?". One warning reads as one
// sentence pair ("10.91.0.20 is not in tw-host0's network 10.90.0.0/24. Send anyway?");
// several stand on lines of their own, the question on the last. Empty for no warnings.
QString SendAnywayQuestion(const QStringList& warnings);

} // namespace bindingcheck
