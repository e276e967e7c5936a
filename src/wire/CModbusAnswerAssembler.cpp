#include "CModbusAnswerAssembler.h"

#include <algorithm>
#include <cstring>

bool CModbusAnswerAssembler::Append(const std::uint8_t* data, std::size_t size) {
    bool completed = false;
    while (size > 0) {
        const std::size_t room = sizeof m_pending - std::size_t(m_nPending);
        const std::size_t take = std::min(size, room);
        std::memcpy(m_pending + m_nPending, data, take);
        m_nPending += int(take);
        data += take;
        size -= take;
        for (;;) {
            const int length = modbus::FrameLength(m_pending, std::size_t(m_nPending));
            if (length < 0) {
                m_nPending = 0; // not Modbus TCP: nothing in this stream can be trusted now
                break;
            }
            if (length == 0 || m_nPending < length)
                break;
            std::memcpy(m_answer, m_pending, std::size_t(length));
            m_nAnswer = length;
            completed = true;
            m_nPending -= length;
            std::memmove(m_pending, m_pending + length, std::size_t(m_nPending));
        }
    }
    return completed;
}
