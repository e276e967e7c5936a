#pragma once

#include "common/Ipv4Address.h"

#include <QString>
#include <QStringList>

// The look at a binding before it is sent: what is likely a typing slip, in words the
// operator can act on. Nothing here refuses a binding: the window asks whether to send it
// anyway, an import in the window takes it and names it in its report, and the server
// without a window refuses it unless told to take what it doubts.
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
//
// The binding's own findings (Findings below) follow the interface's lines, before the mask
// line; those that would only repeat the interface's lines, for the binding's network is the
// interface's, are left out.
QStringList Warnings(const QString& ip, const QString& mask, const QString& gateway,
                     const HostInterface& host);

// What the binding says against itself, with no interface to look at: the same rule for
// every way a binding comes in (typed, assigned, imported, loaded by the server). One line
// per finding, in this order; empty when all is well:
//   "10.90.0.0 is the network address of its network 10.90.0.0/24."
//   "10.90.0.255 is the broadcast address of its network 10.90.0.0/24."
//   "Gateway 10.91.0.1 is not in 10.90.0.20's network 10.90.0.0/24."
//   "255.0.255.0 is not a valid subnet mask."
// A mask of 0.0.0.0 (none given) or one that is not contiguous leaves the network unknown;
// a gateway of 0.0.0.0 means none; /31 and /32 have no network or broadcast address.
QStringList Findings(Ipv4Address ip, Ipv4Address mask, Ipv4Address gateway);

// The findings as one reason for a refusal or a report line: the sentences without their
// full stops, joined by "; ". Empty for none.
QString FindingsReason(const QStringList& findings);

// The question the window asks: the warnings, then "Send anyway?". One warning reads as one
// sentence pair ("10.91.0.20 is not in tw-host0's network 10.90.0.0/24. Send anyway?");
// several stand on lines of their own, the question on the last. Empty for no warnings.
QString SendAnywayQuestion(const QStringList& warnings);

} // namespace bindingcheck
