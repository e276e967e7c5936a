/*
 * Drives CEipClient, and the device probe built for the same devices, over real loopback
 * connections and checks both the bytes sent and the results reported. In the scripted tests a
 * lambda receives the socket, the encapsulation message and the CIP request, and writes whatever
 * reply the test needs; other tests run the same calls against the simulator. Requests are mostly
 * grouped between EipBegin and EipEnd, which share one session, and the outcome is read from the
 * returned bool and then from LastFailure. The last tests cover devices that flood the connection
 * or never finish connecting, where the client has to give up by itself.
 */
#include "CSimDevice.h"
#include "core/CDeviceProbe.h"
#include "net/CEipClient.h"
#include "sim/SimThread.h"
#include "support/NetNamespace.h"
#include "support/ScriptedEipServer.h"
#include "support/ScriptedTcpServer.h"
#include "support/TsharkCapture.h"
#include "support/UnfinishedConnects.h"
#include "wire/DeviceIdentityText.h"
#include "wire/EncapsulationHeader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>

namespace {

using Bytes = std::vector<std::uint8_t>;
// The device and the host adapter are both this machine.
const Ipv4Address kDevice(Ipv4Address::Octets{127, 0, 0, 1});
const Ipv4Address kHost = kDevice;

// There is no bounds check, so offset plus n must stay inside the buffer. The furthest use on the
// request record, offset 2272 with 8 bytes, ends exactly at its size of 2280.
Bytes slice(const std::uint8_t* p, std::size_t offset, std::size_t n) {
    return Bytes(p + offset, p + offset + n);
}

// ---- the records ----

TEST(EipRecords, RequestAndResponseLayout) {
    EipRequestRecord r;
    // The record is filled with a non-zero pattern first, so each zero checked below must have
    // been written by Set and cannot be left over from construction.
    r.bytes.fill(0xEE);
    const std::uint8_t data[4] = {0x11, 0, 0, 0};
    r.Set(0x10, 0xF5, 1, 3, data, 4, kHost); // 127.0.0.1
    const std::uint8_t* b = r.bytes.data();
    EXPECT_EQ(r.bytes.size(), 2280u);
    // Service, class, instance and attribute are 16-bit words with the low byte first: 0x10, 0xF5,
    // 1 and 3, followed by two bytes of 0xFF.
    EXPECT_EQ(slice(b, 0, 10), Bytes({0x10, 0, 0xF5, 0, 1, 0, 3, 0, 0xFF, 0xFF}));
    EXPECT_EQ(slice(b, 10, 256), Bytes(256, 0)) << "reserved";
    EXPECT_EQ(slice(b, 266, 2), Bytes({0, 0}));
    EXPECT_EQ(slice(b, 268, 5), Bytes({0x11, 0, 0, 0, 0}));
    // The data area starts at 268 and its length field follows 2000 bytes later, at 2268. The
    // length is stored low byte first, so 4 becomes 4, 0, 0, 0.
    EXPECT_EQ(slice(b, 2268, 4), Bytes({4, 0, 0, 0}));
    // The host address closes the record in reading order, 127 first, unlike the numbers before
    // it.
    EXPECT_EQ(slice(b, 2272, 8), Bytes({0, 0, 0, 0, 127, 0, 0, 1}));

    EipResponseRecord a;
    EXPECT_EQ(a.bytes.size(), 2520u);
    const Bytes answer = {1, 2, 3};
    ASSERT_TRUE(a.setData(answer.data(), answer.size()));
    a.setStatus(0x6A);
    a.setMessage("busy");
    EXPECT_EQ(a.bytes[0], 0x6A);
    EXPECT_EQ(slice(a.bytes.data(), 4, 5), Bytes({'b', 'u', 's', 'y', 0}));
    EXPECT_EQ(slice(a.bytes.data(), 516, 3), answer);
    // The answer data starts at 516 and its length sits behind 2000 bytes of room, at 2516.
    EXPECT_EQ(slice(a.bytes.data(), 2516, 2), Bytes({3, 0}));
    // One byte more than the 2000 that fit: setData has to refuse it, since the length field lies
    // directly behind the data.
    const Bytes tooLong(2001, 0);
    EXPECT_FALSE(a.setData(tooLong.data(), tooLong.size()));
}

// ---- the CIP requests on the wire, and the decodings, against a scripted device ----

struct OperationCase {
    const char* what;
    // Wraps one client call so that operations with different output parameters fit one table;
    // each lambda supplies its own variable and drops the value, because only the request matters
    // here.
    std::function<bool(CEipClient&)> run;
    Bytes cip; // the CIP request the device must receive
};

TEST(EipClientOperations, EachOperationSendsItsRequest) {
    // One canned answer serves the whole table. Its four bytes are enough for the longest
    // fixed-size value read here, the release date, and its first two are the identification word
    // that IsMakerDevice is checked against at the end.
    ScriptedEipServer device([](int fd, const Bytes& m, const Bytes& cip) {
        ScriptedEipServer::Write(fd, ScriptedEipServer::Reply(m, cip, 0, {0x57, 0x54, 0, 0}));
    });
    const Ipv4Address d = kDevice;
    // A read is service 0x0E, a path length of 3 words, then class, instance and attribute, each
    // behind its segment byte 0x20, 0x24 or 0x30. A write is service 0x10 with the value appended.
    // The reboot is service 0x05 with a path of only 2 words, as it names no attribute, plus one
    // data byte. For BOOTP the value is 0x11 when on and 0x10 when off, so only the low four bits
    // change.
    const OperationCase cases[] = {
        {"ReadDeviceIdent",
         [&](CEipClient& c) { return c.ReadDeviceIdent(d, kHost); },
         {0x0E, 3, 0x20, 0x70, 0x24, 1, 0x30, 0xA0}},
        {"ReadFirmwareRevision",
         [&](CEipClient& c) {
             DeviceIdentity::Revision r;
             return c.ReadFirmwareRevision(d, kHost, r);
         },
         {0x0E, 3, 0x20, 0x01, 0x24, 1, 0x30, 4}},
        {"ReadReleaseDate",
         [&](CEipClient& c) {
             QString t;
             return c.ReadReleaseDate(d, kHost, t);
         },
         {0x0E, 3, 0x20, 0x01, 0x24, 1, 0x30, 104}},
        {"ReadBootpEnable",
         [&](CEipClient& c) {
             bool b;
             return c.ReadBootpEnable(d, kHost, b);
         },
         {0x0E, 3, 0x20, 0xF5, 0x24, 1, 0x30, 3}},
        {"ReadRunIdleInput",
         [&](CEipClient& c) {
             bool b;
             return c.ReadRunIdleInput(d, kHost, b);
         },
         {0x0E, 3, 0x20, 0x70, 0x24, 1, 0x30, 13}},
        {"ReadRunIdleOutput",
         [&](CEipClient& c) {
             bool b;
             return c.ReadRunIdleOutput(d, kHost, b);
         },
         {0x0E, 3, 0x20, 0x70, 0x24, 1, 0x30, 14}},
        {"SetBootpEnable on",
         [&](CEipClient& c) { return c.SetBootpEnable(d, kHost, true); },
         {0x10, 3, 0x20, 0xF5, 0x24, 1, 0x30, 3, 0x11, 0, 0, 0}},
        {"SetBootpEnable off",
         [&](CEipClient& c) { return c.SetBootpEnable(d, kHost, false); },
         {0x10, 3, 0x20, 0xF5, 0x24, 1, 0x30, 3, 0x10, 0, 0, 0}},
        {"SetRunIdleInput",
         [&](CEipClient& c) { return c.SetRunIdleInput(d, kHost, true); },
         {0x10, 3, 0x20, 0x70, 0x24, 1, 0x30, 13, 1}},
        {"SetRunIdleOutput",
         [&](CEipClient& c) { return c.SetRunIdleOutput(d, kHost, false); },
         {0x10, 3, 0x20, 0x70, 0x24, 1, 0x30, 14, 0}},
        {"RebootDevice",
         [&](CEipClient& c) { return c.RebootDevice(d, kHost); },
         {0x05, 2, 0x20, 0x01, 0x24, 1, 0}},
    };
    CEipClient client(device.port());
    client.EipBegin();
    for (const auto& c : cases)
        EXPECT_TRUE(c.run(client)) << c.what;
    client.EipEnd();
    const auto seen = device.cipRequests();
    // This has to stop the test on a mismatch, because the loop below uses the index of a seen
    // request to look into the table. A request sent twice would also show here.
    ASSERT_EQ(seen.size(), std::size(cases));
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], cases[i].cip) << cases[i].what;
    EXPECT_TRUE(client.IsMakerDevice());
}

