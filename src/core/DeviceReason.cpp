/*
 * Turns failures reported by the device clients into sentences an operator can act on. Nothing
 * here keeps state or talks to a device: a DeviceFailure or plain strings go in and a QString
 * comes out. An empty reason or cause means there is nothing to add, and WithReason relies on that
 * to leave the line out. Cause takes its setting labels from DeviceSettings::Fields(), so a
 * relabelled setting is renamed in these texts too.
 */
#include "DeviceReason.h"

#include "core/DeviceSettings.h"

#include <cstring>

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
    // A refusal is a definite no from the device. After any other failure the outcome is open,
    // since the write may have arrived and only its answer been lost.
    if (why.DeviceRefused())
        return QStringLiteral("The device refused the change: ") + why.Refusal();
    return QStringLiteral("The device did not confirm the change: ") + why.Text();
}

namespace {

// The setting's label as the Settings window shows it, in quotes.
QString settingLabel(const char* name) {
    for (const DeviceSettings::Field& f : DeviceSettings::Fields())
        if (std::strcmp(f.name, name) == 0)
            return QLatin1Char('"') + QString::fromLatin1(f.label) + QLatin1Char('"');
    // A name missing from the table comes out raw and unquoted instead of failing.
    return QString::fromLatin1(name);
}

QString waitLabel(Protocol protocol) {
    // Both strings must match the name column of DeviceSettings::Fields() exactly, or the operator
    // sees the raw name.
    return settingLabel(protocol == Protocol::EtherNetIp ? "eipAnswerBound" : "modbusAnswerWait");
}

} // namespace

QString Cause(const DeviceFailure& why, Protocol protocol) {
    switch (why.Why()) {
    case DeviceFailure::Cause::Busy:
        return QStringLiteral("The device is busy: out of resources or at its connection limit. "
                              "Try again once other programs have closed their connections to "
                              "it; a longer %1 in Settings lets it answer later.")
            .arg(waitLabel(protocol));
    case DeviceFailure::Cause::Silent:
        return QStringLiteral("The device accepted the connection but did not answer in time: "
                              "a longer %1 in Settings gives it more time.")
            .arg(waitLabel(protocol));
    case DeviceFailure::Cause::Unreachable:
        return QStringLiteral("No connection to the device: check its address, its cable and "
                              "the interface; over a slow link a longer %1 in Settings helps.")
            .arg(waitLabel(protocol));
    case DeviceFailure::Cause::None:
    case DeviceFailure::Cause::Cancelled:
    case DeviceFailure::Cause::Other:
        break;
    }
    return {};
}

QString NotMakerCause() {
    return QStringLiteral("The device answered, but it is not one of this maker's adapters: this "
                          "program does not configure it.");
}

QString WithReason(const QString& message, const QString& reason) {
    if (reason.isEmpty())
        return message;
    return message + QStringLiteral("\r\n") + reason;
}

QString WithReason(const QString& message, const QString& reason, const QString& cause) {
    // The inner call's result serves as the message, so with an empty reason the cause moves up:
    // "M", "" and "C" give M and C on two lines.
    return WithReason(WithReason(message, reason), cause);
}

} // namespace devicereason
