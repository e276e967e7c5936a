/*
 * Starts a simulator on loopback, sends it whole encapsulation messages and compares the answers
 * byte for byte. The fixture owns one simulator and one client; most CIP tests register a session
 * first and then go through cipExchange, which checks the 40 bytes around a reply and hands back
 * the rest. The tables kReads and kErrors pair requests with replies, and other tests reuse kReads
 * rows by index, so their order matters. What the wire does not show is read from the device
 * through SimThread::call. The fault tests at the end build their own simulator, each with one
 * fault switched on.
 */
#include "CSimDevice.h"
#include "sim/SimThread.h"
#include "support/HandWrittenEip.h"
#include "support/NetNamespace.h"
#include "support/PlainTcp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// The simulator's EtherNet/IP side driven by a plain TCP client with hand-written bytes:
// nothing of the project's codec is used on this side, so the checks hold against the wire
// format itself, not against our own reading of it.
namespace {

using Bytes = std::vector<std::uint8_t>;

// Exactly eight bytes, the width of the sender context in the encapsulation header. The device has
// to echo them, so they appear in the expected answers too.
const Bytes kContext = {'c', 'o', 'n', 't', 'e', 'x', 't', '1'};

using namespace handwritten;

// Builds expected answers as well as requests, but only those with status 0. Answers with an error
// status are put together with cat, field by field: command, length, session, status, context,
// options, 24 bytes in all.
Bytes encap(unsigned command, unsigned session, const Bytes& data) {
    return handwritten::encap(command, session, data, kContext);
}

// Reads a little-endian number: 01 00 00 57 gives 0x57000001. The top byte is made unsigned before
// the shift, because as an int a value of 0x80 or more would run into the sign bit. The caller
// makes sure that four bytes exist from the offset on.
unsigned readLe32(const Bytes& b, std::size_t at) {
    return unsigned(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (unsigned(b[at + 3]) << 24));
}

class SimEipTest : public ::testing::Test {
protected:
    void SetUp() override { startWith(LoopbackSimConfig()); }

    // Tests that need another configuration call this again after SetUp. The old simulator and its
    // client go first, so two simulators never run side by side in the fixture.
    void startWith(const SimConfig& config) {
        sim.reset();
        client.reset();
        sim = std::make_unique<SimThread>(config);
        ASSERT_TRUE(sim->started()) << sim->error().toStdString();
        connectClient();
    }
    void connectClient() {
        // The port is asked for on every connect instead of being kept. Assigning the new client
        // destroys the earlier one, which is how a test gets a fresh connection with no session.
        client = std::make_unique<PlainTcp>("127.0.0.1", sim->eipPort());
        ASSERT_TRUE(client->ok());
    }
    // The answer is the 24-byte header plus the four data bytes, protocol version 1 and options 0,
    // sent back; the handle stands at offset 4. An answer too short to hold it gives 0, which the
    // tests take as no session.
    unsigned registerSession() {
        EXPECT_TRUE(client->Send(encap(0x65, 0, {1, 0, 0, 0})));
        const Bytes r = client->ReceiveEncapsulation(2000);
        EXPECT_EQ(r.size(), 28u);
        return r.size() >= 8 ? readLe32(r, 4) : 0;
    }
    // Sends one CIP request in a registered session and gives the CIP reply bytes, after
    // checking the encapsulation and item layout around them.
    Bytes cipExchange(unsigned session, const Bytes& cip) {
        EXPECT_TRUE(client->Send(encap(0x6F, session, rrData(cip))));
        const Bytes r = client->ReceiveEncapsulation(2000);
        // 40 bytes are the 24 of the header and 16 more: interface handle 4, timeout 2, item count
        // 2, the empty address item 4, and the type and length of the data item 4. ADD_FAILURE
        // with a return stands in for ASSERT, which cannot be used in a function that returns a
        // value.
        if (r.size() < 40) {
            ADD_FAILURE() << "short answer: " << r.size() << " bytes";
            return {};
        }
        const Bytes head(r.begin(), r.begin() + 40);
        // Both lengths are derived from the answer's size: for 46 bytes the header must say 22 and
        // the data item 6. The encapsulation status must be 0 even when the CIP reply inside
        // carries an error, since the two layers report separately.
        const Bytes expected = cat({le16(0x6F), le16(unsigned(r.size() - 24)), le32(session),
                                    le32(0), kContext, le32(0), le32(0), le16(0), le16(2), le16(0),
                                    le16(0), le16(0xB2), le16(unsigned(r.size() - 40))});
        EXPECT_EQ(head, expected);
        return Bytes(r.begin() + 40, r.end());
    }

