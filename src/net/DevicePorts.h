#pragma once

#include "common/Ports.h"

#include <QtGlobal>

// The TCP ports of the device protocols. The program always uses the standard ones; tests
// point them at a simulator on free ports.
struct DevicePorts {
    quint16 m_nModbus = ports::kModbusTcp;
    quint16 m_nEip = ports::kEtherNetIp;
};
