#pragma once

#include <QAbstractSocket>
#include <QString>

#include <cstdint>
#include <vector>

// Why the last operation on a device failed. The clients keep answering with true or false;
// this says why, for logs and for the windows once they show it.
//
// A refusal (the device answered, and said no) is a value of its own, with the device's
// codes, so it is never mistaken for the transport failing to bring any answer at all.
struct DeviceFailure {
    enum class Kind {
        None,              // the operation succeeded, or none has run yet
        NotSent,           // nothing went out: no usable address, no connection
        ConnectionRefused, // nothing listens at the device's port
        ConnectionClosed,  // the device closed the connection before its answer was complete
        NetworkError,      // any other socket failure (unreachable, reset, ...)
        NoAnswer,          // nothing complete came within the bound
        Malformed,         // an answer came, but not one to this request, or not a readable one
        CipRefused,        // an EtherNet/IP device answered with a CIP error status
        ModbusException,   // a Modbus device answered with an exception
        SessionRefused,    // an EtherNet/IP device refused the session with an encapsulation status
        Cancelled,         // the operator cancelled the wait; nothing more was sent
    };

    // What the operator can make of a failure, whatever the protocol said it in.
    enum class Cause {
        None,
        Busy,        // reached, but out of resources or at its connection limit: try again later
        Silent,      // the connection was accepted and no answer came within the bound
        Unreachable, // no connection: refused, no route, or none within the bound
        Cancelled,
        Other, // a refusal of the request itself, a malformed answer, an address that is none
    };

    Kind kind = Kind::None;
    QString detail;                        // NotSent, NetworkError, Malformed: what exactly
    int boundMs = 0;                       // NoAnswer: the bound that ran out
    bool connected = false;                // NoAnswer: the device had accepted the connection
    std::uint32_t encapStatus = 0;         // SessionRefused: the encapsulation status
    std::uint8_t general = 0;              // CipRefused: the general status
    std::vector<std::uint16_t> additional; // CipRefused: the extended status words
    std::uint8_t function = 0;             // ModbusException: the answer's function code, 0x80 set
    std::uint8_t exception = 0;            // ModbusException: the exception code

    static DeviceFailure NotSent(const QString& why);
    // Nothing went out because the device's address text is not a dotted IPv4 address: a name
    // would start a lookup nobody asked for.
    static DeviceFailure NotAnAddress();
    static DeviceFailure Refused();
    static DeviceFailure Closed();
    static DeviceFailure Network(const QString& why);
    // connected: the device accepted the connection and then said nothing; otherwise the
    // connection itself did not come within the bound.
    static DeviceFailure NoAnswer(int boundMs, bool connected = true);
    static DeviceFailure Session(std::uint32_t encapStatus);
    static DeviceFailure Cancelled();
    static DeviceFailure Malformed(const QString& why);
    static DeviceFailure Cip(std::uint8_t general, std::vector<std::uint16_t> additional = {});
    static DeviceFailure Modbus(std::uint8_t function, std::uint8_t exception);
    // What a socket's error says of the connection: refused, closed, or another failure
    // described by text.
    static DeviceFailure FromSocketError(QAbstractSocket::SocketError error, const QString& text);

    bool Failed() const { return kind != Kind::None; }
    // The device answered and said no; everything else is the way there failing.
    bool DeviceRefused() const { return kind == Kind::CipRefused || kind == Kind::ModbusException; }
    Cause Why() const;

    // "no answer within 500 ms", "no connection within 500 ms", "connection refused",
    // "the device refused: general status 0x0E (attribute not settable)",
    // "the device refused: Modbus exception 02 (illegal data address)".
    QString Text() const;
    // What the device said when it refused, without the "the device refused: " lead:
    // "Modbus exception 02 (illegal data address)"; empty for any other kind.
    QString Refusal() const;
};
