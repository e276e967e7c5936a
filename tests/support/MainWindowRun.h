#pragma once

#include "core/CTarnwickModel.h"
#include "core/DeviceSettings.h"
#include "support/FakeHostNetwork.h"
#include "support/RecordingMessageSink.h"
#include "ui/CQtMessageSink.h"
#include "ui/CTarnwickDlg.h"

#include <QString>
#include <QTest>

#include <vector>

// One run of the program's main window, with a model of its own on a prepared host and the
// settings file the test names: a second run on the same file starts as the program would
// after a restart. Its message boxes are recorded, or shown as the program shows them.
struct MainWindowRun {
    enum class Boxes { Recorded, Shown };

    static std::vector<AdapterInfo> TwoAdapters() {
        return {FakeHostNetwork::adapter("eth0", 2, "192.168.0.2", "255.255.255.0", "192.168.0.1"),
                FakeHostNetwork::adapter("eth1", 3, "10.0.0.2", "255.0.0.0", "10.0.0.1")};
    }

    explicit MainWindowRun(const QString& iniPath,
                           std::vector<AdapterInfo> adapters = TwoAdapters(),
                           Boxes boxes = Boxes::Recorded)
        : file(iniPath), boxes(boxes) {
        host.adapters = std::move(adapters);
    }

    // As main starts it: the kept settings first, then the window's initialisation; shown.
    bool Open() {
        window.UseDeviceSettings(file);
        if (!window.OnInitDialog())
            return false;
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    template <class T> T* Find(const char* name) {
        return window.findChild<T*>(QLatin1String(name));
    }

    DeviceSettingsFile file;
    FakeHostNetwork host;
    CTarnwickModel model{&host};
    RecordingMessageSink messages;
    CQtMessageSink shownMessages;
    Boxes boxes;
    CTarnwickDlg window{
        model, boxes == Boxes::Shown ? static_cast<CMessageSink&>(shownMessages) : messages,
        UdpEndpoints::Loopback()};
};