// A device window's reading: seven reads in one group, in this order, each announced before it
// is sent, and the answers in the values they fill. A device whose identification word is not
// the maker's ends it after the first read, with no failure of the transport to tell.
TEST(EipClientOperations, DeviceInfoIsSevenReadsInOrder) {
    // Builds a scripted device whose answers depend on the class and attribute asked for. Only the
    // low byte of the identification word varies, so the same script can play the maker's device
    // and a stranger.
    const auto answering = [](std::uint8_t identLow) {
        return [identLow](int fd, const Bytes& m, const Bytes& cip) {
            // In an attribute read the bytes are 0x0E, 3, 0x20, class, 0x24, 1, 0x30, attribute,
            // which puts the class at index 3 and the attribute at index 7.
            const int cls = cip[3], attr = cip[7];
            // The default covers class 0x70, attribute 14, so the output flag reads as false while
            // the input flag, attribute 13, is set to 1 below.
            Bytes data = {0};
            if (cls == 0x70 && attr == 160)
                data = {identLow, 0x54};
            else if (cls == 0x01 && attr == 4)
                data = {2, 7};
            else if (cls == 0x01 && attr == 104)
                data = {0x25, 0x12, 0x08, 0x20};
            else if (cls == 0x01 && attr == 7)
                data = {3, 'I', '/', 'O'};
            else if (cls == 0xF5)
                data = {0x12, 0, 0, 0}; // DHCP
            else if (cls == 0x70 && attr == 13)
                data = {1};
            ScriptedEipServer::Write(fd, ScriptedEipServer::Reply(m, cip, 0, data));
        };
    };
    ScriptedEipServer device(answering(0x57));
    CEipClient client(device.port());
    DeviceIdentity identity;
    EipDeviceSettings settings;
    std::vector<std::pair<int, int>> announced;
    // Read numbers start at 1, so when read 3 is announced the device must have seen exactly 2
    // requests.
    const auto progress = [&](int read, int count) {
        announced.emplace_back(read, count);
        EXPECT_EQ(device.cipRequests().size(), std::size_t(read - 1))
            << "read " << read << " is announced before it is sent";
    };
    client.EipBegin();
    ASSERT_TRUE(client.ReadDeviceInfo(kDevice, kHost, identity, settings, progress))
        << client.LastFailure().Text().toStdString();
    // This must be asked before EipEnd, while the group still holds its session open.
    EXPECT_EQ(client.messaging().OpenSessions(), 1) << "one group, one session";
    client.EipEnd();
    const std::vector<Bytes> expected = {
        {0x0E, 3, 0x20, 0x70, 0x24, 1, 0x30, 0xA0}, // the maker's identification word
        {0x0E, 3, 0x20, 0x01, 0x24, 1, 0x30, 4},    // revision
        {0x0E, 3, 0x20, 0x01, 0x24, 1, 0x30, 104},  // release date
        {0x0E, 3, 0x20, 0x01, 0x24, 1, 0x30, 7},    // product name
        {0x0E, 3, 0x20, 0xF5, 0x24, 1, 0x30, 3},    // configuration control
        {0x0E, 3, 0x20, 0x70, 0x24, 1, 0x30, 13},   // Run/Idle header, input
        {0x0E, 3, 0x20, 0x70, 0x24, 1, 0x30, 14},   // Run/Idle header, output
    };
    EXPECT_EQ(device.cipRequests(), expected);
    EXPECT_EQ(announced, (std::vector<std::pair<int, int>>{
                             {1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}, {7, 7}}));
    EXPECT_EQ(DeviceIdentityText::Revision(identity), "2.007");
    EXPECT_EQ(identity.releaseDate, " (12/25/2008)");
    EXPECT_EQ(identity.productName, "I/O");
    // The first value is the configuration method, the low four bits of the answer 0x12, which
    // gives 2. The flags after it are Run/Idle input and output.
    EXPECT_EQ(settings, (EipDeviceSettings{2, true, false}));

    // 0x58 in place of 0x57 makes the identification word differ in one byte. The read returns
    // false although the device answered properly, so callers need LastFailure to tell a foreign
    // device from a broken connection.
    ScriptedEipServer stranger(answering(0x58));
    CEipClient asking(stranger.port());
    DeviceIdentity unknown;
    EipDeviceSettings untouched;
    asking.EipBegin();
    EXPECT_FALSE(asking.ReadDeviceInfo(kDevice, kHost, unknown, untouched));
    asking.EipEnd();
    EXPECT_FALSE(asking.LastFailure().Failed()) << asking.LastFailure().Text().toStdString();
    EXPECT_EQ(stranger.cipRequests().size(), 1u);
    EXPECT_EQ(unknown, DeviceIdentity());
}

