#pragma once

#include <QString>

class QWidget;

// Where the program's message boxes go. The windows raise every message through this, so
// tests record the exact texts instead of clicking, and a program without a screen can
// print them.
class CMessageSink {
public:
    virtual ~CMessageSink() = default;
    // A warning with an OK button; returns when it has been closed. owner may be null.
    virtual void Warning(QWidget* owner, const QString& caption, const QString& text) = 0;
    // A question with Yes and No buttons (No is the default); true when Yes was chosen.
    virtual bool Question(QWidget* owner, const QString& caption, const QString& text) = 0;
    // A report with a scrollable details area under its text (none when details is empty);
    // the warning icon when warning is set, the information icon otherwise.
    virtual void Report(QWidget* owner, const QString& caption, const QString& text,
                        const QString& details, bool warning) = 0;
};

namespace messages {
// Every message except the double-start one carries the program's name as caption.
inline const QString kCaption = QStringLiteral("Tarnwick");
inline const QString kWindowCaption = QStringLiteral("Orvantic Bootp Server");
inline const QString kDoubleExecution = QStringLiteral("Double Execution is not allowed.");
inline const QString kSocketFailure =
    QStringLiteral("Unable to create Bootp server socket\r\nBootp server software can not "
                   "continue.\r\nCheck your system or network setting");
} // namespace messages

namespace messages {
inline const QString kMacIsFalse = QStringLiteral("MAC address is false");
inline const QString kSetNewIp = QStringLiteral("Set new ip address");
inline const QString kSetUpNewIp = QStringLiteral("Please set up new IP address");
inline const QString kIpExists =
    QStringLiteral("Already exist same IP address\r\nPlease set other IP address.");
inline const QString kMacExists =
    QStringLiteral("Already exist same MAC address\r\nPlease select other MAC address.");
// The table stops at a size whose kept file always reads back.
inline const QString kTableFull = QStringLiteral("The device table is full: it holds %1 "
                                                 "bindings, the most it keeps.\r\nDelete "
                                                 "bindings that are no longer needed first.");
} // namespace messages

namespace messages {
inline const QString kCannotReadDevice = QStringLiteral("Cannot read device information");
inline const QString kCannotConnect = QStringLiteral("Cannot connect to device.");
inline const QString kCannotSaveSettings =
    QStringLiteral("Cannot save the settings.\r\nThey hold until the program ends.");
} // namespace messages
