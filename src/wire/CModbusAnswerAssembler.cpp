#include "CModbusAnswerAssembler.h"

#include "common/Bytes.h"

#include <algorithm>

bool CModbusAnswerAssembler::Append(const std::uint8_t* data, std::size_t size) {
    bool completed = false;
    ByteReader in(data, size);
    while (!in.atEnd()) {
        // No more than the pending buffer holds: a frame is never longer, so every pass
        // either completes a frame or throws the bytes away, and room is made again.
        const auto chunk = in.take(std::min(in.remaining(), sizeof m_pending - m_nPending));
        ByteWriter(m_pending).at(m_nPending).bytes(chunk);
        m_nPending += chunk.size();
        ByteReader pending(m_pending, m_nPending);
        for (;;) {
            const std::span<const std::uint8_t> next = ByteReader(pending).rest();
            const int length = modbus::FrameLength(next.data(), next.size());
            if (length < 0) {
                pending = ByteReader(); // not Modbus TCP: nothing in this stream can be trusted now
                break;
            }
            if (length == 0 || next.size() < std::size_t(length))
                break;
            ByteWriter(m_answer).bytes(pending.take(std::size_t(length)));
            m_nAnswer = length;
            completed = true;
        }
        // What is left of an unfinished frame moves to the front, to be completed later.
        const std::span<const std::uint8_t> rest = pending.rest();
        if (rest.data() != m_pending)
            std::copy(rest.begin(), rest.end(), m_pending);
        m_nPending = rest.size();
    }
    return completed;
}