TEST(EipClientDecodings, AnswersAndTheirTexts) {
    QString t;
    DeviceIdentity::Revision r;
    // Major and minor are one byte each, and the minor number is padded to three digits: 2, 5
    // becomes 2.005 and 10, 0 becomes 10.000.
    const std::uint8_t rev1[] = {2, 5}, rev2[] = {10, 0}, rev3[] = {1, 7};
    ASSERT_TRUE(CEipClient::RevisionOf(rev1, 2, r));
    EXPECT_EQ(DeviceIdentityText::Revision(r), "2.005");
    ASSERT_TRUE(CEipClient::RevisionOf(rev2, 2, r));
    EXPECT_EQ(DeviceIdentityText::Revision(r), "10.000");
    ASSERT_TRUE(CEipClient::RevisionOf(rev3, 2, r));
    EXPECT_EQ(DeviceIdentityText::Revision(r), "1.007");
    EXPECT_FALSE(CEipClient::RevisionOf(rev1, 1, r));
    // The bytes are day, month, then the year with its low half first, each holding two decimal
    // digits as hexadecimal. So 0x25, 0x12, 0x08, 0x20 is printed month first as 12/25/2008. The
    // leading space belongs to the text.
    const std::uint8_t date1[] = {0x25, 0x12, 0x08, 0x20}, date2[] = {0x01, 0x09, 0x10, 0x20};
    ASSERT_TRUE(CEipClient::ReleaseDateText(date1, 4, t));
    EXPECT_EQ(t, " (12/25/2008)");
    ASSERT_TRUE(CEipClient::ReleaseDateText(date2, 4, t));
    EXPECT_EQ(t, " (09/01/2010)");
    EXPECT_FALSE(CEipClient::ReleaseDateText(date2, 3, t));
}

// A device that answers every request with the same data (and status).
struct FixedAnswer {
    // The script copies the data and the status, since it answers requests after the constructor's
    // parameters are gone.
    FixedAnswer(Bytes data, std::uint8_t status = 0)
        : server([data, status](int fd, const Bytes& m, const Bytes& cip) {
              ScriptedEipServer::Write(fd, ScriptedEipServer::Reply(m, cip, status, data));
          }),
          client(server.port()) {}
    // Must stay declared before the client: members are constructed in this order and the client's
    // initialiser asks the server for its port. In destruction the client goes first, while its
    // server still exists.
    ScriptedEipServer server;
    CEipClient client;
};

