#pragma once

#include "net/CDeviceDiscovery.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

// tarnwick --discover: finds devices for a few seconds and prints one CSV line each, with a
// header, on standard output. Needs no display, no privilege and no server port.
namespace discovercommand {

inline constexpr char kHeader[] =
    "ip,protocol,product_name,vendor_id,device_type,product_code,revision,serial_number,"
    "status,state,mac,off_link";

// One device as a CSV line (without the line end); text from the device is escaped for a
// terminal and quoted as a spreadsheet needs (CTableExport::SpreadsheetField). off_link is
// "yes" for a device whose address lies outside the host's networks.
QByteArray Line(const DiscoveredDevice& device);

// Reads the values of --seconds (0.1 to 60) and --range; false with the reason when one is
// not valid.
bool ReadOptions(const QString& seconds, bool secondsGiven, const QString& range,
                 CDeviceDiscovery::Options& options, QString* why);

// Runs the discovery on the running application's event loop and prints; the exit status.
int Run(const CDeviceDiscovery::Options& options, std::FILE* out, std::FILE* err);

} // namespace discovercommand
