/*
 * Turns the program's arguments into a checked SimConfig, and makes a ready configuration for
 * loopback use. ParseSimCommandLine declares the options, lets Qt split the arguments, then takes
 * the values through small parsers that test form and range. The first bad value ends the parsing
 * with a message naming its option, so values stored before it stay in config. The other functions
 * work out MAC addresses and check interface names.
 */
#include "SimCommandLine.h"

#include "common/MacAddress.h"
#include "common/MakerOui.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cmath>

// Three octets from the maker's prefix, then 00-00-01. Just these three are taken from the lenient
// parser, whatever it makes of the rest.
std::array<std::uint8_t, 6> DefaultSimMac() {
    const auto oui =
        MacAddress::FromLenientText(QString::fromLatin1(bootp::kMakerOuiPrefix)).octets();
    return {oui[0], oui[1], oui[2], 0x00, 0x00, 0x01};
}

// Port 0 lets the system pick a free one, so several simulators can run side by side on one
// machine. What is not set here keeps SimConfig's own defaults.
SimConfig LoopbackSimDevice(SimProtocols protocols) {
    SimConfig config;
    config.m_mac = DefaultSimMac();
    config.m_protocols = protocols;
    config.m_listenAddress = QHostAddress(QHostAddress::LocalHost);
    config.m_nEipPort = 0;
    config.m_nModbusPort = 0;
    config.m_nDiscoveryPort = 0;
    config.m_bBootpClient = false;
    return config;
}

// The address is added to as one 48-bit number, most significant octet first, so a carry runs on:
// 02-54-57-00-00-FF with index 1 gives 02-54-57-00-01-00. Index 0 gives first itself. A carry out
// of the top octet is lost, so the count starts again at zero after FF-FF-FF-FF-FF-FF.
std::array<std::uint8_t, 6> SimMacAt(const std::array<std::uint8_t, 6>& first, int index) {
    std::uint64_t value = 0;
    for (std::uint8_t b : first)
        value = (value << 8) | b;
    value += std::uint64_t(index);
    std::array<std::uint8_t, 6> mac{};
    for (int i = 5; i >= 0; --i) {
        mac[std::size_t(i)] = std::uint8_t(value);
        value >>= 8;
    }
    return mac;
}

// The pattern asks for one to 15 characters, which is what fits Linux's 16-byte name field with
// its closing zero. A leading hyphen is refused, as it would look like an option on a command
// line. "." and ".." consist of allowed characters but name directories, so they are ruled out
// separately.
bool IsValidInterfaceName(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9_.:][A-Za-z0-9_.:-]{0,14}$"));
    return pattern.match(name).hasMatch() && name != u"." && name != u"..";
}

namespace {

// Six pairs of hexadecimal digits with a hyphen or a colon between them. mac is not touched when
// the text is refused.
bool parseMac(const QString& text, std::array<std::uint8_t, 6>& mac) {
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{2}([-:][0-9A-Fa-f]{2}){5}$"));
    if (!pattern.match(text).hasMatch())
        return false;
    mac = MacAddress::Parse(text)->octets();
    return true;
}

// Four dotted decimal parts, nothing shorter: the kernel's "10.1" shorthand is refused.
bool parseAddress(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    if (!pattern.match(text).hasMatch())
        return false;
    // The pattern lets 999 through as a part; setAddress refuses what is above 255.
    QHostAddress a;
    return a.setAddress(text) && a.protocol() == QAbstractSocket::IPv4Protocol;
}

// At most three digits a part, so toInt cannot overflow, and both parts are checked before either
// is stored. "1.5" gives major 1 and minor 5; "1.256" is refused.
bool parseRevision(const QString& text, SimIdentity& id) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})$"));
    const auto m = pattern.match(text);
    if (!m.hasMatch() || m.captured(1).toInt() > 255 || m.captured(2).toInt() > 255)
        return false;
    id.m_nRevisionMajor = std::uint8_t(m.captured(1).toInt());
    id.m_nRevisionMinor = std::uint8_t(m.captured(2).toInt());
    return true;
}