TEST(EipClientDecodings, FlagsStringsAndShortOrLongAnswers) {
    bool on = false;
    // BOOTP is the method in the low four bits, with or without the upper bits.
    const std::pair<std::uint8_t, bool> bootp[] = {{0x00, false}, {0x01, true}, {0x02, false},
                                                   {0x10, false}, {0x11, true}, {0x12, false}};
    // 0x11 has 1 in its low four bits and reads as on; 0x12 has 2 there and reads as off, although
    // its upper bits are the same.
    for (const auto& [value, expected] : bootp) {
        FixedAnswer a({value, 0, 0, 0});
        ASSERT_TRUE(a.client.ReadBootpEnable(kDevice, kHost, on));
        EXPECT_EQ(on, expected) << int(value);
    }
    {
        // The flag is sent as 2 to show that a non-zero byte other than 1 still means on.
        FixedAnswer a({0x02});
        ASSERT_TRUE(a.client.ReadRunIdleInput(kDevice, kHost, on));
        EXPECT_TRUE(on);
    }
    // A name is a length byte followed by its characters. 32 is the longest length accepted, and
    // this answer is exactly full, so an off-by-one limit would fail here.
    Bytes name32 = {32};
    for (int i = 0; i < 32; ++i)
        name32.push_back(std::uint8_t('A' + i % 26));
    QString text;
    {
        FixedAnswer a(name32);
        ASSERT_TRUE(a.client.ReadAdapterName(kDevice, kHost, text));
        EXPECT_EQ(text.size(), 32);
    }
    // The length byte and the characters are raised together, so this answer is consistent in
    // itself and is refused only for being longer than 32.
    Bytes name33 = name32;
    name33[0] = 33;
    name33.push_back('Z');
    // Each answer arrives with status 0, so the refusal comes from the client's own check of the
    // length byte: against zero, against 32 and against the bytes that really came.
    const std::pair<const char*, Bytes> refused[] = {
        {"length 0", {0, 'A'}},
        {"length 33", name33},
        {"length beyond the answer", {5, 'A', 'B'}},
        {"one byte", {3}},
    };
    for (const auto& [what, data] : refused) {
        FixedAnswer a(data);
        EXPECT_FALSE(a.client.ReadAdapterName(kDevice, kHost, text)) << what;
        EXPECT_EQ(a.client.LastFailure().kind, DeviceFailure::Kind::Malformed) << what;
    }
    {
        // The Physical Address is six octets in order; five are no MAC.
        MacAddress mac;
        FixedAnswer a({0x02, 0x54, 0x57, 0x00, 0x00, 0x2A});
        ASSERT_TRUE(a.client.ReadPhysicalAddress(kDevice, kHost, mac));
        EXPECT_EQ(mac.toText(), "02-54-57-00-00-2A");
        FixedAnswer shortMac({0x02, 0x54, 0x57, 0x00, 0x00});
        EXPECT_FALSE(shortMac.client.ReadPhysicalAddress(kDevice, kHost, mac));
        EXPECT_EQ(shortMac.client.LastFailure().kind, DeviceFailure::Kind::Malformed);
        std::uint32_t serial = 0;
        // The serial number is sent low byte first, so 01 00 00 57 reads as 0x57000001.
        FixedAnswer serialAnswer({0x01, 0x00, 0x00, 0x57});
        ASSERT_TRUE(serialAnswer.client.ReadSerialNumber(kDevice, kHost, serial));
        EXPECT_EQ(serial, 0x57000001u);
    }
    {
        FixedAnswer a({0x01}); // one byte where the revision needs two
        DeviceIdentity::Revision revision;
        EXPECT_FALSE(a.client.ReadFirmwareRevision(kDevice, kHost, revision));
        EXPECT_EQ(a.client.LastFailure().kind, DeviceFailure::Kind::Malformed);
        // Plants a length that would satisfy the two bytes the identification needs. The device
        // still answers with one byte, so the read can only fail if the length is taken from the
        // new answer.
        a.client.m_wAnswerLength = 77;
        EXPECT_FALSE(a.client.ReadDeviceIdent(kDevice, kHost));
        EXPECT_EQ(a.client.LastFailure().kind, DeviceFailure::Kind::Malformed)
            << "the stale length of an earlier answer is not read";
    }
    {
        FixedAnswer a(Bytes(501, 1)); // larger than the answer buffer
        EXPECT_FALSE(a.client.ReadRunIdleOutput(kDevice, kHost, on));
        EXPECT_EQ(a.client.m_wAnswerLength, 0) << "a failed request leaves the buffer alone";
        EXPECT_EQ(a.client.LastFailure().kind, DeviceFailure::Kind::Malformed);
    }
    {
        // The kind is CipRefused and not Malformed: the reply is well formed and carries the
        // device's own decision.
        FixedAnswer a({}, 0x0E); // attribute not settable: the write is refused
        EXPECT_FALSE(a.client.SetRunIdleInput(kDevice, kHost, true));
        EXPECT_EQ(a.client.LastFailure().kind, DeviceFailure::Kind::CipRefused);
    }
}

// Replies that no device should send: each is a failed request, ended by the reply itself
// and not by the bound running out (that would be recorded as no answer).
TEST(EipClientBadInput, MalformedRepliesFail) {
    struct Case {
        const char* what;
        std::function<Bytes(const Bytes&, const Bytes&)> reply;
    };
    // A correct reply that the cases below spoil in one place each, so a failure can be put down
    // to that one change.
    const auto ok = [](const Bytes& m, const Bytes& cip) {
        return ScriptedEipServer::Reply(m, cip, 0, {0x57, 0x54});
    };
    // The offsets follow the encapsulation layout. The 24-byte header has the command at 0, the
    // length at 2, the session at 4, the status at 8 and the sender context at 12. Behind it come
    // the item count at 30, the data item's length at 38 and the CIP reply from 40.
    const Case cases[] = {
        {"another session",
         [&](const Bytes& m, const Bytes& c) {
             Bytes r = ok(m, c);
             r[4] ^= 1;
             return r;
         }},
        {"another context",
         [&](const Bytes& m, const Bytes& c) {
             Bytes r = ok(m, c);
             r[12] ^= 1;
             return r;
         }},
        {"another command",
         [&](const Bytes& m, const Bytes& c) {
             Bytes r = ok(m, c);
             r[0] = 0x70;
             return r;
         }},
        {"encapsulation error status",
         [&](const Bytes& m, const Bytes& c) {
             Bytes r = ok(m, c);
             r[8] = 1;
             return r;
         }},
        {"item count beyond the frame",
         [&](const Bytes& m, const Bytes& c) {
             Bytes r = ok(m, c);
             r[30] = 9;
             return r;
         }},
        {"item length beyond the frame",
         [&](const Bytes& m, const Bytes& c) {
             Bytes r = ok(m, c);
             r[38] = 200;
             return r;
         }},
        {"reply for another service",
         [&](const Bytes& m, const Bytes& c) {
             Bytes r = ok(m, c);
             // 0x90 is the reply bit 0x80 on service 0x10, a valid reply to a write. The request
             // was a read, whose reply must carry 0x8E.
             r[40] = 0x90;
             return r;
         }},
        {"no reply bit",
         [&](const Bytes& m, const Bytes& c) {
             Bytes r = ok(m, c);
             r[40] = 0x0E;
             return r;
         }},
        {"length field says less",
         [&](const Bytes& m, const Bytes& c) {
             Bytes r = ok(m, c);
             // The frame keeps its real size, so the two bytes the length field no longer covers
             // are left over behind the message.
             r[2] -= 2;
             return r;
         }},
        {"closed mid-frame",
         [&](const Bytes& m, const Bytes& c) {
             Bytes r = ok(m, c);
             // Thirty bytes hold the whole header but stop before the item count. The client goes
             // on waiting for the rest, so the connection must be shut for the request to end
             // before its time bound.
             r.resize(30);
             return r;
         }},
    };
    for (const Case& c : cases) {
        // The case is recognised by its text, so this string and the name in the table must be
        // changed together. It also selects the expected kind: closed for this case, malformed for
        // the others.
        const bool closeAfter = std::string(c.what) == "closed mid-frame";
        ScriptedEipServer device([&](int fd, const Bytes& m, const Bytes& cip) {
            ScriptedEipServer::Write(fd, c.reply(m, cip));
            if (closeAfter)
                ::shutdown(fd, SHUT_RDWR);
        });
        CEipClient client(device.port());
        client.EipBegin();
        EXPECT_FALSE(client.ReadDeviceIdent(kDevice, kHost)) << c.what;
        client.EipEnd();
        EXPECT_EQ(client.LastFailure().kind, closeAfter ? DeviceFailure::Kind::ConnectionClosed
                                                        : DeviceFailure::Kind::Malformed)
            << c.what << ": " << client.LastFailure().Text().toStdString();
    }
}

