/*
 * Checks which answers make CDeviceProbe accept a device as the maker's, and what Reason and
 * foreign hold when it does not. A case lists Attributes; answering turns them into a script for
 * ScriptedEipServer, which replies to matching requests and ignores the rest. Modbus points to a
 * closed port throughout, so the outcome rests on EtherNet/IP alone.
 */
#include "core/CDeviceProbe.h"
#include "core/DeviceSettings.h"
#include "support/ScriptedEipServer.h"
#include "wire/EipConstants.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <optional>

// Why Device Information could not bring a device: the probe's reason, against scripted
// EtherNet/IP peers and closed ports on loopback.
namespace {

using Bytes = std::vector<std::uint8_t>;
const Ipv4Address kDevice(Ipv4Address::Octets{127, 0, 0, 1});
const QString kDeviceText = kDevice.toText();

// A port on which nothing listens.
quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// The answer of an EtherNet/IP device to one Get_Attribute_Single of class/attribute; none
// when the device ignores the request.
struct Attribute {
    std::uint8_t classId;
    std::uint8_t attribute;
    // The CIP general status; 0 is success, and the refusals here carry no data.
    std::uint8_t status;
    Bytes data;
};

// The table is copied into the script, which is called long after this function has returned.
ScriptedEipServer::Script answering(std::vector<Attribute> attributes) {
    return [attributes](int fd, const Bytes& m, const Bytes& cip) {
        // Get_Attribute_Single, path 20 cc 24 01 30 aa.
        if (cip.size() < 8)
            return;
        // Byte 3 is the class and byte 7 the attribute of the path. The loop does not stop at a
        // match, so a pair listed twice would be answered twice.
        for (const Attribute& a : attributes)
            if (cip[3] == a.classId && cip[7] == a.attribute)
                ScriptedEipServer::Write(fd, ScriptedEipServer::Reply(m, cip, a.status, a.data));
    };
}

// The length goes into one byte, so the text may have at most 255 characters; nine characters give
// the byte 9 and then the text.
Bytes shortString(const std::string& text) {
    Bytes out{std::uint8_t(text.size())};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

TEST(DeviceProbeReason, SaysWhyNeitherProtocolBroughtTheDevice) {
    const Attribute noMakerObject{
        eip::kClassMaker, eip::kAttrDeviceIdent, eip::kCipPathDestinationUnknown, {}};
    // Vendor IDs are little-endian: {1, 0} is 1, and {0x2C, 0x01} below is 300.
    const Attribute vendorOne{eip::kClassIdentity, eip::kAttrVendorId, 0, {1, 0}};
    const Attribute opener{eip::kClassIdentity, eip::kAttrProductName, 0, shortString("OpENer PC")};
    const struct {
        const char* what;
        // An empty list is a different case from nullopt: the server then listens and accepts the
        // session but answers no request.
        std::optional<std::vector<Attribute>> eip; // nullopt: nothing listens
        DeviceSettings settings;
        QString reason;
        // Empty where no vendor ID was read, so a refusal alone does not make a device foreign.
        std::optional<std::uint16_t> foreignVendor;
    } cases[] = {
        {"nothing listens at either port", std::nullopt, {}, "127.0.0.1: connection refused", {}},
        {"another maker's adapter without the maker's object",
         std::vector<Attribute>{noMakerObject, vendorOne, opener},
         {},
         "127.0.0.1 answered EtherNet/IP but is not a supported adapter (vendor 1, \"OpENer PC\")",
         1},
        {"the maker's attribute with another value, no product name",
         std::vector<Attribute>{
             {eip::kClassMaker, eip::kAttrDeviceIdent, 0, {0x34, 0x12}},
             {eip::kClassIdentity, eip::kAttrVendorId, 0, {0x2C, 0x01}},
             {eip::kClassIdentity, eip::kAttrProductName, eip::kCipAttributeNotSupported, {}}},
         {},
         "127.0.0.1 answered EtherNet/IP but is not a supported adapter (vendor 300)",
         300},
        {"a refusal and no identity either",
         std::vector<Attribute>{noMakerObject},
         {},
         "127.0.0.1: EtherNet/IP: the device refused: general status 0x05 (path destination "
         "unknown); Modbus TCP: connection refused",
         {}},
        {"an EtherNet/IP device that never answers, with a bound of 120 ms",
         std::vector<Attribute>{},
         [] {
             DeviceSettings s;
             s.m_nEipBoundMs = 120;
             return s;
         }(),
         "127.0.0.1: EtherNet/IP: no answer within 120 ms; Modbus TCP: connection refused",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the branch below so that the server lives until the probe has finished.
        std::optional<ScriptedEipServer> device;
        DevicePorts ports;
        ports.m_nModbus = closedPort();
        if (c.eip) {
            device.emplace(answering(*c.eip));
            ports.m_nEip = device->port();
        } else {
            ports.m_nEip = closedPort();
        }
        CDeviceProbe probe(ports, c.settings);
        const CDeviceProbe::Result result = probe.ProbeDevice(kDevice, kDevice);
        EXPECT_EQ(result.kind, CDeviceProbe::Kind::Unreachable);
        EXPECT_EQ(result.Reason(kDeviceText).toStdString(), c.reason.toStdString());
        // Has to be an ASSERT: once both sides agree, a set result.foreign means that the expected
        // vendor can be dereferenced too.
        ASSERT_EQ(result.foreign.has_value(), c.foreignVendor.has_value());
        if (result.foreign) {
            EXPECT_EQ(result.foreign->vendorId, *c.foreignVendor);
        }
    }
}

// A device the probe brings has no reason; the identity is asked only of a device that is not
// the maker's.
TEST(DeviceProbeReason, MakerDeviceIsFoundWithoutFurtherQuestions) {
    // The value decides, not just the success status: the same attribute with 0x34, 0x12 was also
    // answered with status 0 above, and that device counted as foreign.
    ScriptedEipServer device(
        answering({{eip::kClassMaker, eip::kAttrDeviceIdent, 0, {0x57, 0x54}}}));
    DevicePorts ports;
    ports.m_nEip = device.port();
    ports.m_nModbus = closedPort();
    CDeviceProbe probe(ports);
    const CDeviceProbe::Result result = probe.ProbeDevice(kDevice, kDevice);
    EXPECT_EQ(result.kind, CDeviceProbe::Kind::EtherNetIp);
    EXPECT_TRUE(result.Reason(kDeviceText).isEmpty());
    EXPECT_FALSE(result.foreign.has_value());
    // One request means that neither vendor ID nor product name was asked for, although the script
    // would have ignored both.
    EXPECT_EQ(device.cipRequests().size(), 1u);
}

} // namespace