// MM/DD/YYYY. The device keeps the date as hexadecimal digits, so "12/25/2008" is stored as
// 0x1225 and 0x2008; letters A to F are taken too, as the device could hold them.
bool parseReleaseDate(const QString& text, SimIdentity& id) {
    static const QRegularExpression pattern(
        QStringLiteral("^([0-9A-Fa-f]{2})/([0-9A-Fa-f]{2})/([0-9A-Fa-f]{4})$"));
    const auto m = pattern.match(text);
    if (!m.hasMatch())
        return false;
    // The digits are joined and read as one hexadecimal number, which puts the month in the high
    // byte. No calendar check is made: "13/45/2018" is stored as 0x1345 and 0x2018.
    id.m_wReleaseMonthDay = std::uint16_t((m.captured(1) + m.captured(2)).toUInt(nullptr, 16));
    id.m_wReleaseYear = std::uint16_t(m.captured(3).toUInt(nullptr, 16));
    return true;
}

// Both limits are allowed. Empty text, letters and a number too big for int fail through ok, and
// out then keeps its old value.
bool parseInt(const QString& text, int low, int high, int& out) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    out = v;
    return true;
}

bool parsePort(const QString& text, quint16& port) {
    int v = 0;
    // Checked as an int before the cast: 65536 is refused here, where a quint16 would have wrapped
    // it to 0.
    if (!parseInt(text, 0, 65535, v))
        return false;
    port = quint16(v);
    return true;
}

} // namespace