// ---- why a request failed ----

// The kind and the device's codes; the detail text is for people.
void expectReason(const DeviceFailure& seen, const DeviceFailure& expected, const char* what) {
    EXPECT_EQ(seen.kind, expected.kind) << what << ": " << seen.Text().toStdString();
    EXPECT_EQ(seen.boundMs, expected.boundMs) << what;
    EXPECT_EQ(seen.general, expected.general) << what;
    EXPECT_EQ(seen.additional, expected.additional) << what;
    // Ties DeviceRefused to the kind: among the reasons expected in these tests, only a CIP
    // refusal is an answer from the device.
    EXPECT_EQ(seen.DeviceRefused(), expected.kind == DeviceFailure::Kind::CipRefused) << what;
}

TEST(EipClientFailures, EachFailureHasItsReason) {
    using Script = ScriptedEipServer::Script;
    // Makes a script that answers each request with the given status and extended words. They are
    // captured by value because the script runs after this call has returned.
    const auto replying = [](std::uint8_t status, const std::vector<std::uint16_t>& extended) {
        return Script([=](int fd, const Bytes& m, const Bytes& cip) {
            ScriptedEipServer::Write(fd, ScriptedEipServer::Reply(m, cip, status, {}, extended));
        });
    };
    const auto identOk = [](int fd, const Bytes& m, const Bytes& cip) {
        ScriptedEipServer::Write(fd, ScriptedEipServer::Reply(m, cip, 0, {0x57, 0x54}));
    };
    const auto read = [](CEipClient& c, const Ipv4Address& d) {
        return c.ReadDeviceIdent(d, kHost);
    };
    const auto write = [](CEipClient& c, const Ipv4Address& d) {
        return c.SetRunIdleInput(d, kHost, true);
    };
    struct Case {
        const char* what;
        bool listening;
        // May be null for the case with nothing listening; the loop then puts identOk in its
        // place, since the scripted server is created in every round.
        Script script;
        std::function<bool(CEipClient&, const Ipv4Address&)> run;
        // A default value stands for success, and the loop derives the expected return value from
        // it as well.
        DeviceFailure expected;
        Ipv4Address device = kDevice;
    };
    const Case cases[] = {
        {"answered", true, identOk, read, {}},
        {"nothing listening", false, nullptr, read, DeviceFailure::Refused()},
        {"registered, then silent", true, [](int, const Bytes&, const Bytes&) {}, read,
         DeviceFailure::NoAnswer(CEipMessaging::kAnswerBoundMs)},
        {"closed instead of answering", true,
         [](int fd, const Bytes&, const Bytes&) { ::shutdown(fd, SHUT_RDWR); }, read,
         DeviceFailure::Closed()},
        {"write refused", true, replying(0x0E, {}), write, DeviceFailure::Cip(0x0E)},
        {"refused with extended status", true, replying(0x0C, {0x8001, 0x0002}), write,
         DeviceFailure::Cip(0x0C, {0x8001, 0x0002})},
        {"busy at every send", true, replying(0x02, {}), read, DeviceFailure::Cip(0x02)},
    };
    for (const Case& c : cases) {
        ScriptedEipServer device(c.script ? c.script : Script(identOk));
        quint16 port = device.port();
        QTcpServer closed;
        if (!c.listening) {
            // Port 0 lets the system choose a free port. Its number has to be read before close(),
            // because a QTcpServer that is not listening reports port 0.
            ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
            port = closed.serverPort();
            closed.close(); // the port is free now: connections are refused
        }
        CEipClient client(port);
        client.EipBegin();
        EXPECT_EQ(c.run(client, c.device), !c.expected.Failed()) << c.what;
        client.EipEnd();
        expectReason(client.LastFailure(), c.expected, c.what);
    }
}

TEST(EipClientFailures, EachOperationStartsClean) {
    // Writes are refused, reads answered: the reason of the refusal must not outlive it.
    ScriptedEipServer device([](int fd, const Bytes& m, const Bytes& cip) {
        // 0x10 is the service byte that opens each write, so the same connection can refuse the
        // write and then answer the read that follows.
        const bool write = !cip.empty() && cip[0] == 0x10;
        ScriptedEipServer::Write(fd, ScriptedEipServer::Reply(m, cip, write ? 0x0E : 0, {1}));
    });
    CEipClient client(device.port());
    bool on = false;
    client.EipBegin();
    EXPECT_FALSE(client.SetRunIdleInput(kDevice, kHost, true));
    EXPECT_EQ(client.LastFailure().kind, DeviceFailure::Kind::CipRefused);
    EXPECT_TRUE(client.ReadRunIdleInput(kDevice, kHost, on));
    EXPECT_FALSE(client.LastFailure().Failed()) << client.LastFailure().Text().toStdString();
    client.EipEnd();
}