    std::unique_ptr<SimThread> sim;
    std::unique_ptr<PlainTcp> client;
};

TEST_F(SimEipTest, RegisterSessionGivesAHandleAndEchoesTheRest) {
    ASSERT_TRUE(client->Send(encap(0x65, 0, {1, 0, 0, 0})));
    const Bytes r = client->ReceiveEncapsulation(2000);
    ASSERT_EQ(r.size(), 28u);
    const unsigned session = readLe32(r, 4);
    EXPECT_NE(session, 0u);
    // The handle cannot be known beforehand, so the one received is put into the expected answer
    // and everything else is compared exactly.
    EXPECT_EQ(r, encap(0x65, session, {1, 0, 0, 0}));
}

// A request is the service, the path length in 16-bit words, the path, then any data: 0E 03 20 70
// 24 01 30 A0 reads attribute 0xA0 of class 0x70, instance 1, through a path of three words. The
// reply starts with the service plus 0x80, a zero, the status and the size of the extra status, so
// 8E 00 00 00 is a success and data may follow. The text in what is printed when a row fails.
struct CipCase {
    const char* what;
    Bytes request;
    Bytes reply;
};

// Default device: BOOTP on, no address, MAC 02-54-57-00-00-01, the default identity.
const std::vector<CipCase> kReads = {
    {"maker ident 0x70/1/160",
     {0x0E, 3, 0x20, 0x70, 0x24, 1, 0x30, 0xA0},
     {0x8E, 0, 0, 0, 0x57, 0x54}},
    {"vendor", {0x0E, 3, 0x20, 1, 0x24, 1, 0x30, 1}, {0x8E, 0, 0, 0, 0xF0, 0xFF}},
    {"device type", {0x0E, 3, 0x20, 1, 0x24, 1, 0x30, 2}, {0x8E, 0, 0, 0, 0x0C, 0}},
    {"product code", {0x0E, 3, 0x20, 1, 0x24, 1, 0x30, 3}, {0x8E, 0, 0, 0, 0x01, 0x01}},
    {"revision 1.005", {0x0E, 3, 0x20, 1, 0x24, 1, 0x30, 4}, {0x8E, 0, 0, 0, 1, 5}},
    {"status", {0x0E, 3, 0x20, 1, 0x24, 1, 0x30, 5}, {0x8E, 0, 0, 0, 0, 0}},
    {"serial from the MAC",
     {0x0E, 3, 0x20, 1, 0x24, 1, 0x30, 6},
     {0x8E, 0, 0, 0, 0x01, 0x00, 0x00, 0x57}},
    {"product name, short string",
     {0x0E, 3, 0x20, 1, 0x24, 1, 0x30, 7},
     {0x8E, 0,   0,   0,   19,  'V', 'i', 'r', 't', 'u', 'a', 'l',
      ' ',  'I', '/', 'O', ' ', 'A', 'd', 'a', 'p', 't', 'e', 'r'}},
    {"release date 08/13/2018 as 13 08 18 20",
     {0x0E, 3, 0x20, 1, 0x24, 1, 0x30, 104},
     {0x8E, 0, 0, 0, 0x13, 0x08, 0x18, 0x20}},
    {"configuration control: BOOTP",
     {0x0E, 3, 0x20, 0xF5, 0x24, 1, 0x30, 3},
     {0x8E, 0, 0, 0, 0x11, 0, 0, 0}},
    {"same, 16-bit class segment",
     {0x0E, 4, 0x21, 0, 0xF5, 0, 0x24, 1, 0x30, 3},
     {0x8E, 0, 0, 0, 0x11, 0, 0, 0}},
    {"same, 16-bit instance and attribute",
     {0x0E, 5, 0x20, 0xF5, 0x25, 0, 1, 0, 0x31, 0, 3, 0},
     {0x8E, 0, 0, 0, 0x11, 0, 0, 0}},
    {"run/idle input", {0x0E, 3, 0x20, 0x70, 0x24, 1, 0x30, 13}, {0x8E, 0, 0, 0, 1}},
    {"run/idle output", {0x0E, 3, 0x20, 0x70, 0x24, 1, 0x30, 14}, {0x8E, 0, 0, 0, 1}},
    {"Ethernet Link interface speed, 100 Mbit/s",
     {0x0E, 3, 0x20, 0xF6, 0x24, 1, 0x30, 1},
     {0x8E, 0, 0, 0, 100, 0, 0, 0}},
    {"Ethernet Link physical address: the device's MAC in order",
     {0x0E, 3, 0x20, 0xF6, 0x24, 1, 0x30, 3},
     {0x8E, 0, 0, 0, 0x02, 0x54, 0x57, 0x00, 0x00, 0x01}},
};

// Each refusal is four bytes with no data after them. The rows also fix which check comes first:
// writing the product name gives 0x0E, it exists but cannot be set, while writing attribute 99
// gives 0x14. For configuration control, two bytes are too short (0x13), five too long (0x15), and
// only four bytes get as far as the value itself, where DHCP is refused with 0x09. In the last row
// the service already has the 0x80 bit, so the reply carries 0x8E unchanged.
const std::vector<CipCase> kErrors = {
    {"unknown class", {0x0E, 3, 0x20, 0x99, 0x24, 1, 0x30, 1}, {0x8E, 0, 0x05, 0}},
    {"unknown instance", {0x0E, 3, 0x20, 0x01, 0x24, 2, 0x30, 1}, {0x8E, 0, 0x05, 0}},
    {"unknown attribute", {0x0E, 3, 0x20, 0x01, 0x24, 1, 0x30, 99}, {0x8E, 0, 0x14, 0}},
    {"unknown attribute of 0x70", {0x0E, 3, 0x20, 0x70, 0x24, 1, 0x30, 12}, {0x8E, 0, 0x14, 0}},
    {"a second Ethernet Link port", {0x0E, 3, 0x20, 0xF6, 0x24, 2, 0x30, 3}, {0x8E, 0, 0x05, 0}},
    {"set the physical address",
     {0x10, 3, 0x20, 0xF6, 0x24, 1, 0x30, 3, 2, 0, 0, 0, 0, 9},
     {0x90, 0, 0x0E, 0}},
    {"set the product name", {0x10, 3, 0x20, 0x01, 0x24, 1, 0x30, 7, 1, 'x'}, {0x90, 0, 0x0E, 0}},
    {"set the ident", {0x10, 3, 0x20, 0x70, 0x24, 1, 0x30, 0xA0, 0x57, 0x54}, {0x90, 0, 0x0E, 0}},
    {"set an unknown attribute", {0x10, 3, 0x20, 0x70, 0x24, 1, 0x30, 99, 0}, {0x90, 0, 0x14, 0}},
    {"unknown service", {0x4C, 2, 0x20, 0x01, 0x24, 1}, {0xCC, 0, 0x08, 0}},
    {"reset of the TCP/IP object", {0x05, 2, 0x20, 0xF5, 0x24, 1}, {0x85, 0, 0x08, 0}},
    {"config control too short",
     {0x10, 3, 0x20, 0xF5, 0x24, 1, 0x30, 3, 0x11, 0},
     {0x90, 0, 0x13, 0}},
    {"config control too long",
     {0x10, 3, 0x20, 0xF5, 0x24, 1, 0x30, 3, 0x11, 0, 0, 0, 0},
     {0x90, 0, 0x15, 0}},
    {"config control DHCP",
     {0x10, 3, 0x20, 0xF5, 0x24, 1, 0x30, 3, 0x12, 0, 0, 0},
     {0x90, 0, 0x09, 0}},
    {"run/idle with two bytes", {0x10, 3, 0x20, 0x70, 0x24, 1, 0x30, 13, 1, 0}, {0x90, 0, 0x15, 0}},
    {"get with data", {0x0E, 3, 0x20, 0x01, 0x24, 1, 0x30, 1, 0}, {0x8E, 0, 0x15, 0}},
    {"get without attribute", {0x0E, 2, 0x20, 0x01, 0x24, 1}, {0x8E, 0, 0x04, 0}},
    {"symbolic segment", {0x0E, 2, 0x91, 2, 'a', 'b'}, {0x8E, 0, 0x04, 0}},
    {"path longer than the message", {0x0E, 5, 0x20, 0x01}, {0x8E, 0, 0x04, 0}},
    {"reset with an unknown type", {0x05, 2, 0x20, 0x01, 0x24, 1, 7}, {0x85, 0, 0x20, 0}},
    {"a reply sent as a request", {0x8E, 3, 0x20, 0x01, 0x24, 1, 0x30, 1}, {0x8E, 0, 0x08, 0}},
};

// All rows share one session and connection. EXPECT lets the loop go on after a failure, so one
// run names each row that is wrong.
TEST_F(SimEipTest, GetAttributeSingleOfEveryAttribute) {
    const unsigned session = registerSession();
    for (const CipCase& c : kReads)
        EXPECT_EQ(cipExchange(session, c.request), c.reply) << c.what;
}

TEST_F(SimEipTest, WhatTheDeviceDoesNotHaveGetsTheStatusARealDeviceGives) {
    const unsigned session = registerSession();
    for (const CipCase& c : kErrors)
        EXPECT_EQ(cipExchange(session, c.request), c.reply) << c.what;
    // None of the refused writes changed anything.
    EXPECT_EQ(cipExchange(session, kReads[0].request), kReads[0].reply);
    // Row 9 is the configuration control, still at 0x11 after the short, the long and the DHCP
    // write.
    EXPECT_EQ(cipExchange(session, kReads[9].request), kReads[9].reply);
}

TEST_F(SimEipTest, SetsAreReadBackAndReachTheDevice) {
    const unsigned session = registerSession();
    const Bytes ok = {0x90, 0, 0, 0};
    EXPECT_EQ(cipExchange(session, {0x10, 3, 0x20, 0xF5, 0x24, 1, 0x30, 3, 0x10, 0, 0, 0}), ok);
    EXPECT_EQ(cipExchange(session, {0x0E, 3, 0x20, 0xF5, 0x24, 1, 0x30, 3}),
              Bytes({0x8E, 0, 0, 0, 0x10, 0, 0, 0}));
    // Both attributes start at 1 and get different values here, 0 and 2, so a device that mixed up
    // 13 and 14 would be caught when they are read back.
    EXPECT_EQ(cipExchange(session, {0x10, 3, 0x20, 0x70, 0x24, 1, 0x30, 13, 0}), ok);
    EXPECT_EQ(cipExchange(session, {0x10, 3, 0x20, 0x70, 0x24, 1, 0x30, 14, 2}), ok);
    EXPECT_EQ(cipExchange(session, {0x0E, 3, 0x20, 0x70, 0x24, 1, 0x30, 13}),
              Bytes({0x8E, 0, 0, 0, 0}));
    EXPECT_EQ(cipExchange(session, {0x0E, 3, 0x20, 0x70, 0x24, 1, 0x30, 14}),
              Bytes({0x8E, 0, 0, 0, 2}));
    // Starts as true, so the false expected below can only come from the device.
    bool bootp = true;
    sim->call([&](CSimulator& s) { bootp = s.Device().BootpEnabled(); });
    EXPECT_FALSE(bootp) << "configuration control 0x10 is the BOOTP switch turned off";

    EXPECT_EQ(cipExchange(session, {0x10, 3, 0x20, 0xF5, 0x24, 1, 0x30, 3, 0x11, 0, 0, 0}), ok);
    sim->call([&](CSimulator& s) { bootp = s.Device().BootpEnabled(); });
    EXPECT_TRUE(bootp);
}

TEST_F(SimEipTest, EncapsulationErrorsGetTheirStatus) {
    // Before RegisterSession, and with a wrong handle after it: invalid session handle.
    ASSERT_TRUE(client->Send(encap(0x6F, 0, rrData({0x0E, 3, 0x20, 1, 0x24, 1, 0x30, 1}))));
    Bytes r = client->ReceiveEncapsulation(2000);
    // An error answer is the bare header: length 0, the handle and the context as they were sent,
    // and the status.
    EXPECT_EQ(r, cat({le16(0x6F), le16(0), le32(0), le32(0x64), kContext, le32(0)}));

    const unsigned session = registerSession();
    // Only one session is registered on this connection, so the next number is a handle it was
    // never given. The answer must echo that wrong handle, not the right one.
    ASSERT_TRUE(
        client->Send(encap(0x6F, session + 1, rrData({0x0E, 3, 0x20, 1, 0x24, 1, 0x30, 1}))));
    r = client->ReceiveEncapsulation(2000);
    EXPECT_EQ(r, cat({le16(0x6F), le16(0), le32(session + 1), le32(0x64), kContext, le32(0)}));

    // Holds whole messages, unlike CipCase, because here the header's own status is what is
    // tested.
    struct Case {
        const char* what;
        Bytes message;
        Bytes answer;
    };
    // The two bad registrations with handle 0 arrive while a session is already open, yet expect
    // 0x65 and 0x69 and not the 0x01 of registering twice, so length and version are judged first.
    // The version answer carries 1, the version the device speaks. Faults in the item list all
    // give 0x03: in the overlong item the length says 50 and a single byte follows.
    const std::vector<Case> cases = {
        {"unknown command", encap(0x99, session, {}),
         cat({le16(0x99), le16(0), le32(session), le32(0x01), kContext, le32(0)})},
        {"register twice", encap(0x65, session, {1, 0, 0, 0}),
         cat({le16(0x65), le16(4), le32(session), le32(0x01), kContext, le32(0), {1, 0, 0, 0}})},
        {"register, wrong length", encap(0x65, 0, {1, 0}),
         cat({le16(0x65), le16(0), le32(0), le32(0x65), kContext, le32(0)})},
        {"register, protocol version 2", encap(0x65, 0, {2, 0, 0, 0}),
         cat({le16(0x65), le16(4), le32(0), le32(0x69), kContext, le32(0), {1, 0, 0, 0}})},
        {"one item only",
         encap(0x6F, session, cat({le32(0), le16(0), le16(1), le16(0xB2), le16(0)})),
         cat({le16(0x6F), le16(0), le32(session), le32(0x03), kContext, le32(0)})},
        {"item longer than the message",
         encap(0x6F, session,
               cat({le32(0), le16(0), le16(2), le16(0), le16(0), le16(0xB2), le16(50), {0x0E}})),
         cat({le16(0x6F), le16(0), le32(session), le32(0x03), kContext, le32(0)})},
        {"connected address item instead of null address",
         encap(0x6F, session,
               cat({le32(0),
                    le16(0),
                    le16(2),
                    le16(0xA1),
                    le16(4),
                    le32(1),
                    le16(0xB2),
                    le16(2),
                    {0x0E, 0}})),
         cat({le16(0x6F), le16(0), le32(session), le32(0x03), kContext, le32(0)})},
        {"empty CIP message", encap(0x6F, session, rrData({})),
         cat({le16(0x6F), le16(0), le32(session), le32(0x03), kContext, le32(0)})},
    };
    // One connection serves all rows, and each answer is read before the next message goes out. An
    // answer too many would therefore turn up as the wrong answer to the following row.
    for (const Case& c : cases) {
        ASSERT_TRUE(client->Send(c.message)) << c.what;
        EXPECT_EQ(client->ReceiveEncapsulation(2000), c.answer) << c.what;
    }
    // The session still works after all of that.
    EXPECT_EQ(cipExchange(session, kReads[0].request), kReads[0].reply);
}

TEST_F(SimEipTest, ListIdentityDescribesTheDevice) {
    // Sent without RegisterSession and with handle 0: asking for the identity needs no session.
    ASSERT_TRUE(client->Send(encap(0x63, 0, {})));
    const Bytes r = client->ReceiveEncapsulation(2000);
    const Bytes name = {'V', 'i', 'r', 't', 'u', 'a', 'l', ' ', 'I', '/',
                        'O', ' ', 'A', 'd', 'a', 'p', 't', 'e', 'r'};
    // The socket address inside the item is big-endian, unlike everything around it, so the port
    // is written high byte first: 44818, which is 0xAF12, would be AF 12. The address is zero
    // because the default device has none yet. The serial number is the last four bytes of the
    // MAC, 57-00-00-01.
    const Bytes item = cat({le16(1),
                            {0, 2},
                            {std::uint8_t(sim->eipPort() >> 8), std::uint8_t(sim->eipPort())},
                            {0, 0, 0, 0},
                            Bytes(8, 0),
                            le16(0xFFF0),
                            le16(0x0C),
                            le16(0x0101),
                            {1, 5},
                            le16(0),
                            le32(0x57000001),
                            {19},
                            name,
                            {3}});
    EXPECT_EQ(r, encap(0x63, 0, cat({le16(1), le16(0x0C), le16(unsigned(item.size())), item})));
}

TEST_F(SimEipTest, GetAttributesAllOfTheIdentityGivesAttributesOneToSeven) {
    const unsigned session = registerSession();
    const Bytes name = {'V', 'i', 'r', 't', 'u', 'a', 'l', ' ', 'I', '/',
                        'O', ' ', 'A', 'd', 'a', 'p', 't', 'e', 'r'};
    // The attributes follow each other without padding or a status for each, and the name comes
    // last with its length, 19, in front.
    EXPECT_EQ(cipExchange(session, {0x01, 2, 0x20, 0x01, 0x24, 1}), cat({{0x81, 0, 0, 0},
                                                                         le16(0xFFF0),
                                                                         le16(0x0C),
                                                                         le16(0x0101),
                                                                         {1, 5},
                                                                         le16(0),
                                                                         le32(0x57000001),
                                                                         {19},
                                                                         name}));
    // Only the Identity object has it here; an attribute in the path is no Get_Attributes_All.
    EXPECT_EQ(cipExchange(session, {0x01, 2, 0x20, 0xF5, 0x24, 1}), Bytes({0x81, 0, 0x08, 0}));
    EXPECT_EQ(cipExchange(session, {0x01, 3, 0x20, 0x01, 0x24, 1, 0x30, 1}),
              Bytes({0x81, 0, 0x04, 0}));
}

TEST_F(SimEipTest, ListIdentityByUdpIsAnsweredByEveryDeviceOfTheGroup) {
    SimConfig config = LoopbackSimConfig();
    config.m_nCount = 3;
    startWith(config);
    // A port of 0 would mean that no discovery socket is open.
    ASSERT_NE(sim->discoveryPort(), 0);
    PlainUdp udp(0);
    ASSERT_TRUE(udp.ok());
    // Something that is not a ListIdentity request gets nothing.
    const Bytes notARequest = encap(0x64, 0, {});
    // Goes out before the real request, so an answer to it would land among the three read below
    // and fail the check of the command.
    ASSERT_TRUE(
        udp.SendTo("127.0.0.1", sim->discoveryPort(), notARequest.data(), notARequest.size()));
    const Bytes request = encap(0x63, 0, {});
    ASSERT_TRUE(udp.SendTo("127.0.0.1", sim->discoveryPort(), request.data(), request.size()));
    std::vector<unsigned> serials;
    for (int i = 0; i < 3; ++i) {
        std::uint8_t buffer[600];
        const long n = udp.ReceiveWithEvents(buffer, sizeof buffer, 2000);
        ASSERT_GT(n, 63) << "answer " << i;
        const Bytes answer(buffer, buffer + n);
        // Header with the context echoed, one item of type 0x0C.
        EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 2), le16(0x63));
        EXPECT_EQ(Bytes(answer.begin() + 12, answer.begin() + 20), kContext);
        EXPECT_EQ(Bytes(answer.begin() + 24, answer.begin() + 28), cat({le16(1), le16(0x0C)}));
        // The serial number is at 58: 24 bytes of header, 6 for the item count, type and length,
        // and 28 into the item. The size check above guarantees that bytes 58 to 61 were received.
        serials.push_back(readLe32(answer, 24 + 6 + 28));
    }
    // The order is compared too, so the devices must answer one after the other, starting with the
    // first.
    EXPECT_EQ(serials, std::vector<unsigned>({0x57000001, 0x57000002, 0x57000003}));
    std::uint8_t buffer[600];
    // Covers a fourth answer as well as a late one to the datagram that was no request.
    EXPECT_EQ(udp.ReceiveWithEvents(buffer, sizeof buffer, 200), -1) << "nothing more";
}

