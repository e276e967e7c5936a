#pragma once

#include <QString>

// The line that tells the operator why the server port could not be opened, and what to do.
namespace serverportreason {

// "Permission denied: run scripts/run, or sudo setcap cap_net_bind_service=+ep PROGRAM" when
// the program may not bind the port, "Address already in use: another DHCP or BOOTP server
// holds UDP port PORT" when something else holds it, the system's own text otherwise.
QString Line(int systemError, const QString& systemText, quint16 port, const QString& program);

} // namespace serverportreason