// A busy device is sent the request again, at most three times in all; the scripted device
// counts what it was sent.
TEST(EipClientFailures, BusyDeviceIsSentAtMostThreeTimes) {
    for (int busy : {1, 2, 3, 5}) {
        std::atomic<int> seen{0};
        ScriptedEipServer device([&seen, busy](int fd, const Bytes& m, const Bytes& cip) {
            // The count is raised before the comparison: with busy at 2, the first and second
            // requests get status 0x02 and the third is answered.
            const std::uint8_t status = ++seen <= busy ? 0x02 : 0;
            ScriptedEipServer::Write(fd, ScriptedEipServer::Reply(m, cip, status, {0x57, 0x54}));
        });
        CEipClient client(device.port());
        client.EipBegin();
        const bool read = client.ReadDeviceIdent(kDevice, kHost);
        client.EipEnd();
        EXPECT_EQ(read, busy < 3) << busy << " busy answers";
        // One busy answer means 2 requests, two mean 3, and with three or five the client stops at
        // 3.
        EXPECT_EQ(device.cipRequests().size(), std::size_t(std::min(busy + 1, 3))) << busy;
        expectReason(client.LastFailure(), read ? DeviceFailure() : DeviceFailure::Cip(0x02),
                     read ? "answered in the end" : "still busy");
    }
}

// ---- against the simulator ----

class EipClientSimTest : public ::testing::Test {
protected:
    // The simulator has to run first, because the client is built with the port it reports. A test
    // may call this again with another configuration, which replaces both objects.
    void start(SimConfig config = LoopbackSimConfig()) {
        sim = std::make_unique<SimThread>(config);
        ASSERT_TRUE(sim->started()) << sim->error().toStdString();
        client = std::make_unique<CEipClient>(sim->eipPort());
    }
    // Declared before the client so that the client is destroyed first and can still end its
    // connections against a running simulator.
    std::unique_ptr<SimThread> sim;
    std::unique_ptr<CEipClient> client;
    const Ipv4Address d = kDevice;
};

TEST_F(EipClientSimTest, ProbeReadsAndSwitches) {
    start();
    DevicePorts ports;
    ports.m_nEip = sim->eipPort();
    ports.m_nModbus = sim->modbusPort();
    CDeviceProbe probe(ports);
    EXPECT_EQ(probe.Probe(d, kHost), CDeviceProbe::Kind::EtherNetIp);

    client->EipBegin();
    DeviceIdentity::Revision revision;
    QString date, name;
    bool bootp = false, input = true, output = true;
    ASSERT_TRUE(client->ReadDeviceIdent(d, kHost));
    EXPECT_TRUE(client->IsMakerDevice());
    ASSERT_TRUE(client->ReadFirmwareRevision(d, kHost, revision));
    ASSERT_TRUE(client->ReadReleaseDate(d, kHost, date));
    ASSERT_TRUE(client->ReadAdapterName(d, kHost, name));
    ASSERT_TRUE(client->ReadBootpEnable(d, kHost, bootp));
    ASSERT_TRUE(client->ReadRunIdleInput(d, kHost, input));
    ASSERT_TRUE(client->ReadRunIdleOutput(d, kHost, output));
    MacAddress mac;
    std::uint32_t serial = 0;
    ASSERT_TRUE(client->ReadPhysicalAddress(d, kHost, mac));
    ASSERT_TRUE(client->ReadSerialNumber(d, kHost, serial));
    // Nine different reads have gone through by now, so a session opened per request would show as
    // a higher count or as leftovers after EipEnd.
    EXPECT_EQ(client->messaging().OpenSessions(), 1) << "one session for the whole group";
    client->EipEnd();
    EXPECT_EQ(client->messaging().OpenSessions(), 0);
    EXPECT_EQ(mac.toText(), "02-54-57-00-00-01");
    EXPECT_EQ(serial, 0x57000001u);
    EXPECT_EQ(DeviceIdentityText::Revision(revision), "1.005");
    EXPECT_EQ(date, " (08/13/2018)");
    EXPECT_EQ(name, "Virtual I/O Adapter");
    EXPECT_TRUE(bootp);

    client->EipBegin();
    EXPECT_TRUE(client->SetBootpEnable(d, kHost, false));
    // Writing the opposite of what was just read keeps the test independent of the simulator's
    // starting flags and makes a write without effect visible.
    EXPECT_TRUE(client->SetRunIdleInput(d, kHost, !input));
    EXPECT_TRUE(client->SetRunIdleOutput(d, kHost, !output));
    // Each variable starts at the value that would fail the checks below, so a read that returns
    // true without filling it is noticed.
    bool bootp2 = true, input2 = input, output2 = output;
    ASSERT_TRUE(client->ReadBootpEnable(d, kHost, bootp2));
    ASSERT_TRUE(client->ReadRunIdleInput(d, kHost, input2));
    ASSERT_TRUE(client->ReadRunIdleOutput(d, kHost, output2));
    client->EipEnd();
    EXPECT_FALSE(bootp2);
    EXPECT_EQ(input2, !input);
    EXPECT_EQ(output2, !output);

    // The reboot comes last and in a group of its own, so no later request depends on the device
    // being up again.
    client->EipBegin();
    EXPECT_TRUE(client->RebootDevice(d, kHost));
    client->EipEnd();
}

TEST_F(EipClientSimTest, BusyDeviceIsAskedAgainUpToThreeSends) {
    for (int busy : {1, 2, 3}) {
        SimConfig config = LoopbackSimConfig();
        // The simulator gives this many busy answers before it answers normally, so 2 is the
        // largest count that three sends can get past.
        config.m_faults.m_nCipBusyCount = busy;
        start(config);
        client->EipBegin();
        const bool read = client->ReadDeviceIdent(d, kHost);
        client->EipEnd();
        EXPECT_EQ(read, busy < 3) << busy << " busy answers";
        // Still busy at the third send: the last answer was the device's, not a time-out.
        EXPECT_EQ(client->LastFailure().kind,
                  read ? DeviceFailure::Kind::None : DeviceFailure::Kind::CipRefused)
            << busy;
        EXPECT_EQ(client->LastFailure().general, read ? 0 : eip::kCipResourceUnavailable);
    }
}

