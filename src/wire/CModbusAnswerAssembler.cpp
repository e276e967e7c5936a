#include "CModbusAnswerAssembler.h"

#include "common/Bytes.h"

#include <algorithm>

bool CModbusAnswerAssembler::Append(const std::uint8_t* data, std::size_t size) {
    bool any = false;
    for (std::size_t at = 0; at < size;) {
        bool completed = false;
        at += Take(data + at, size - at, completed);
        any = any || completed;
    }
    return any;
}

std::size_t CModbusAnswerAssembler::Take(const std::uint8_t* data, std::size_t size,
                                         bool& completed) {
    completed = false;
    ByteReader in(data, size);
    for (;;) {
        // The header first, then as many bytes as its length says: never more than a frame,
        // so the pending buffer always has room.
        int wanted = modbus::kMbapHeaderSize;
        if (m_nPending >= std::size_t(modbus::kMbapHeaderSize)) {
            wanted = modbus::FrameLength(m_pending, m_nPending);
            if (wanted < 0) {
                // Not Modbus TCP: nothing that came with it can be trusted either.
                m_nPending = 0;
                return size;
            }
            if (m_nPending == std::size_t(wanted)) {
                ByteWriter(m_answer).bytes(m_pending, m_nPending);
                m_nAnswer = wanted;
                m_nPending = 0;
                completed = true;
                return size - in.remaining();
            }
        }
        if (in.atEnd())
            return size;
        const auto chunk = in.take(std::min(in.remaining(), std::size_t(wanted) - m_nPending));
        ByteWriter(m_pending).at(m_nPending).bytes(chunk);
        m_nPending += chunk.size();
    }
}
