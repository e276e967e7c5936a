#pragma once

#include "common/MacAddress.h"
#include "wire/DeviceIdentity.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

class CMessageSink;
class QCheckBox;
class QDialog;
class QGridLayout;
class QLabel;
class QPushButton;
class QWidget;

// The layout both device windows share: the device's network address as the setup list
// holds it, what the device says about itself, its switches, and Close and Reboot Device.
namespace devicewindow {

// A read before a write that the operator cancelled: the write does not go out.
inline const QString kCancelledText = QStringLiteral("Cancelled: nothing was written.");

struct Parts {
    QPushButton* close = nullptr;
    QPushButton* reboot = nullptr;
    QLabel* mac = nullptr;
    QLabel* ip = nullptr;
    QLabel* mask = nullptr;
    QLabel* gateway = nullptr;
    QLabel* adapterName = nullptr;
    QLabel* revision = nullptr;
    QLabel* releaseDate = nullptr;
    QLabel* serial = nullptr;
    QWidget* adapterBox = nullptr;
    QGridLayout* firmware = nullptr;
    QCheckBox* lastSwitch = nullptr;
    // Under the buttons: how the last change ended, or what the window is waiting for.
    QLabel* result = nullptr;
    // Where progress goes while the window is not on screen yet (its first read): the opener's
    // status line, for example. Unset, such progress is only kept in the hidden line.
    std::function<void(const QString&)> progressElsewhere;
};

Parts Build(QDialog* dialog);
// Adds a switch under the firmware texts, in tab order after the ones before it.
QCheckBox* AddSwitch(Parts& parts, const QString& text, const char* name);
// Lays out the buttons and fixes the tab order: the switches, Close, Reboot Device.
void Finish(QDialog* dialog, Parts& parts);

// Shows the device's row of the setup list, and what the device said about itself: its
// product name, firmware revision and release date.
void ShowAddress(const Parts& parts, const QString& mac, const QString& ip, const QString& mask,
                 const QString& gateway);
void ShowIdentity(const Parts& parts, const DeviceIdentity& identity);
// Whom the window talks to, so two open windows can be told apart: the MAC and serial number
// it checks before each write, in the window, and with the product name after the window's
// own caption, an em dash, the address and the MAC in its title, e.g.
// "EtherNet/IP — 10.81.0.20 02-54-57-00-00-01 - 0x57000001 - 1734-AENT".
// What is not known is left out of the title and shown as not known in the window.
void ShowWho(QDialog* dialog, const Parts& parts, const QString& caption,
             const std::optional<MacAddress>& mac, const std::optional<std::uint32_t>& serial,
             const QString& product);

// Says in the window what the device is being asked, e.g. "Reading 3 of 7 from 10.90.0.20",
// and paints it at once: the window waits for the answer without returning to the event loop.
// Before the window shows, the text goes to the parts' progressElsewhere as well.
void ShowProgress(const Parts& parts, const QString& text);
// Says how a change ended; a change that was made clears the line.
void ShowResult(const Parts& parts, const QString& text);
// The device as the operator knows it: "02-54-57-00-00-01 (10.81.0.20)", or the address
// alone while the MAC is not known.
QString Who(const Parts& parts);
// What a switch's write did, for the result line: "BOOTP disabled in 02-54-... (10.81.0.20)".
QString Written(const Parts& parts, const QString& what, bool on);
// Asks before a reboot (No is the default); true when the operator agreed.
bool AskReboot(QDialog* dialog, const Parts& parts, CMessageSink& messages);
// After several changes in a row (Close): shows the first reason that is not empty, if any,
// and says whether there was one.
bool ShowFirstFailure(const Parts& parts, std::span<const QString> reasons);

// The wait cursor for as long as the window waits for a device, put back on every way out.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Whom a message from a device window belongs to: the window once the operator sees it;
// before that, the window that opened it, so the box does not float at the screen's corner.
QWidget* MessageOwner(QDialog* dialog);

} // namespace devicewindow
