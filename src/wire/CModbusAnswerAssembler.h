#pragma once

#include "wire/ModbusFrames.h"

#include <cstddef>
#include <cstdint>

// Collects the bytes of a TCP stream into whole Modbus TCP frames: an answer split across
// segments waits for its remaining bytes, answers that arrive together are taken in order,
// and a header whose length no frame can have throws away what has been collected.
class CModbusAnswerAssembler {
public:
    // Takes bytes as they arrive. True when at least one frame was completed; answer()
    // then holds the last one.
    bool Append(const std::uint8_t* data, std::size_t size);
    void Reset() { m_nPending = 0; }

    const std::uint8_t* answer() const { return m_answer; }
    int answerSize() const { return m_nAnswer; }

private:
    std::uint8_t m_pending[modbus::kMaxFrameSize] = {};
    std::size_t m_nPending = 0;
    std::uint8_t m_answer[modbus::kMaxFrameSize] = {};
    int m_nAnswer = 0;
};
