#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"
#include "core/NeighbourCheck.h"
#include "net/CDeviceDiscovery.h"
#include "wire/EipConstants.h"
#include "wire/ModbusRegisterMap.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

class CSetupListModel;
class CTarnwickModel;

// Who holds an address now, asked before a binding gives it to a device: a second device
// set to an address already in use takes it over from the first, or fights over it, and
// both drop off the network. The address is poked (a unicast ListIdentity and a Modbus TCP
// connection, one small CDeviceDiscovery), which also has the host resolve it; then the
// host's neighbour entry names the MAC there. Where the host has no entry (an address behind
// a router) and an EtherNet/IP device answered, its Ethernet Link object says which MAC it
// has. A neighbour entry counts even when nothing answered the protocols: a PC or a printer
// on the address is a conflict too.
//
// The wait keeps socket, timer and paint events flowing and holds back the operator's input,
// the way a device window waits; one look lasts CDeviceDiscovery::ListenMs(m_nLookMs) at
// most, plus kMaxLinkReads Ethernet Link reads at their answer bound.
class CAddressHolder {
public:
    // One look probes at most this many addresses: a discovery fits its Modbus rounds for
    // so many into its listen time.
    static constexpr int kMaxProbed = 256;
    // Ethernet Link reads of one look, each bounded by m_nEipBoundMs (and its resends).
    static constexpr int kMaxLinkReads = 4;

    struct Options {
        int m_nLookMs = 1000;
        quint16 m_nEipPort = eip::kUdpPort;    // ListIdentity
        quint16 m_nEipTcpPort = eip::kTcpPort; // the Ethernet Link read
        quint16 m_nModbusPort = modbus::kTcpPort;
        QString m_strNeighbourTable = HostNeighbourTable();
        Ipv4Address m_host; // the chosen adapter's address, which EtherNet/IP requests carry
        int m_nEipBoundMs = 300;
    };

    enum class State {
        Nobody,    // nothing answered and the host has no entry
        Held,      // m_mac is there (m_source says how it is known)
        Answering, // a device answered, but its MAC is not known
    };

    struct Holder {
        Ipv4Address m_ip;
        State m_state = State::Nobody;
        MacAddress m_mac;
        NeighbourCheck::Source m_source = NeighbourCheck::Source::None;

        // True when something other than the device with boundMac is at the address, or
        // something whose MAC is not known.
        bool IsOther(const MacAddress& boundMac) const {
            return m_state == State::Answering || (m_state == State::Held && m_mac != boundMac);
        }
        // "in use by another device (02-54-57-00-00-09)" or "answering, MAC not known".
        QString Text() const;
    };

    // An imported binding whose address another device holds.
    struct Conflict {
        Ipv4Address m_ip;
        MacAddress m_boundMac; // the binding's
        Holder m_holder;
    };

    explicit CAddressHolder(const Options& options) : m_options(options) {}

    // How the program looks for its devices: the binding watch's ports, look time and
    // neighbour table, and the chosen adapter's address. None while the model does not look
    // (the headless server, a model made for a test): nothing is sent to an address then.
    static std::optional<Options> ProgramOptions(const CTarnwickModel& model);

    // Pokes ip and says who is there; returns as soon as it knows.
    Holder Ask(Ipv4Address ip);
    // The same for up to kMaxProbed addresses in one look; the rest are not looked at.
    std::vector<Holder> Ask(const std::vector<Ipv4Address>& ips);
    // The host's neighbour table alone, without a datagram sent: for many addresses at once.
    std::vector<Holder> FromNeighbourTable(const std::vector<Ipv4Address>& ips) const;

    // The rows first..last of list whose address another device holds: probed when they are
    // at most kMaxProbed, else by the neighbour table alone (probed set false).
    std::vector<Conflict> CheckRows(const CSetupListModel& list, int first, int last, bool& probed);

    // The complete entries of a table in /proc/net/arp's form, read once (at most 1 MB).
    static QHash<Ipv4Address, MacAddress> ReadNeighbourTable(const QString& path);

private:
    // Runs the discovery over ips; stopEarly: as soon as the one address's holder is known.
    std::vector<DiscoveredDevice> Probe(const std::vector<Ipv4Address>& ips, bool stopEarly);
    std::optional<MacAddress> ReadLink(Ipv4Address ip);

    Options m_options;
};
