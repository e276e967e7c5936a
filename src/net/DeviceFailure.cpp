/*
 * Builds the value that says why an operation on a device failed, then reads it back as a coarse
 * cause or as text. Each factory sets the kind and the fields that kind uses, leaving the rest at
 * their defaults. Why, Text and Refusal look at the kind before they read any field, so a field
 * left at its default is not mistaken for something the device said. A new kind needs a case in
 * both Why and Text.
 */
#include "DeviceFailure.h"

#include "wire/CipMessage.h"
#include "wire/EipConstants.h"
#include "wire/ModbusExceptions.h"

namespace {

// Pads with zeros to at least the given number of digits and never cuts: 14 with two digits gives
// "0E", while 0x12345 with four digits keeps all five.
QString hex(unsigned value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// A failure of this kind, with the reason's detail when it has one.
DeviceFailure failureOf(DeviceFailure::Kind kind, const QString& detail = {}) {
    DeviceFailure f;
    f.kind = kind;
    f.detail = detail;
    return f;
}

} // namespace

DeviceFailure DeviceFailure::NotSent(const QString& why) {
    return failureOf(Kind::NotSent, why);
}

DeviceFailure DeviceFailure::NotAnAddress() {
    return NotSent(QStringLiteral("not an IPv4 address"));
}

DeviceFailure DeviceFailure::Refused() {
    return failureOf(Kind::ConnectionRefused);
}

DeviceFailure DeviceFailure::Closed() {
    return failureOf(Kind::ConnectionClosed);
}

DeviceFailure DeviceFailure::Network(const QString& why) {
    return failureOf(Kind::NetworkError, why);
}

DeviceFailure DeviceFailure::FromSocketError(QAbstractSocket::SocketError error,
                                             const QString& text) {
    // Only the two errors with a kind of their own are told apart. Their text is dropped because
    // Text words them itself; for any other error the text is the only description left, so it is
    // kept.
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return Refused();
    case QAbstractSocket::RemoteHostClosedError:
        return Closed();
    default:
        return Network(text);
    }
}

DeviceFailure DeviceFailure::NoAnswer(int boundMs, bool connected) {
    DeviceFailure f;
    f.kind = Kind::NoAnswer;
    // Why and Text both depend on this pair: 500 with connected gives Silent and "no answer within
    // 500 ms", 500 without it gives Unreachable and "no connection within 500 ms".
    f.boundMs = boundMs;
    f.connected = connected;
    return f;
}

DeviceFailure DeviceFailure::Session(std::uint32_t encapStatus) {
    DeviceFailure f;
    f.kind = Kind::SessionRefused;
    f.encapStatus = encapStatus;
    return f;
}

DeviceFailure DeviceFailure::Cancelled() {
    return failureOf(Kind::Cancelled);
}

DeviceFailure::Cause DeviceFailure::Why() const {
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added.
    switch (kind) {
    case Kind::None:
        return Cause::None;
    case Kind::ConnectionRefused:
    case Kind::NetworkError:
        return Cause::Unreachable;
    case Kind::ConnectionClosed:
        // Accepted and then closed or reset before any answer: what a device at its
        // connection limit does with one connection more.
        return Cause::Busy;
    case Kind::NoAnswer:
        return connected ? Cause::Silent : Cause::Unreachable;
    case Kind::CipRefused:
        // Only the general status decides; the extended status words do not change the cause.
        return general == eip::kCipResourceUnavailable ? Cause::Busy : Cause::Other;
    case Kind::ModbusException:
        // The codes a device gives when it is out of room for one more client or request.
        return exception == modbus::kExServerDeviceBusy ? Cause::Busy : Cause::Other;
    case Kind::SessionRefused:
        return encapStatus == eip::kEncapInsufficientMemory ? Cause::Busy : Cause::Other;
    case Kind::Cancelled:
        return Cause::Cancelled;
    case Kind::NotSent:
    case Kind::Malformed:
        return Cause::Other;
    }
    return Cause::Other;
}

DeviceFailure DeviceFailure::Malformed(const QString& why) {
    return failureOf(Kind::Malformed, why);
}

DeviceFailure DeviceFailure::Cip(std::uint8_t general, std::vector<std::uint16_t> additional) {
    DeviceFailure f;
    f.kind = Kind::CipRefused;
    f.general = general;
    // The list is taken by value and moved in, so a caller that passes a temporary pays for no
    // copy.
    f.additional = std::move(additional);
    return f;
}

DeviceFailure DeviceFailure::Modbus(std::uint8_t function, std::uint8_t exception) {
    DeviceFailure f;
    f.kind = Kind::ModbusException;
    f.function = function;
    f.exception = exception;
    return f;
}

QString DeviceFailure::Text() const {
    switch (kind) {
    case Kind::None:
        return QStringLiteral("no failure");
    case Kind::NotSent:
        return QStringLiteral("not sent: %1").arg(detail);
    case Kind::ConnectionRefused:
        return QStringLiteral("connection refused");
    case Kind::ConnectionClosed:
        return QStringLiteral("connection closed");
    case Kind::NetworkError:
        return QStringLiteral("network error: %1").arg(detail);
    case Kind::NoAnswer:
        // The bound is filled in after the wording is chosen, so both texts need exactly one place
        // marker.
        return (connected ? QStringLiteral("no answer within %1 ms")
                          : QStringLiteral("no connection within %1 ms"))
            .arg(boundMs);
    case Kind::SessionRefused:
        // Both markers are filled in one call. For any status but insufficient memory the second
        // becomes an empty string, so the text ends with the number.
        return QStringLiteral("the device refused the session: encapsulation status 0x%1%2")
            .arg(hex(encapStatus, 4), encapStatus == eip::kEncapInsufficientMemory
                                          ? QStringLiteral(" (insufficient memory)")
                                          : QString());
    case Kind::Cancelled:
        return QStringLiteral("cancelled");
    case Kind::Malformed:
        return QStringLiteral("malformed answer: %1").arg(detail);
    case Kind::CipRefused:
    case Kind::ModbusException:
        return QStringLiteral("the device refused: ") + Refusal();
    }
    return QString();
}

QString DeviceFailure::Refusal() const {
    if (kind == Kind::ModbusException)
        return QStringLiteral("Modbus exception %1 (%2)")
            .arg(hex(exception, 2), modbus::ExceptionText(exception));
    // A refused session also ends here with an empty text; Text words that kind itself and does
    // not call this method.
    if (kind != Kind::CipRefused)
        return QString();
    QString text = QStringLiteral("general status 0x") + hex(general, 2);
    // CipStatusText names the codes it knows and falls back to the bare number.
    const QString name = CipStatusText(general);
    // Without this check a code that has no name would show its number twice, once from the line
    // above and once from the fallback.
    if (!name.startsWith(QStringLiteral("general status")))
        text += QStringLiteral(" (%1)").arg(name);
    if (!additional.empty()) {
        // The words follow one another after a single lead: 0x0107 and 0x0002 give ", extended
        // status 0x0107 0x0002".
        text += QStringLiteral(", extended status");
        for (std::uint16_t word : additional)
            text += QStringLiteral(" 0x") + hex(word, 4);
    }
    return text;
}
