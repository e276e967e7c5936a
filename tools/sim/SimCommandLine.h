#pragma once

#include "SimConfig.h"

#include <QStringList>

enum class SimCommandLineResult { Run, Help, Error };

// Reads tarnwick-sim's command line into config. On Help, text holds the help; on Error, the
// reason. Every value is checked here so that the simulator never starts half-configured.
SimCommandLineResult ParseSimCommandLine(const QStringList& arguments, SimConfig& config,
                                         QString* text);

// Interface names as the kernel allows them: 1 to 15 characters, no slash, no white space,
// and not starting with '-', so that a name can never be read as an option of ip.
bool IsValidInterfaceName(const QString& name);
