/*
 * Answers the CIP requests made to one simulated device. Respond parses the bytes and itself
 * settles busy refusals, stray replies and bad paths. What is left goes to respond, which checks
 * class and instance and picks the handler for the service. The handlers find attributes through
 * readAttribute, so reading one, reading all and writing agree on which exist. Written values are
 * kept in the CSimDevice; the busy countdown is the one thing that changes in the responder. A
 * reset is merely flagged in the answer, and the caller has to carry out the reboot.
 */
#include "CSimCipResponder.h"

#include "CSimDevice.h"
#include "common/Bytes.h"
#include "wire/EipConstants.h"

#include <QHostAddress>

namespace {

using Bytes = std::vector<std::uint8_t>;

CipReply status(const CipRequest& request, std::uint8_t generalStatus) {
    CipReply reply;
    reply.service = request.service;
    reply.generalStatus = generalStatus;
    return reply;
}

CipReply success(const CipRequest& request, Bytes data) {
    CipReply reply = status(request, eip::kCipSuccess);
    reply.data = std::move(data);
    return reply;
}

Bytes le16(std::uint16_t v) {
    Bytes b;
    ByteWriter(b).le16(v);
    return b;
}

Bytes le32(std::uint32_t v) {
    Bytes b;
    ByteWriter(b).le32(v);
    return b;
}

std::uint32_t addressValue(const QString& text) {
    QHostAddress a;
    return a.setAddress(text) ? a.toIPv4Address() : 0;
}

// respond asks this before any handler runs. A class added to readAttribute must be added here
// too, or requests for it end as an unknown path destination.
bool isKnownClass(std::uint16_t classId) {
    return classId == eip::kClassIdentity || classId == eip::kClassTcpIpInterface ||
           classId == eip::kClassEthernetLink || classId == eip::kClassMaker;
}

// The value of a readable attribute; false when the object has no such attribute.
bool readAttribute(const CSimDevice& device, const CipPath& path, Bytes& out) {
    // Values are taken from the device at the time of the call. On success out is replaced, not
    // appended to; on false it is left as it was.
    const SimIdentity& id = device.Identity();
    switch (path.classId) {
    case eip::kClassIdentity:
        switch (path.attribute) {
        case eip::kAttrVendorId:
            out = le16(id.m_wVendorId);
            return true;
        case eip::kAttrDeviceType:
            out = le16(id.m_wDeviceType);
            return true;
        case eip::kAttrProductCode:
            out = le16(id.m_wProductCode);
            return true;
        case eip::kAttrRevision:
            // One byte each, major first: revision 2.5 goes out as 02 05.
            out = {id.m_nRevisionMajor, id.m_nRevisionMinor};
            return true;
        case eip::kAttrStatus:
            out = le16(0);
            return true;
        case eip::kAttrSerialNumber:
            out = le32(device.SerialNumber());
            return true;
        // Latin-1 has one byte per character, and the cut at 32 keeps the count within the length
        // byte: "ABC" becomes 03 41 42 43. ListIdentityItem cuts the name in the same way, so both
        // show the same one.
        case eip::kAttrProductName: {
            // A short string: one length byte, then the characters.
            const QByteArray name = id.m_strName.toLatin1().left(32);
            out.clear();
            ByteWriter(out)
                .u8(std::uint8_t(name.size()))
                .bytes(reinterpret_cast<const std::uint8_t*>(name.constData()),
                       std::size_t(name.size()));
            return true;
        }
        case eip::kAttrReleaseDate: {
            // Two little-endian words, 0xMMDD then 0xYYYY: 12/25/2008 is 25 12 08 20.
            out.clear();
            ByteWriter(out).le16(id.m_wReleaseMonthDay).le16(id.m_wReleaseYear);
            return true;
        }
        }
        return false;
    case eip::kClassTcpIpInterface:
        switch (path.attribute) {
        case eip::kAttrInterfaceStatus:
            out = le32(device.HasAddress() ? 1 : 0); // 1: a valid configuration is in use
            return true;
        case eip::kAttrConfigurationCapability:
            out = le32(0x11); // BOOTP client, configuration settable
            return true;
        case eip::kAttrConfigurationControl:
            out = le32(device.ConfigurationControl());
            return true;
        case eip::kAttrInterfaceConfiguration:
            // Address, mask, gateway, two name servers, then an empty domain name.
            out.clear();
            {
                ByteWriter w(out);
                // Five addresses of 4 bytes and the 2-byte length always make 22 bytes; a device
                // without an address sends zeros in the same layout.
                for (const QString& a :
                     {device.Ip(), device.Mask(), device.Gateway(), QString(), QString()})
                    w.le32(addressValue(a));
                w.le16(0); // the domain name's length
            }
            return true;
        }
        return false;
    case eip::kClassEthernetLink:
        switch (path.attribute) {
        case eip::kAttrInterfaceSpeed:
            out = le32(100); // Mbit/s
            return true;
        case eip::kAttrInterfaceFlags:
            out = le32(0x0F); // link up, full duplex, speed and duplex negotiated
            return true;
        case eip::kAttrPhysicalAddress:
            // Mac() returns a reference to the device's array, so both iterators belong to one
            // object. If it returned a copy, they would point into two different temporaries.
            out.assign(device.Mac().begin(), device.Mac().end());
            return true;
        }
        return false;
    case eip::kClassMaker:
        switch (path.attribute) {
        case eip::kAttrRunIdleInput:
            out = {device.RunIdleInput()};
            return true;
        case eip::kAttrRunIdleOutput:
            out = {device.RunIdleOutput()};
            return true;
        case eip::kAttrDeviceIdent:
            out = le16(eip::EipDeviceIdent);
            return true;
        }
        return false;
    }
    return false;
}

// The length must match exactly: for n = 4, 3 bytes are not enough data and 5 are too much.
// generalStatus is written only on failure, ready for the caller to return.
bool dataLengthIs(const CipRequest& request, std::size_t n, std::uint8_t& generalStatus) {
    if (request.data.size() < n) {
        generalStatus = eip::kCipNotEnoughData;
        return false;
    }
    if (request.data.size() > n) {
        generalStatus = eip::kCipTooMuchData;
        return false;
    }
    return true;
}

} // namespace