TEST_F(SimEipTest, StreamIsCutIntoMessagesWhateverTheReads) {
    const unsigned session = registerSession();
    const Bytes one = encap(0x6F, session, rrData(kReads[0].request));
    // Two messages in one write...
    ASSERT_TRUE(client->Send(cat({one, one})));
    // 46 bytes are the 40 around the CIP reply and the 6 of the maker ident. Two separate answers
    // show that the bytes left over from the first message were kept and read as the second.
    EXPECT_EQ(client->ReceiveEncapsulation(2000).size(), 46u);
    EXPECT_EQ(client->ReceiveEncapsulation(2000).size(), 46u);
    // ...and one message a byte at a time.
    for (std::uint8_t b : one) {
        ASSERT_TRUE(client->Send({b}));
        // The pause makes it likely that the bytes reach the simulator in many small reads, so it
        // has to collect the header first and then as much data as the header promises.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const Bytes r = client->ReceiveEncapsulation(2000);
    ASSERT_EQ(r.size(), 46u);
    EXPECT_EQ(Bytes(r.begin() + 40, r.end()), kReads[0].reply);
}

TEST_F(SimEipTest, UnRegisterSessionClosesWithoutAnswer) {
    const unsigned session = registerSession();
    ASSERT_TRUE(client->Send(encap(0x66, session, {})));
    // No reply is read here; the connection closing within two seconds is the expected outcome.
    EXPECT_TRUE(client->WaitClosed(2000));
}

TEST_F(SimEipTest, BadFramesEndInAnAnswerOrAClose) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // None of these frames is ever completed: ten bytes are less than the 24 of a header, and the
    // others promise data that does not follow. The client then stays silent with its connection
    // open, so the simulator has to end the wait itself.
    const std::vector<Case> cases = {
        {"ten bytes of a header", Bytes(10, 0x65)},
        {"a header promising 100 bytes that never come",
         cat({le16(0x6F), le16(100), Bytes(20, 0), {1, 2}})},
        {"a header promising 65535 bytes", cat({le16(0x6F), le16(0xFFFF), Bytes(20, 0xAB)})},
    };
    for (const Case& c : cases) {
        // Each row needs a new connection, because the one before it is expected to be closed.
        connectClient();
        ASSERT_TRUE(client->Send(c.bytes)) << c.what;
        EXPECT_TRUE(client->WaitClosed(3000)) << c.what << ": the connection must not hang";
    }
    // Garbage that happens to form whole messages: answered, or dropped, but never a hang.
    connectClient();
    // A header and 40 data bytes from a fixed pattern, so each run sends the same. The first two
    // bytes are 0B 30, the command 0x300B. The length is then set to match the data, which makes
    // the frame complete. The session handle stays garbage, yet the answer expected is 0x01 and
    // not 0x64, so the command is judged before the handle.
    Bytes garbage(24 + 40, 0);
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = std::uint8_t(i * 37 + 11);
    garbage[2] = 40;
    garbage[3] = 0;
    garbage[8] = garbage[9] = garbage[10] = garbage[11] = 0;   // status
    garbage[20] = garbage[21] = garbage[22] = garbage[23] = 0; // options
    ASSERT_TRUE(client->Send(garbage));
    const Bytes r = client->ReceiveEncapsulation(2000);
    ASSERT_EQ(r.size(), 24u);
    EXPECT_EQ(readLe32(r, 8), 0x01u) << "an unknown command";
    // A peer that closes mid-frame leaves the server serving others.
    {
        // Three bytes are not even the whole length field. The inner scope closes this connection
        // before the next one opens.
        PlainTcp quitter("127.0.0.1", sim->eipPort());
        ASSERT_TRUE(quitter.Send({0x65, 0x00, 0x04}));
    }
    connectClient();
    EXPECT_NE(registerSession(), 0u);
}

