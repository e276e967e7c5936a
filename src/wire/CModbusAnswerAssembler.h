#pragma once

#include "wire/ModbusFrames.h"

#include <cstddef>
#include <cstdint>

// Collects the bytes of a TCP stream into whole Modbus TCP frames: an answer split across
// segments waits for its remaining bytes, answers that arrive together are taken in order,
// and a header whose length no frame can have throws away what has been collected and the
// rest of the bytes given with it.
class CModbusAnswerAssembler {
public:
    // Takes bytes as they arrive. True when at least one frame was completed; answer()
    // then holds the last one.
    bool Append(const std::uint8_t* data, std::size_t size);
    // Takes bytes up to the end of the next frame, so that each frame can be looked at as it
    // is completed: gives how many bytes it took (all of them unless a frame was completed
    // first), and sets completed when one was; answer() then holds it.
    std::size_t Take(const std::uint8_t* data, std::size_t size, bool& completed);
    void Reset() { m_nPending = 0; }

    const std::uint8_t* answer() const { return m_answer; }
    int answerSize() const { return m_nAnswer; }

private:
    std::uint8_t m_pending[modbus::kMaxFrameSize] = {};
    std::size_t m_nPending = 0;
    std::uint8_t m_answer[modbus::kMaxFrameSize] = {};
    int m_nAnswer = 0;
};