// arguments must begin with the program's name, which Qt skips. text may be null; it gets the
// message on Error and the help on Help, and is left alone on Run. Use config only after Run: on
// Error it may be half filled.
SimCommandLineResult ParseSimCommandLine(const QStringList& arguments, SimConfig& config,
                                         QString* text) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A virtual I/O adapter for trying Tarnwick without hardware. It asks for an address with "
        "BOOTP, serves the maker's register map over Modbus TCP and its CIP objects over "
        "EtherNet/IP, and reboots when told to."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption mac(
        QStringLiteral("mac"),
        QStringLiteral("The device's MAC address, as 02-54-57-00-00-01 or 02:54:57:00:00:01. "
                       "Default: the maker's OUI followed by 00-00-01."),
        QStringLiteral("MAC"));
    const QCommandLineOption count(
        QStringLiteral("count"),
        QStringLiteral(
            "Run N devices with consecutive MAC addresses on the BOOTP side, for load "
            "(1 to 4096). Only the first also serves Modbus TCP and EtherNet/IP; every one "
            "answers ListIdentity discovery on UDP port 44818 with its own identity."),
        QStringLiteral("N"), QStringLiteral("1"));
    // The default is the name already in config, so a caller can set its own before parsing. It
    // goes through the same length check as a typed one.
    const QCommandLineOption name(QStringLiteral("name"),
                                  QStringLiteral("Product name, 1 to 32 characters."),
                                  QStringLiteral("TEXT"), config.m_identity.m_strName);
    const QCommandLineOption revision(QStringLiteral("revision"),
                                      QStringLiteral("Firmware revision MAJOR.MINOR (0-255 each)."),
                                      QStringLiteral("REV"), QStringLiteral("1.5"));
    const QCommandLineOption releaseDate(QStringLiteral("release-date"),
                                         QStringLiteral("Firmware release date MM/DD/YYYY."),
                                         QStringLiteral("DATE"), QStringLiteral("08/13/2018"));
    const QCommandLineOption protocols(
        QStringLiteral("protocols"), QStringLiteral("Protocols served: eip, modbus, both or none."),
        QStringLiteral("WHICH"), QStringLiteral("both"));
    const QCommandLineOption staticIp(
        QStringLiteral("static-ip"),
        QStringLiteral("Start with this static address and the BOOTP switch off."),
        QStringLiteral("ADDRESS"));
    const QCommandLineOption staticMask(QStringLiteral("static-mask"),
                                        QStringLiteral("Subnet mask of --static-ip."),
                                        QStringLiteral("MASK"), QStringLiteral("255.255.255.0"));
    const QCommandLineOption staticGateway(QStringLiteral("static-gateway"),
                                           QStringLiteral("Gateway of --static-ip."),
                                           QStringLiteral("ADDRESS"), QStringLiteral("0.0.0.0"));
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Local address the Modbus TCP and EtherNet/IP ports listen on."),
        QStringLiteral("ADDRESS"), QStringLiteral("0.0.0.0"));
    const QCommandLineOption eipPort(QStringLiteral("eip-port"),
                                     QStringLiteral("EtherNet/IP TCP port; 0 picks a free one."),
                                     QStringLiteral("PORT"), QString::number(eip::kTcpPort));
    const QCommandLineOption modbusPort(QStringLiteral("modbus-port"),
                                        QStringLiteral("Modbus TCP port; 0 picks a free one."),
                                        QStringLiteral("PORT"), QString::number(modbus::kTcpPort));
    const QCommandLineOption interval(
        QStringLiteral("interval"),
        QStringLiteral("Seconds between BOOTP requests while the device has no address."),
        QStringLiteral("SECONDS"), QStringLiteral("2"));
    const QCommandLineOption rebootDelay(QStringLiteral("reboot-delay"),
                                         QStringLiteral("Milliseconds a reboot takes."),
                                         QStringLiteral("MS"), QStringLiteral("1000"));
    const QCommandLineOption apply(
        QStringLiteral("apply"),
        QStringLiteral("Put the address given by BOOTP on interface IFACE (needs root; meant for "
                       "a network namespace). BOOTP then also runs on IFACE only."),
        QStringLiteral("IFACE"));
    const QCommandLineOption iface(
        QStringLiteral("interface"),
        QStringLiteral("Send and receive BOOTP on interface IFACE only (needs root). Needed "
                       "where the interface has no address and no route yet."),
        QStringLiteral("IFACE"));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Print every BOOTP request sent."));
    const QCommandLineOption faultNoAnswer(
        QStringLiteral("fault-no-answer"),
        QStringLiteral("Fault: answer nothing; the TCP ports stay closed."));
    const QCommandLineOption faultDelay(QStringLiteral("fault-delay"),
                                        QStringLiteral("Fault: send every TCP answer MS later."),
                                        QStringLiteral("MS"));
    const QCommandLineOption faultWrite(
        QStringLiteral("fault-write-exception"),
        QStringLiteral("Fault: answer every Modbus write with exception 04 (server failure)."));
    const QCommandLineOption faultBusy(
        QStringLiteral("fault-cip-busy"),
        QStringLiteral("Fault: answer the first N CIP requests with general status 0x02 "
                       "(resource unavailable)."),
        QStringLiteral("N"));
    const QCommandLineOption faultMute(
        QStringLiteral("fault-mute"),
        QStringLiteral("Fault: accept TCP connections, read the requests, never answer."));
    // An option left out of this list is unknown to the parser, and using it ends in an error.
    parser.addOptions({help,          mac,        count,       name,          revision, releaseDate,
                       protocols,     staticIp,   staticMask,  staticGateway, listen,   eipPort,
                       modbusPort,    interval,   rebootDelay, apply,         iface,    verbose,
                       faultNoAnswer, faultDelay, faultWrite,  faultBusy,     faultMute});

    auto fail = [text](const QString& why) {
        if (text)
            *text = why;
        return SimCommandLineResult::Error;
    };
    // parse only reports a problem, where process would print it and end the program; here the
    // caller decides what to do.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments()[0]));
    // Looked at after the errors above, so --help next to an unknown option yields the error. It
    // returns before config is touched.
    if (parser.isSet(help)) {
        if (text)
            *text = parser.helpText();
        return SimCommandLineResult::Help;
    }

    config.m_mac = DefaultSimMac();
    if (parser.isSet(mac) && !parseMac(parser.value(mac), config.m_mac))
        return fail(QStringLiteral("--mac: not a MAC address: %1").arg(parser.value(mac)));
    // value gives the option's default when it was not typed, so defaults pass the same checks.
    // Options without one, such as --mac and --fault-delay, are asked about with isSet first, as
    // their empty value would be refused.
    if (!parseInt(parser.value(count), 1, 4096, config.m_nCount))
        return fail(QStringLiteral("--count: 1 to 4096"));
    const QString productName = parser.value(name);
    if (productName.isEmpty() || productName.size() > 32)
        return fail(QStringLiteral("--name: 1 to 32 characters"));
    config.m_identity.m_strName = productName;
    if (!parseRevision(parser.value(revision), config.m_identity))
        return fail(QStringLiteral("--revision: MAJOR.MINOR, each 0 to 255"));
    if (!parseReleaseDate(parser.value(releaseDate), config.m_identity))
        return fail(QStringLiteral("--release-date: MM/DD/YYYY"));

    const QString which = parser.value(protocols);
    if (which == u"eip")
        config.m_protocols = SimProtocols::Eip;
    else if (which == u"modbus")
        config.m_protocols = SimProtocols::Modbus;
    else if (which == u"both")
        config.m_protocols = SimProtocols::Both;
    else if (which == u"none")
        config.m_protocols = SimProtocols::None;
    else
        return fail(QStringLiteral("--protocols: eip, modbus, both or none"));

    // Mask and gateway count only together with --static-ip. All three are checked before the
    // first is stored, and the strings are kept as typed.
    if (parser.isSet(staticIp)) {
        if (!parseAddress(parser.value(staticIp)) || !parseAddress(parser.value(staticMask)) ||
            !parseAddress(parser.value(staticGateway)))
            return fail(QStringLiteral("--static-ip, --static-mask, --static-gateway: dotted "
                                       "IPv4 addresses"));
        config.m_strStaticIp = parser.value(staticIp);
        config.m_strStaticMask = parser.value(staticMask);
        config.m_strStaticGateway = parser.value(staticGateway);
    }
    // setAddress stores the address as part of the test, so the pattern has to pass first.
    if (!parseAddress(parser.value(listen)) ||
        !config.m_listenAddress.setAddress(parser.value(listen)) ||
        config.m_listenAddress.protocol() != QAbstractSocket::IPv4Protocol)
        return fail(QStringLiteral("--listen: a dotted IPv4 address"));
    if (!parsePort(parser.value(eipPort), config.m_nEipPort) ||
        !parsePort(parser.value(modbusPort), config.m_nModbusPort))
        return fail(QStringLiteral("--eip-port, --modbus-port: 0 to 65535"));

    bool ok = false;
    const double seconds = parser.value(interval).toDouble(&ok);
    // The text "nan" converts without an error, and a NaN is neither below 0.05 nor above 3600, so
    // isfinite has to catch it.
    if (!ok || !std::isfinite(seconds) || seconds < 0.05 || seconds > 3600)
        return fail(QStringLiteral("--interval: 0.05 to 3600 seconds"));
    // Rounded, not cut: 0.0506 seconds becomes 51 ms, not 50. The upper limit gives 3600000, which
    // fits an int.
    config.m_nBootpIntervalMs = int(std::lround(seconds * 1000));
    if (!parseInt(parser.value(rebootDelay), 0, 600000, config.m_nRebootDelayMs))
        return fail(QStringLiteral("--reboot-delay: 0 to 600000 ms"));

    if (parser.isSet(apply)) {
        if (!IsValidInterfaceName(parser.value(apply)))
            return fail(
                QStringLiteral("--apply: not an interface name: %1").arg(parser.value(apply)));
        config.m_strApplyInterface = parser.value(apply);
        config.m_strInterface = config.m_strApplyInterface;
    }
    // Must come after --apply, which sets the same field: with both given, BOOTP uses this
    // interface while the address goes on the other.
    if (parser.isSet(iface)) {
        if (!IsValidInterfaceName(parser.value(iface)))
            return fail(
                QStringLiteral("--interface: not an interface name: %1").arg(parser.value(iface)));
        config.m_strInterface = parser.value(iface);
    }
    config.m_bVerbose = parser.isSet(verbose);

    // A switch that is given sets its flag and one that is not clears it, whatever config held
    // before.
    config.m_faults.m_bNoAnswer = parser.isSet(faultNoAnswer);
    config.m_faults.m_bMute = parser.isSet(faultMute);
    config.m_faults.m_bWriteException = parser.isSet(faultWrite);
    // Without the option the value already in config stays.
    if (parser.isSet(faultDelay) &&
        !parseInt(parser.value(faultDelay), 0, 600000, config.m_faults.m_nDelayMs))
        return fail(QStringLiteral("--fault-delay: 0 to 600000 ms"));
    if (parser.isSet(faultBusy) &&
        !parseInt(parser.value(faultBusy), 0, 1000000, config.m_faults.m_nCipBusyCount))
        return fail(QStringLiteral("--fault-cip-busy: 0 to 1000000"));
    return SimCommandLineResult::Run;
}