TEST_F(SimEipTest, ResetAnswersThenRebootsAndComesBack) {
    const unsigned session = registerSession();
    // Without a data byte after the path this is reset type 0. The reply has to arrive before the
    // connection goes down, or the client could not tell that the reset was accepted.
    EXPECT_EQ(cipExchange(session, {0x05, 2, 0x20, 0x01, 0x24, 1}), Bytes({0x85, 0, 0, 0}));
    EXPECT_TRUE(client->WaitClosed(2000));
    // Has to come straight after the close, while the reboot is still going on; a little later the
    // port would be open again.
    EXPECT_TRUE(PlainTcp::Refused("127.0.0.1", sim->eipPort())) << "down while rebooting";
    // This wait must be longer than the reboot delay in LoopbackSimConfig, otherwise the
    // connection below would be refused.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    connectClient();
    EXPECT_NE(registerSession(), 0u);
}

TEST_F(SimEipTest, ResetTypeOneAlsoRestoresNetworkDefaults) {
    SimConfig config = LoopbackSimConfig();
    config.m_strStaticIp = "10.1.2.3";
    config.m_strStaticMask = "255.0.0.0";
    startWith(config);
    const unsigned session = registerSession();
    // A static address starts the device with BOOTP off. Checking that first proves that the reset
    // below really changes something.
    EXPECT_EQ(cipExchange(session, {0x0E, 3, 0x20, 0xF5, 0x24, 1, 0x30, 3}),
              Bytes({0x8E, 0, 0, 0, 0x10, 0, 0, 0}));
    // The 1 after the path is the reset type.
    EXPECT_EQ(cipExchange(session, {0x05, 2, 0x20, 0x01, 0x24, 1, 1}), Bytes({0x85, 0, 0, 0}));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Both start as the opposite of what is expected, so the checks fail if the values are never
    // filled in.
    bool bootp = false, hasAddress = true;
    sim->call([&](CSimulator& s) {
        bootp = s.Device().BootpEnabled();
        hasAddress = s.Device().HasAddress();
    });
    EXPECT_TRUE(bootp);
    EXPECT_FALSE(hasAddress);
}