TEST_F(EipClientSimTest, DeviceThatNeverAnswersOrIsNotThere) {
    SimConfig config = LoopbackSimConfig();
    // A mute device accepts the connection but sends no answer, so this part of the test takes the
    // full answer bound. That is what separates it from the refused connection below.
    config.m_faults.m_bMute = true;
    start(config);
    client->EipBegin();
    EXPECT_FALSE(client->ReadDeviceIdent(d, kHost));
    client->EipEnd();
    EXPECT_EQ(client->LastFailure().kind, DeviceFailure::Kind::NoAnswer)
        << client->LastFailure().Text().toStdString();
    EXPECT_EQ(client->LastFailure().boundMs, CEipMessaging::kAnswerBoundMs);

    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // The client takes the port number while the server still listens; after close() the number
    // would be 0. The request then runs without EipBegin, as a single request outside a group.
    CEipClient nobody(probe.serverPort());
    probe.close();
    EXPECT_FALSE(nobody.ReadDeviceIdent(d, kHost));
    EXPECT_EQ(nobody.LastFailure().kind, DeviceFailure::Kind::ConnectionRefused)
        << "the refusal ends the request, not the bound";
}

// ---- a decoder we did not write ----

TEST(EipClientCapture, AProbeDecodesWithoutMalformedPackets) {
    std::string whyNot;
    if (!TsharkCapture::CanRun(&whyNot))
        GTEST_SKIP() << whyNot;
    // A network namespace of its own lets the simulator use the fixed port 44818 even when
    // something on the machine already has it. The fixed port is needed because the capture filter
    // names it and the probe below runs with default ports.
    NetNamespace ns("eipcap");
    ASSERT_TRUE(ns.ok());
    SimConfig config = LoopbackSimConfig();
    config.m_nEipPort = 44818;
    SimThread sim(config, &ns);
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TsharkCapture capture;
    // The capture must be running before the probe starts, or the RegisterSession at the head of
    // the exchange would be missed.
    ASSERT_TRUE(capture.Started(ns, "tcp port 44818"));
    {
        // The probe's sockets must be opened inside the namespace, where the simulator listens.
        // The block ends the scope before the capture is stopped and read.
        NetnsScope in(ns);
        ASSERT_TRUE(in.ok());
        CDeviceProbe probe{DevicePorts()};
        EXPECT_TRUE(probe.ProbeEipDevice(kDevice, kHost));
    }
    ASSERT_TRUE(capture.Stop());
    // Finding the expected messages comes first: a capture that held nothing would have no
    // malformed packets either.
    EXPECT_FALSE(capture.Read("enip.command == 0x0065").isEmpty()) << "RegisterSession";
    EXPECT_FALSE(capture.Read("cip.service == 0x0e").isEmpty()) << "the CIP request";
    EXPECT_FALSE(capture.Read("enip.command == 0x0066").isEmpty()) << "UnRegisterSession";
    EXPECT_TRUE(capture.NothingMalformed());
}

} // namespace

#include "core/CTarnwickModel.h"
#include "net/CModbusClient.h"
#include "support/FakeHostNetwork.h"

namespace {

// While a device window waits for its device, the server goes on taking BOOTP requests in:
// the waits deliver socket events (only the operator's input waits).
TEST(DeviceWaits, BootpRequestsAreTakenInMeanwhile) {
    FakeHostNetwork host;
    CTarnwickModel model(&host);
    ASSERT_TRUE(model.OpenServerSocket(UdpEndpoints::Loopback()));
    model.SetRunning(true);
    PlainUdp device(0);
    Bytes request(300, 0);
    // The first byte 1 marks a BOOTP request and the second 1 an Ethernet hardware address; the
    // other bytes stay zero.
    request[0] = request[1] = 1;

    SimConfig config = LoopbackSimConfig();
    config.m_faults.m_bMute = true; // the waits run to their ends
    SimThread sim(config);
    ASSERT_TRUE(sim.started());

    // The datagram is sent before the wait, and the test runs no event loop of its own. For the
    // count to be 1 afterwards, the socket event must have been delivered while ConnectDevice was
    // waiting.
    ASSERT_TRUE(device.SendTo("127.0.0.1", model.serverSocket()->LocalPort(), request.data(), 300));
    CModbusClient modbus(sim.modbusPort());
    EXPECT_FALSE(modbus.ConnectDevice(kDevice));
    EXPECT_EQ(model.requestHistory().count(), 1) << "taken in during the Modbus wait";

    // A second datagram for the second client, so each wait is checked by itself: the count goes
    // from 1 to 2 only if this one is taken in too.
    ASSERT_TRUE(device.SendTo("127.0.0.1", model.serverSocket()->LocalPort(), request.data(), 300));
    CEipClient eip(sim.eipPort());
    EXPECT_FALSE(eip.ReadDeviceIdent(kDevice, kHost));
    EXPECT_EQ(model.requestHistory().count(), 2) << "taken in during the EtherNet/IP wait";
}

} // namespace

