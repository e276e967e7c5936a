// Feeds arbitrary bytes, cut into arbitrary segments, through the Modbus answer assembler
// and every decoding the client applies to an answer.
#include "wire/CModbusAnswerAssembler.h"
#include "wire/ModbusFrames.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte sets the segment length, as TCP would cut the stream.
    const std::size_t segment = std::size_t(data[0] % 64) + 1;
    ++data;
    --size;
    CModbusAnswerAssembler answers;
    while (size > 0) {
        const std::size_t n = size < segment ? size : segment;
        if (answers.Append(data, n)) {
            const std::uint8_t* a = answers.answer();
            const int length = answers.answerSize();
            if (length < 8 || length > modbus::kMaxFrameSize)
                __builtin_trap(); // a completed frame always has a function code
            std::uint16_t regs[20];
            for (int i = 0; i < 20; ++i)
                regs[i] = modbus::AnswerRegister(a, length, i);
            (void)modbus::RevisionOf(regs[0]);
            (void)modbus::ReleaseDateText(regs[0], regs[1]);
            (void)modbus::AdapterNameFromAnswer(a, length);
        }
        data += n;
        size -= n;
    }
    return 0;
}
