#pragma once

#include "common/ByteOrder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

// The one way the wire formats read and write bytes. Every read and every write checks the
// room that is left first; one that does not fit does nothing, gives zero, and marks the
// reader or writer as failed for good. A codec reads or writes all of its fields and asks
// ok() once at the end, so no field can be taken from beyond the end of the bytes.

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const std::uint8_t* data, std::size_t size)
        : m_data(data), m_size(data ? size : 0) {}
    explicit ByteReader(std::span<const std::uint8_t> bytes)
        : ByteReader(bytes.data(), bytes.size()) {}

    bool ok() const { return m_bOk; }
    std::size_t size() const { return m_size; }
    std::size_t position() const { return m_nAt; }
    std::size_t remaining() const { return m_size - m_nAt; }
    bool atEnd() const { return m_nAt == m_size; }
    // Whether n more bytes are there, without using them or failing.
    bool has(std::size_t n) const { return remaining() >= n; }

    std::uint8_t u8() { return fits(1) ? m_data[m_nAt++] : 0; }
    std::uint16_t be16() { return fits(2) ? byteorder::readBe16(advance(2)) : 0; }
    std::uint16_t le16() { return fits(2) ? byteorder::readLe16(advance(2)) : 0; }
    std::uint32_t be32() { return fits(4) ? byteorder::readBe32(advance(4)) : 0; }
    std::uint32_t le32() { return fits(4) ? byteorder::readLe32(advance(4)) : 0; }
    // The byte at the reading position, without taking it; 0 (and no failure) at the end.
    std::uint8_t peek() const { return has(1) ? m_data[m_nAt] : 0; }

    void skip(std::size_t n) {
        if (fits(n))
            m_nAt += n;
    }
    // The next n bytes; empty when fewer are left.
    std::span<const std::uint8_t> take(std::size_t n) {
        if (!fits(n))
            return {};
        return {advance(n), n};
    }
    // Everything from the reading position to the end.
    std::span<const std::uint8_t> rest() { return take(remaining()); }
    // Copies the next out.size() bytes; out is zero-filled when fewer are left.
    void copyTo(std::span<std::uint8_t> out) {
        const auto in = take(out.size());
        if (in.size() == out.size())
            std::copy(in.begin(), in.end(), out.begin());
        else
            std::fill(out.begin(), out.end(), std::uint8_t(0));
    }
    std::vector<std::uint8_t> takeVector(std::size_t n) {
        const auto in = take(n);
        return {in.begin(), in.end()};
    }
    // A reader of the next n bytes alone, which are taken from this one.
    ByteReader sub(std::size_t n) {
        const auto in = take(n);
        return ok() ? ByteReader(in.data(), in.size()) : failed();
    }
    // Starts reading at an absolute offset: for records whose fields sit at fixed places.
    ByteReader& at(std::size_t offset) {
        if (offset > m_size)
            m_bOk = false;
        else
            m_nAt = offset;
        return *this;
    }

private:
    static ByteReader failed() {
        ByteReader r;
        r.m_bOk = false;
        return r;
    }
    bool fits(std::size_t n) {
        if (m_bOk && remaining() >= n)
            return true;
        m_bOk = false;
        return false;
    }
    const std::uint8_t* advance(std::size_t n) {
        const std::uint8_t* p = m_data + m_nAt;
        m_nAt += n;
        return p;
    }

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_nAt = 0;
    bool m_bOk = true;
};

// Writes into a buffer of a known size, or appends to a vector that grows as needed.
class ByteWriter {
public:
    ByteWriter(std::uint8_t* data, std::size_t size) : m_data(data), m_size(data ? size : 0) {}
    explicit ByteWriter(std::span<std::uint8_t> bytes) : ByteWriter(bytes.data(), bytes.size()) {}
    // Appends after what out already holds.
    explicit ByteWriter(std::vector<std::uint8_t>& out) : m_vector(&out), m_nAt(out.size()) {}

    bool ok() const { return m_bOk; }
    // Where the next byte goes; for a vector, counted from its start.
    std::size_t position() const { return m_nAt; }

    ByteWriter& u8(std::uint8_t v) {
        if (std::uint8_t* p = room(1))
            *p = v;
        return *this;
    }
    ByteWriter& be16(std::uint16_t v) { return put<2>(byteorder::writeBe16, v); }
    ByteWriter& le16(std::uint16_t v) { return put<2>(byteorder::writeLe16, v); }
    ByteWriter& be32(std::uint32_t v) { return put<4>(byteorder::writeBe32, v); }
    ByteWriter& le32(std::uint32_t v) { return put<4>(byteorder::writeLe32, v); }
    ByteWriter& bytes(std::span<const std::uint8_t> in) {
        if (std::uint8_t* p = room(in.size()); p && !in.empty())
            std::memcpy(p, in.data(), in.size());
        return *this;
    }
    ByteWriter& bytes(const std::uint8_t* in, std::size_t n) {
        return in ? bytes(std::span<const std::uint8_t>(in, n)) : zeros(n);
    }
    ByteWriter& zeros(std::size_t n) {
        if (std::uint8_t* p = room(n); p && n > 0)
            std::memset(p, 0, n);
        return *this;
    }
    // Moves to an absolute offset of a fixed buffer, for records whose fields sit at fixed
    // places. The bytes passed over keep what they held.
    ByteWriter& at(std::size_t offset) {
        if (m_vector) {
            if (offset > m_vector->size())
                m_vector->resize(offset, 0);
        } else if (offset > m_size) {
            m_bOk = false;
            return *this;
        }
        m_nAt = offset;
        return *this;
    }
    // Overwrites a 16-bit little-endian field written earlier, such as a length that is
    // known only once what it counts has been written.
    ByteWriter& patchLe16(std::size_t offset, std::uint16_t v) {
        std::uint8_t* base = m_vector ? m_vector->data() : m_data;
        const std::size_t size = m_vector ? m_vector->size() : m_size;
        if (!m_bOk || offset > size || size - offset < 2)
            m_bOk = false;
        else
            byteorder::writeLe16(base + offset, v);
        return *this;
    }

private:
    template <std::size_t N, typename Value>
    ByteWriter& put(void (*write)(std::uint8_t*, Value), Value v) {
        if (std::uint8_t* p = room(N))
            write(p, v);
        return *this;
    }
    std::uint8_t* room(std::size_t n) {
        if (!m_bOk)
            return nullptr;
        if (m_vector) {
            if (m_vector->size() < m_nAt + n)
                m_vector->resize(m_nAt + n, 0);
            std::uint8_t* p = m_vector->data() + m_nAt;
            m_nAt += n;
            return p;
        }
        if (m_size - m_nAt < n) {
            m_bOk = false;
            return nullptr;
        }
        std::uint8_t* p = m_data + m_nAt;
        m_nAt += n;
        return p;
    }

    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::vector<std::uint8_t>* m_vector = nullptr;
    std::size_t m_nAt = 0;
    bool m_bOk = true;
};