// busyCount is how many requests are refused before normal service starts: with 3, the fourth
// non-empty request is the first to be handled. Zero means never busy. The device is held by
// reference and must outlive the responder.
CSimCipResponder::CSimCipResponder(CSimDevice& device, int busyCount)
    : m_device(device), m_nBusyLeft(busyCount) {}

CSimCipResponder::Answer CSimCipResponder::Respond(const std::uint8_t* data, std::size_t length) {
    Answer answer;
    CipRequest request;
    // Parsing comes before the busy test because the busy reply also echoes the service code. The
    // parse result itself is judged further down.
    const CipParseResult parsed = ParseCipRequest(data, length, request);
    // With no bytes there is no service to answer, so the reply stays empty and the busy count is
    // not used up.
    if (length == 0)
        return answer;
    // This stands before the checks on the request, so a malformed one is refused as busy as well
    // and uses up one count.
    if (m_nBusyLeft > 0) {
        --m_nBusyLeft;
        answer.reply = BuildCipReply(status(request, eip::kCipResourceUnavailable));
        return answer;
    }
    CipReply reply;
    if (request.service & eip::kReplyFlag) {
        // A reply sent to a device is no request at all.
        request.service &= std::uint8_t(~eip::kReplyFlag);
        reply = status(request, eip::kCipServiceNotSupported);
    } else if (parsed != CipParseResult::Ok) {
        reply = status(request, eip::kCipPathSegmentError);
    } else {
        // answer.reboot is passed by reference; of the handlers only reset can set it.
        reply = respond(request, answer.reboot);
    }
    answer.reply = BuildCipReply(reply);
    return answer;
}

// The object is checked before the service, so an unknown service on an unknown object is reported
// as a path error. Only instance 1 exists; instance 0, which addresses the class itself, is
// refused too.
CipReply CSimCipResponder::respond(const CipRequest& request, bool& reboot) {
    if (!isKnownClass(request.path.classId) || request.path.instance != 1)
        return status(request, eip::kCipPathDestinationUnknown);
    switch (request.service) {
    case eip::kSvcGetAttributeSingle:
        return getAttribute(request);
    case eip::kSvcSetAttributeSingle:
        return setAttribute(request);
    case eip::kSvcReset:
        return reset(request, reboot);
    case eip::kSvcGetAttributesAll:
        return getAttributesAll(request);
    default:
        return status(request, eip::kCipServiceNotSupported);
    }
}

