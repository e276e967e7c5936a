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

// A message with the reason as its second line, or the message alone without one.
QString WithReason(const QString& message, const QString& reason);

} // namespace devicereason