// With a count of 2, the same request gets 0x02 twice and the real value the third time.
// RegisterSession comes first and uses up none of the count, so only CIP requests are counted.
TEST(SimEipFaultTest, BusyForTheFirstRequestsOnly) {
    SimConfig config = LoopbackSimConfig();
    config.m_faults.m_nCipBusyCount = 2;
    SimThread sim(config);
    ASSERT_TRUE(sim.started());
    PlainTcp client("127.0.0.1", sim.eipPort());
    ASSERT_TRUE(client.Send(encap(0x65, 0, {1, 0, 0, 0})));
    const Bytes reg = client.ReceiveEncapsulation(2000);
    ASSERT_EQ(reg.size(), 28u);
    const Bytes request = encap(0x6F, readLe32(reg, 4), rrData(kReads[0].request));
    for (const Bytes& expected :
         {Bytes({0x8E, 0, 0x02, 0}), Bytes({0x8E, 0, 0x02, 0}), kReads[0].reply}) {
        ASSERT_TRUE(client.Send(request));
        const Bytes r = client.ReceiveEncapsulation(2000);
        ASSERT_GE(r.size(), 40u);
        EXPECT_EQ(Bytes(r.begin() + 40, r.end()), expected);
    }
}

TEST(SimEipFaultTest, DelayedAnswerComesLate) {
    SimConfig config = LoopbackSimConfig();
    config.m_faults.m_nDelayMs = 300;
    SimThread sim(config);
    ASSERT_TRUE(sim.started());
    PlainTcp client("127.0.0.1", sim.eipPort());
    // The clock starts before the send, so the whole delay falls inside the measurement. Only a
    // lower bound is checked, since a busy machine can make the answer later but not earlier. The
    // delay already applies to RegisterSession, before any CIP request.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.Send(encap(0x65, 0, {1, 0, 0, 0})));
    EXPECT_EQ(client.ReceiveEncapsulation(2000).size(), 28u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST(SimEipFaultTest, MuteDeviceAcceptsButNeverAnswers) {
    SimConfig config = LoopbackSimConfig();
    config.m_faults.m_bMute = true;
    SimThread sim(config);
    ASSERT_TRUE(sim.started());
    PlainTcp client("127.0.0.1", sim.eipPort());
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.Send(encap(0x65, 0, {1, 0, 0, 0})));
    // Waits 700 ms for a single byte, so even the start of an answer would fail the test.
    EXPECT_TRUE(client.Receive(1, 700).empty());
    EXPECT_FALSE(client.WaitClosed(100)) << "the connection stays open";
}

TEST(SimEipFaultTest, NoAnswerDeviceKeepsItsPortsClosed) {
    // Find a free port, then give it to a device that answers nothing.
    quint16 port = 0;
    {
        // The probe lives only in this block. Its end frees the port, which the device below could
        // not otherwise be given; that device opens nothing, so its port has to be known from
        // here.
        SimThread probe(LoopbackSimConfig());
        ASSERT_TRUE(probe.started());
        port = probe.eipPort();
    }
    SimConfig config = LoopbackSimConfig();
    config.m_nEipPort = port;
    config.m_faults.m_bNoAnswer = true;
    SimThread sim(config);
    // A device that answers nothing still counts as started, so the refusal below is not the
    // result of a failed start.
    ASSERT_TRUE(sim.started());
    EXPECT_TRUE(PlainTcp::Refused("127.0.0.1", port));
}

} // namespace