namespace {

// ---- devices that talk instead of answering ----

constexpr int kFloodMessages = 131072;

// Writes the flood of NOP messages (command 0, no data) in bursts; false when the client
// ended the connection before all of it was sent.
bool floodNops(int fd) {
    // A NOP without data is a header of zeros, so a zeroed buffer of 1024 headers is 1024 whole
    // messages. The flood of 131072 messages takes 128 such bursts.
    const Bytes burst(1024 * EncapsulationHeader::kSize, 0);
    for (int sent = 0; sent < kFloodMessages; sent += 1024) {
        // MSG_NOSIGNAL turns writing to a closed connection into an error return. Without it the
        // signal SIGPIPE would end the whole test program, and being cut off is an expected
        // outcome here.
        if (::send(fd, burst.data(), burst.size(), MSG_NOSIGNAL) < 0)
            return false;
    }
    return true;
}

// A registered session that then floods NOP messages, before the answer or instead of it:
// the read fails as a malformed answer, the session is closed by the client before the group
// ends, and the read gives up long before the flood could have been taken message by message.
TEST(EipClientHostile, NopFloodFailsTheReadAndClosesTheSession) {
    for (const bool answerAfter : {true, false}) {
        const char* what = answerAfter ? "flood before the answer" : "flood instead of the answer";
        // Declared before the server, whose script writes to it by reference, so it outlives the
        // server.
        std::atomic<bool> closedByClient{false};
        ScriptedEipServer device([&](int fd, const Bytes& m, const Bytes& cip) {
            // The reply goes out only if the whole flood was taken. When the client cuts the
            // connection, floodNops returns false and the write is skipped.
            if (floodNops(fd) && answerAfter)
                ScriptedEipServer::Write(fd, ScriptedEipServer::Reply(m, cip, 0, {0x57, 0x54}));
            closedByClient = ScriptedTcpServer::WaitForClose(fd, 20000);
        });
        CEipClient client(device.port());
        client.EipBegin();
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(client.ReadDeviceIdent(kDevice, kHost)) << what;
        // Taken right after the read, so the wait for the close further down does not count
        // towards it.
        const qint64 took = clock.elapsed();
        const DeviceFailure why = client.LastFailure();
        EXPECT_EQ(why.kind, DeviceFailure::Kind::Malformed)
            << what << ": " << why.Text().toStdString();
        // Several faults in a reply are reported as Malformed, so the detail text is needed to
        // show that it was the flood that ended this read.
        EXPECT_TRUE(why.detail.contains("without an answer"))
            << what << ": " << why.Text().toStdString();
        EXPECT_LT(took, 5000) << what << ": an order of magnitude sanity bound, not a speed target";

        // The session is closed before the group ends: the device sees it go.
        for (int i = 0; i < 250 && !closedByClient; ++i)
            QThread::msleep(20);
        // The loop above waits at most 250 times 20 ms, or 5 seconds. It sleeps without running
        // the event loop, so the close has to come from the read itself and not from events
        // handled later.
        EXPECT_TRUE(closedByClient) << what << ": the session stayed open until EipEnd";
        client.EipEnd();
        // Asked after EipEnd, which would otherwise send UnRegisterSession for a session that is
        // still open.
        EXPECT_EQ(device.unregistered(), 0) << what << ": a closed session is not unregistered";
    }
}

// A session that keeps sending after its answer came is closed while idle once its unasked
// talk passes the limit, and the next request opens a new session that works.
TEST(EipClientHostile, TalkAfterTheAnswerClosesOnlyThatSession) {
    std::atomic<int> served{0};
    std::atomic<bool> floodCut{false};
    ScriptedEipServer device([&](int fd, const Bytes& m, const Bytes& cip) {
        // The answer goes out before the flood, so the first read succeeds and the unasked
        // messages arrive while no request is waiting.
        ScriptedEipServer::Write(fd, ScriptedEipServer::Reply(m, cip, 0, {0x57, 0x54}));
        // Only the first request is followed by a flood; the second must find a quiet device. The
        // flag becomes true when the flood breaks off, or when it was sent in full and the client
        // closes afterwards.
        if (++served == 1)
            floodCut = !floodNops(fd) || ScriptedTcpServer::WaitForClose(fd, 20000);
    });
    CEipClient client(device.port());
    client.EipBegin();
    EXPECT_TRUE(client.ReadDeviceIdent(kDevice, kHost));
    // The event loop runs on, as it does between an operator's requests.
    QElapsedTimer clock;
    // The client can notice the flood only while events are processed, so the loop runs them
    // itself. The clock limits it to 20 seconds in case the session is never closed.
    clock.start();
    while (!floodCut && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(floodCut) << "the flooding session stayed open";
    EXPECT_TRUE(client.ReadDeviceIdent(kDevice, kHost))
        << client.LastFailure().Text().toStdString();
    client.EipEnd();
    // One connection for the flooded session and one for the second read. A count of 1 would mean
    // that the old session was used again.
    EXPECT_EQ(device.connections(), 2) << "the flooding session was closed, a new one opened";
}

// ---- a connect that does not finish in time ----

std::vector<QString> g_qtMessages;

// A probe of a device whose connect never finishes gives up quietly: Qt is never asked to
// write on a socket that is not connected, and the unfinished connect is not kept.
TEST(ProbeUnfinishedConnect, GivesUpWithNothingOnStderr) {
    UnfinishedConnects eipPort, modbusPort;
    // The list is global and may hold texts from an earlier run of this test.
    g_qtMessages.clear();
    // qInstallMessageHandler takes a plain function pointer, so the lambda cannot capture anything
    // and has to store the texts in the global list.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            g_qtMessages.push_back(text);
        });

    CModbusClient modbus(modbusPort.port());
    EXPECT_FALSE(modbus.ProbeModbusDevice(kDevice));
    // The reason and the connection count are taken here but checked only after the old handler is
    // back.
    const DeviceFailure modbusWhy = modbus.LastFailure();
    const int modbusLeft = modbus.LiveConnections();

    DevicePorts ports;
    ports.m_nEip = eipPort.port();
    ports.m_nModbus = modbusPort.port();
    CDeviceProbe probe(ports);
    // Neither port completes a connect, so the probe has to get past both protocols before it can
    // report the device as unreachable.
    const CDeviceProbe::Kind kind = probe.Probe(kDevice, kHost);

    // Restored before the first check, so that the tests that follow print Qt's messages as usual.
    qInstallMessageHandler(previous);
    EXPECT_EQ(modbusWhy.kind, DeviceFailure::Kind::NoAnswer)
        << "the connect was still in progress: " << modbusWhy.Text().toStdString();
    EXPECT_EQ(modbusLeft, 0) << "the unfinished connect was given up";
    EXPECT_EQ(kind, CDeviceProbe::Kind::Unreachable);
    // Each collected message becomes a failure of its own that shows its text; an empty list
    // passes.
    for (const QString& text : g_qtMessages)
        ADD_FAILURE() << "Qt printed: " << text.toStdString();
}

} // namespace
