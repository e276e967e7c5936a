#pragma once

#include "common/Ipv4Address.h"
#include "common/MacAddress.h"
#include "core/CBindingCheckAll.h"
#include "core/NeighbourCheck.h"
#include "net/CDeviceDiscovery.h"
#include "net/CLinkAddressRead.h"
#include "wire/EipConstants.h"
#include "wire/ModbusRegisterMap.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <optional>

class CSetupListModel;

// Looks for a device at its address after it was sent a binding: a first look a few seconds
// after the reply, then again until the watch gives up. A look is a unicast ListIdentity and
// a Modbus TCP connection with the identity read (a small CDeviceDiscovery), so it needs no
// privilege, and it takes answers from that address alone. Something that answers there is
// the bound device only when the host's neighbour entry for the address holds the bound MAC;
// another MAC there is another device, and where there is no entry at all (a device behind
// a router) it is up to the device's own word: an EtherNet/IP device's Ethernet Link object
// names its MAC, read without waiting (CLinkAddressRead); a Modbus device that gives none is
// answering but not verified. Only the bound device is online. What it finds goes into the setup
// list's Status column for every row that holds the address and the MAC the reply went to.
//
// Check All looks once for every row of the table, kept bindings of a run before included:
// a few rows a tick start a look, never past kMaxLooksAtOnce at once, so a large table
// costs neither a freeze nor a flood. A row not yet looked at keeps its text. Device
// Information and Find Devices hand in what they found at a row's address (TakeFinding).
//
// Not looking (the headless server, a model made for a test), it keeps nothing per device:
// the "replied" text goes straight into the rows, and only the last reply is remembered for
// a row added just after it. Looking, it keeps a watch per address up to a bound, and at the
// bound the watch replied to longest ago goes, so a reply costs the same at any table size.
// Every watch's next look waits in one queue ordered by its time, under one timer: a timer per
// watch would have the event loop keep thousands of timers in order on every reply.
class CBindingWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxWatches = 4096;
    static constexpr int kMaxLooksAtOnce = 64;

    // When and how the device is looked for; tests shorten the times and move the ports.
    struct Timing {
        int m_nFirstLookMs = 3000; // after the reply
        int m_nLookEveryMs = 3000; // between the end of a look and the next one
        int m_nGiveUpMs = 30000;   // after the reply, no new look starts
        int m_nLookMs = 1000;      // how long one look collects answers
        quint16 m_nEipPort = eip::kUdpPort;
        quint16 m_nModbusPort = modbus::kTcpPort;
        quint16 m_nEipTcpPort = eip::kTcpPort; // the Ethernet Link read
        int m_nLinkReadMs = 1000;              // how long its answer is awaited
        int m_nCheckTickMs = 100;              // Check All starts a few looks this often
        int m_nChecksPerTick = 3;
    };

    // OtherDevice and MacUnknown are looked at again until the watch gives up: the bound
    // device may still come, and the last finding stands.
    // Unverified: something answers over Modbus TCP alone and the host has no neighbour entry,
    // so nothing says whose device it is. Checking: a row Check All has not looked at yet.
    enum class State { Replied, Online, NotSeen, OtherDevice, MacUnknown, Unverified, Checking };

    explicit CBindingWatch(CSetupListModel& list, QObject* parent = nullptr);
    ~CBindingWatch() override;

    void SetTiming(const Timing& timing) { m_timing = timing; }
    // Off until the program turns it on: a model made for a test or the headless server
    // shows "replied" and sends nothing to the addresses it binds. Turning it off drops
    // every watch.
    void SetLooking(bool looking);
    bool IsLooking() const { return m_bLooking; }
    const Timing& timing() const { return m_timing; }
    // The host's neighbour table that says which MAC is at an address (/proc/net/arp's form);
    // tests give a file of their own.
    void SetNeighbourTable(const QString& path) { m_strNeighbourTable = path; }
    const QString& neighbourTable() const { return m_strNeighbourTable; }

    // A bound or assigned reply went to mac for ip: the watch of ip starts (again).
    void Replied(Ipv4Address ip, const MacAddress& mac);

    // Looks once for every row of the table, at a bounded rate; again from the first row
    // when a check is under way. Nothing while not looking.
    void CheckAll();
    bool IsCheckingAll() const;
    // Starts a single look for the binding of ip and mac now; false (nothing started) when
    // its address is being looked at already or the looks are at their bound.
    bool CheckBinding(Ipv4Address ip, const MacAddress& mac);
    // Something answered at ip over these protocols (a device window opened, Find Devices
    // found it): the row bound to ip and boundMac gets what a look would give it.
    void TakeFinding(Ipv4Address ip, const MacAddress& boundMac, bool etherNetIp, bool modbus);
    // A device Find Devices found: taken for the rows that hold its address and its MAC.
    void TakeDiscovered(const DiscoveredDevice& device);
    using Summary = CBindingCheckAll::Summary;
    // How the table's rows stand (CBindingCheckAll::Summarize).
    CBindingCheckAll::Summary Summarize() const {
        return CBindingCheckAll::Summarize(m_list, *this);
    }
    // What the watch of ip found for mac; nothing when ip is not watched for mac.
    std::optional<State> StateOf(Ipv4Address ip, const MacAddress& mac) const;
    // The most looks that were under way at once, for tests of the bound.
    int MostLooksAtOnce() const { return m_nMostLooks; }

    // The Status text for a row holding ip and mac; empty when no reply went there.
    QString StatusText(Ipv4Address ip, const MacAddress& mac) const;
    // True when the device bound to ip and mac was seen at its address since its last reply.
    bool IsOnline(Ipv4Address ip, const MacAddress& mac) const;
    // Rows of the table that were sent a binding in this run, and of those the ones online.
    int BoundCount() const;
    int OnlineCount() const;
    // How many addresses are watched now; tests lower the bound.
    int WatchCount() const { return int(m_watches.size()); }
    bool IsWatched(Ipv4Address ip) const { return m_watches.contains(ip); }
    int LookCount() const { return m_nLooks; }
    void SetMaxWatches(int max) { m_nMaxWatches = std::max(1, max); }

