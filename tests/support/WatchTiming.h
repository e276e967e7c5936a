#pragma once

#include "core/CBindingWatch.h"

// The binding watch's times shortened for tests, looking at the given ports: a first look
// 200 ms after a reply, every 200 ms after that, giving up after 1.5 s.
inline CBindingWatch::Timing ShortWatchTiming(quint16 eipPort, quint16 modbusPort,
                                              quint16 eipTcpPort = eip::kTcpPort) {
    CBindingWatch::Timing t;
    t.m_nFirstLookMs = 200;
    t.m_nLookEveryMs = 200;
    t.m_nGiveUpMs = 1500;
    t.m_nLookMs = 300;
    t.m_nEipPort = eipPort;
    t.m_nModbusPort = modbusPort;
    t.m_nEipTcpPort = eipTcpPort;
    t.m_nLinkReadMs = 500;
    return t;
}
