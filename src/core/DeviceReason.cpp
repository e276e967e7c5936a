#include "DeviceReason.h"

namespace devicereason {

QString Line(const QString& deviceIp, const DeviceFailure& why) {
    if (!why.Failed())
        return {};
    return deviceIp + QStringLiteral(": ") + why.Text();
}

QString NotSupported(const QString& deviceIp, const QString& who) {
    QString text =
        deviceIp + QStringLiteral(" answered EtherNet/IP but is not a supported adapter");
    if (!who.isEmpty())
        text += QStringLiteral(" (") + who + QLatin1Char(')');
    return text;
}

QString ChangeResult(const DeviceFailure& why) {
    if (!why.Failed())
        return {};
    if (why.DeviceRefused())
        return QStringLiteral("The device refused the change: ") + why.Refusal();
    return QStringLiteral("The device did not confirm the change: ") + why.Text();
}

QString WithReason(const QString& message, const QString& reason) {
    if (reason.isEmpty())
        return message;
    return message + QStringLiteral("\r\n") + reason;
}

} // namespace devicereason