signals:
    void statusChanged();

private:
    // Times in ms are read on m_clock.
    struct Watch {
        MacAddress m_mac;
        State m_state = State::Replied;
        qint64 m_nRepliedWallMs = 0; // since the epoch, for the text's clock time
        QTime m_seen;
        QString m_strProtocol;
        MacAddress m_seenMac; // the other device's, for OtherDevice
        QString m_strText;    // what Publish writes
        qint64 m_nRepliedAt = 0;
        qint64 m_nLookDueAt = 0; // the next look starts no earlier
        std::unique_ptr<CDeviceDiscovery> m_look;
        std::list<Ipv4Address>::iterator m_age; // in m_byAge
        // The watch's place in m_looksDue, when it is there; it may be earlier than
        // m_nLookDueAt, and then the look waits the rest when its place comes up.
        std::multimap<qint64, Ipv4Address>::iterator m_queued;
        bool m_bQueued = false;
        bool m_bCheck = false;   // one look, not a reply's series
        bool m_bReplied = false; // a binding went to m_mac in this run
        std::unique_ptr<CLinkAddressRead> m_linkRead;
    };
    QString Text(const Watch& watch, Ipv4Address ip);
    // "replied HH:mm:ss" for a reply at wallMs since the epoch, made once a second.
    const QString& RepliedText(qint64 wallMs);
    bool HasRow(Ipv4Address ip, const MacAddress& mac) const;
    void LookAfter(Ipv4Address ip, Watch& watch, qint64 ms);
    void Queue(Ipv4Address ip, Watch& watch);
    void Dequeue(Watch& watch);
    // Sets the timer for the earliest look in the queue, unless it fires before that anyway.
    void ArmTimer();
    void TimerFired();
    void Look(Ipv4Address ip);
    void LookDone(Ipv4Address ip);
    void StartLook(Ipv4Address ip, Watch& watch);
    // Something answered at ip: the neighbour entry, or the Ethernet Link read, says whose.
    void Found(Ipv4Address ip, Watch& watch, bool etherNetIp, const QString& protocol);
    void LinkReadDone(Ipv4Address ip);
    void Settle(Ipv4Address ip, Watch& watch, const NeighbourCheck::Result& seen, bool etherNetIp);
    // A reply's watch looks again until it gives up; a check's ends.
    void NextLook(Ipv4Address ip, Watch& watch);
    Watch& WatchFor(Ipv4Address ip);
    void CountLook(int delta);
    // Makes the watch's text and writes it to its rows.
    void Publish(Ipv4Address ip);
    void WriteRows(Ipv4Address ip, const Watch& watch);
    void OnRowsInserted(int first, int last);
    void MakeRoom();
    void StopLook(Watch& watch);
    // The watch goes: its look stops and its next look is taken out of the queue.
    void Forget(Watch& watch);
    void RepliedUnwatched(Ipv4Address ip, const MacAddress& mac);

    CSetupListModel& m_list;
    Timing m_timing;
    QElapsedTimer m_clock;
    QHash<Ipv4Address, std::shared_ptr<Watch>> m_watches;
    // The watched addresses, the one replied to longest ago first.
    std::list<Ipv4Address> m_byAge;
    // The next look of each watch that waits for one, the earliest first, and the one timer
    // for them all.
    std::multimap<qint64, Ipv4Address> m_looksDue;
    QTimer m_timer;
    qint64 m_nTimerDueAt = 0; // when m_timer, if active, fires
    int m_nMaxWatches = kMaxWatches;
    // Not looking: the last reply, for a row that comes after it (Add New Device sends first).
    // The "replied" text of the current second, which every reply in it shares.
    Ipv4Address m_lastIp;
    MacAddress m_lastMac;
    QString m_strLastText;
    qint64 m_nTextSecond = -1;
    QString m_strRepliedText;
    QString m_strNeighbourTable = HostNeighbourTable();
    int m_nLooks = 0;
    int m_nMostLooks = 0;
    bool m_bLooking = false;
    std::unique_ptr<CBindingCheckAll> m_checkAll;
};
