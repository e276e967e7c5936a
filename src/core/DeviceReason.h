#pragma once

#include "net/DeviceFailure.h"

#include <QString>

// The texts that tell the operator why a device could not be reached or read.
namespace devicereason {

// "10.90.0.20: no answer within 500 ms"; empty when nothing failed.
QString Line(const QString& deviceIp, const DeviceFailure& why);

// "10.90.0.20 answered EtherNet/IP but is not a supported adapter", with who it said it is
// in brackets when who is not empty.
QString NotSupported(const QString& deviceIp, const QString& who = {});

// How a change written to a device ended, for the device window to show: empty when it was
// made, "The device refused the change: Modbus exception 02 (illegal data address)" when the
// device said no, "The device did not confirm the change: no answer within 50 ms" otherwise.
QString ChangeResult(const DeviceFailure& why);

enum class Protocol { EtherNetIp, ModbusTcp };

// The line after the reason: what the failure means for the operator and the setting that
// helps, by its label in the Settings window, e.g. "The device accepted the connection but did
// not answer in time: a longer \"EtherNet/IP answer bound (ms)\" in Settings gives it more
// time." Empty where there is nothing to add (a refused request, a malformed answer, a
// cancel).
QString Cause(const DeviceFailure& why, Protocol protocol);
// The line after NotSupported: the device answered, but it is not the maker's adapter.
QString NotMakerCause();

// A message with the reason as its second line, or the message alone without one.
QString WithReason(const QString& message, const QString& reason);
// The same with the cause (Cause, NotMakerCause) on the line after the reason; an empty
// reason or cause adds no line.
QString WithReason(const QString& message, const QString& reason, const QString& cause);

} // namespace devicereason