// The order of the checks decides which error is reported: an unknown attribute sent with surplus
// data gives attribute not supported, not too much data.
CipReply CSimCipResponder::getAttribute(const CipRequest& request) {
    if (!request.path.hasAttribute)
        return status(request, eip::kCipPathSegmentError);
    Bytes value;
    if (!readAttribute(m_device, request.path, value))
        return status(request, eip::kCipAttributeNotSupported);
    if (!request.data.empty())
        return status(request, eip::kCipTooMuchData);
    return success(request, std::move(value));
}

CipReply CSimCipResponder::getAttributesAll(const CipRequest& request) {
    // The Identity object's instance attributes 1 to 7 in order, as general tools ask them.
    if (request.path.classId != eip::kClassIdentity)
        return status(request, eip::kCipServiceNotSupported);
    if (request.path.hasAttribute)
        return status(request, eip::kCipPathSegmentError);
    if (!request.data.empty())
        return status(request, eip::kCipTooMuchData);
    Bytes all;
    // The loop counts through the attribute numbers, so the constants from vendor ID to product
    // name must stay consecutive and readAttribute must know each of them; its result is not
    // looked at here.
    for (std::uint16_t attribute = eip::kAttrVendorId; attribute <= eip::kAttrProductName;
         ++attribute) {
        CipPath path = request.path;
        path.attribute = attribute;
        Bytes value;
        readAttribute(m_device, path, value);
        // The values follow each other without number or length, so the reader goes by order and
        // size alone. The fixed ones take 14 bytes, and a 10-character name adds 11, 25 in all.
        all.insert(all.end(), value.begin(), value.end());
    }
    return success(request, std::move(all));
}

CipReply CSimCipResponder::setAttribute(const CipRequest& request) {
    if (!request.path.hasAttribute)
        return status(request, eip::kCipPathSegmentError);
    // The value read is thrown away; the read only tests that the attribute exists. That separates
    // not supported from not settable, which is what a write to the vendor ID gets.
    Bytes current;
    if (!readAttribute(m_device, request.path, current))
        return status(request, eip::kCipAttributeNotSupported);
    const CipPath& p = request.path;
    std::uint8_t generalStatus = eip::kCipSuccess;
    if (p.classId == eip::kClassTcpIpInterface && p.attribute == eip::kAttrConfigurationControl) {
        if (!dataLengthIs(request, 4, generalStatus))
            return status(request, generalStatus);
        // The device refuses an unknown address method and then changes nothing. An accepted one
        // sets the BOOTP switch but leaves the present address alone until the next boot.
        if (!m_device.SetConfigurationControl(ByteReader(request.data).le32()))
            return status(request, eip::kCipInvalidAttributeValue);
        return success(request, {});
    }
    if (p.classId == eip::kClassMaker &&
        (p.attribute == eip::kAttrRunIdleInput || p.attribute == eip::kAttrRunIdleOutput)) {
        if (!dataLengthIs(request, 1, generalStatus))
            return status(request, generalStatus);
        // There is no range check: any byte from 0 to 255 is stored and read back as written.
        const std::uint8_t value = ByteReader(request.data).u8();
        if (p.attribute == eip::kAttrRunIdleInput)
            m_device.SetRunIdleInput(value);
        else
            m_device.SetRunIdleOutput(value);
        return success(request, {});
    }
    return status(request, eip::kCipAttributeNotSettable);
}

CipReply CSimCipResponder::reset(const CipRequest& request, bool& reboot) {
    if (request.path.classId != eip::kClassIdentity)
        return status(request, eip::kCipServiceNotSupported);
    // Reset addresses the instance; attribute 0 is taken as no attribute at all.
    if (request.path.hasAttribute && request.path.attribute != 0)
        return status(request, eip::kCipPathSegmentError);
    if (request.data.size() > 1)
        return status(request, eip::kCipTooMuchData);
    // No data at all is type 0; the reader gives 0 for a byte that is not there.
    const std::uint8_t type = ByteReader(request.data).u8();
    // No data and a 0 byte both pass as type 0, 1 passes as type 1, and 2 or more is refused
    // before anything has changed.
    if (type > 1)
        return status(request, eip::kCipInvalidParameter);
    // Type 1 also brings back the out-of-box network settings before the restart.
    if (type == 1)
        m_device.ResetToNetworkDefaults();
    // Rebooting right here would take the device down before its reply was sent, so the wish is
    // handed up with the answer.
    reboot = true;
    return success(request, {});
}
