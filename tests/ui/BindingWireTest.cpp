#include "support/NetNamespace.h"
#include "support/NetnsPair.h"
#include "support/RecordingMessageSink.h"
#include "support/TableRows.h"
#include "support/WindowWatcher.h"
#include "ui/CIpAddressEdit.h"
#include "ui/CTarnwickDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// The binding windows on a real host of two links: the server in a namespace with two
// interfaces, a device on each link, real sockets on ports 67 and 68. What the windows
// choose is checked by where the datagrams arrive.
namespace {

using Bytes = std::vector<std::uint8_t>;

class BindingWireTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        if (!NetnsPair::CanCreate(&whyNot))
            GTEST_SKIP() << whyNot;
        linkA = std::make_unique<NetnsPair>(NetnsEnd{"wsrv", "tws0", "10.77.0.1/24"},
                                            NetnsEnd{"wdevA", "twd0"});
        ASSERT_TRUE(linkA->ok()) << linkA->error();
        linkB = std::make_unique<NetnsPair>(linkA->host(), NetnsEnd{"", "tws1", "10.78.0.1/24"},
                                            NetnsEnd{"wdevB", "twd1"});
        ASSERT_TRUE(linkB->ok()) << linkB->error();
        server = &linkA->host();
        deviceA = &linkA->device();
        deviceB = &linkB->device();
        // The window thread lives in the server's namespace for the whole test, so that the
        // adapters it lists and the socket it opens are the server's.
        inServer = std::make_unique<NetnsScope>(*server);
        ASSERT_TRUE(inServer->ok());
        {
            NetnsScope in(*deviceA);
            portA = std::make_unique<PlainUdp>(68, "twd0");
        }
        {
            NetnsScope in(*deviceB);
            portB = std::make_unique<PlainUdp>(68, "twd1");
        }
        ASSERT_TRUE(portA->ok() && portB->ok());
        model = std::make_unique<CTarnwickModel>();
        window = std::make_unique<CTarnwickDlg>(*model, messages);
        ASSERT_TRUE(window->OnInitDialog());
        window->OnStartBootp();
    }
    void TearDown() override {
        window.reset();
        model.reset();
        inServer.reset();
    }

    // The next binding window picks the adapter with this interface name, then cancels.
    void chooseThenCancel(const QString& interfaceName) {
        const int position = model->adapters().AdapterPosition(interfaceName);
        ASSERT_GE(position, 0) << interfaceName.toStdString();
        whenWindowOpens([position](QWidget* w) {
            auto* box = w->findChild<QComboBox*>("interface");
            ASSERT_NE(box, nullptr);
            box->setCurrentIndex(position);
            emit box->activated(position);
            static_cast<QDialog*>(w)->reject();
        });
    }
    QString openedInterface;
    void noteInterfaceThenCancel() {
        whenWindowOpens([this](QWidget* w) {
            if (auto* box = w->findChild<QComboBox*>("interface"))
                openedInterface = box->currentText();
            static_cast<QDialog*>(w)->reject();
        });
    }

    // Waits for a datagram at the device; empty on time-out.
    static Bytes receive(PlainUdp& port, int timeoutMs) {
        std::uint8_t buffer[1500];
        const long n = port.ReceiveWithEvents(buffer, sizeof buffer, timeoutMs);
        return n < 0 ? Bytes() : Bytes(buffer, buffer + n);
    }
    static Bytes request(const Bytes& mac) {
        Bytes d(300, 0);
        d[0] = 1, d[1] = 1, d[2] = 6;
        std::copy(mac.begin(), mac.end(), d.begin() + 28);
        d[236] = 99, d[237] = 130, d[238] = 83, d[239] = 99, d[240] = 255;
        return d;
    }

    std::unique_ptr<NetnsPair> linkA, linkB; // both from the server's namespace
    const NetNamespace *server = nullptr, *deviceA = nullptr, *deviceB = nullptr;
    std::unique_ptr<NetnsScope> inServer;
    std::unique_ptr<PlainUdp> portA, portB;
    std::unique_ptr<CTarnwickModel> model;
    RecordingMessageSink messages;
    std::unique_ptr<CTarnwickDlg> window;
};

// Opening and cancelling a window keeps the interface chosen before, so the menu reset that
// follows leaves through the link the operator chose.
TEST_F(BindingWireTest, AnInterfaceChoiceOutlivesTheNextWindowAndCarriesTheReset) {
    chooseThenCancel("tws1");
    window->OnAddNewDevice();
    noteInterfaceThenCancel();
    window->OnAddNewDevice();
    EXPECT_TRUE(openedInterface.startsWith("tws1")) << openedInterface.toStdString();

    tablerows::Append(model->setupList(),
                      {"02-54-57-00-00-02", "10.78.0.20", "255.255.255.0", "0.0.0.0"},
                      "4046586826");
    model->setupList().SelectRow(0);
    window->OnResetSelected();
    const Bytes reset = receive(*portB, 3000);
    ASSERT_EQ(reset.size(), 300u) << "the reset did not reach the device on tws1";
    EXPECT_EQ(Bytes(reset.begin() + 28, reset.begin() + 34),
              Bytes({0x02, 0x54, 0x57, 0x00, 0x00, 0x02}));
    EXPECT_EQ(reset[242], 9);
    EXPECT_TRUE(receive(*portA, 300).empty()) << "nothing goes out on the other link";
}

// "Setup IP Address" opens with the interface the request came in on, whatever was chosen
// before, so the binding carries that link's mask and gateway and reaches the device.
TEST_F(BindingWireTest, AnAssignmentOpensWithTheRequestsInterface) {
    chooseThenCancel("tws0");
    window->OnAddNewDevice();
    const Bytes mac = {0x02, 0x54, 0x57, 0x00, 0x00, 0x02};
    const Bytes req = request(mac);
    ASSERT_TRUE(portB->SendTo("255.255.255.255", 67, req.data(), req.size()));
    for (int i = 0; i < 300 && model->requestHistory().count() == 0; ++i)
        QTest::qWait(10);
    ASSERT_EQ(model->requestHistory().count(), 1);

    QString interface;
    whenWindowOpens([&](QWidget* w) {
        if (auto* box = w->findChild<QComboBox*>("interface"))
            interface = box->currentText();
        auto* ip = w->findChild<QWidget*>("ipAddress");
        ASSERT_NE(ip, nullptr);
        static_cast<CIpAddressEdit*>(ip)->setText("10.78.0.20");
        auto* dialog = static_cast<QDialog*>(w);
        dialog->accept();
        if (dialog->isVisible()) // held open by a question: this test fails
            dialog->reject();
    });
    auto* history = window->findChild<QTableView*>("requestHistoryList");
    // The list takes new rows in once per frame.
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->model()->rowCount() == 1; }));
    window->OnRequestDblClk(history->model()->index(0, 2));
    EXPECT_TRUE(interface.startsWith("tws1")) << interface.toStdString();

    const Bytes reply = receive(*portB, 3000);
    ASSERT_EQ(reply.size(), 300u) << "the assigned reply did not reach the device on tws1";
    EXPECT_EQ(Bytes(reply.begin() + 16, reply.begin() + 20), Bytes({10, 78, 0, 20}));
    EXPECT_EQ(Bytes(reply.begin() + 20, reply.begin() + 24), Bytes({10, 78, 0, 1}))
        << "the server address of the request's link";
    ASSERT_EQ(model->setupList().count(), 1);
    EXPECT_EQ(model->setupList().text(0, CSetupListModel::ColMask), "255.255.255.0");
}

} // namespace
