#include "CCsvReader.h"

#include <algorithm>
#include <array>

namespace {
constexpr char kBom[] = "\xEF\xBB\xBF";

// The bytes that end an unquoted field (a comma, a line end) or break it (a quote, a NUL).
constexpr std::array<bool, 256> kEndsUnquotedField = [] {
    std::array<bool, 256> ends{};
    for (const unsigned char c : {',', '\n', '\r', '"', '\0'})
        ends[c] = true;
    return ends;
}();
} // namespace

CCsvReader::CCsvReader(QByteArrayView data) : m_data(data) {
    if (m_data.startsWith(QByteArrayView(kBom, 3)))
        m_nPos = 3;
}

bool CCsvReader::AtLineEnd() const {
    return m_nPos < m_data.size() && (m_data[m_nPos] == '\n' || m_data[m_nPos] == '\r');
}

void CCsvReader::SkipLineEnd() {
    if (m_nPos >= m_data.size())
        return;
    if (m_data[m_nPos] == '\r' && m_nPos + 1 < m_data.size() && m_data[m_nPos + 1] == '\n')
        ++m_nPos;
    ++m_nPos;
    ++m_nLine;
}

void CCsvReader::SkipRestOfLine() {
    while (m_nPos < m_data.size() && !AtLineEnd())
        ++m_nPos;
    SkipLineEnd();
}

CCsvReader::Problem CCsvReader::ReadField(QString& field, qsizetype recordStart) {
    // The byte at m_nPos would be one past the bound.
    auto tooLong = [&] { return m_nPos - recordStart >= kMaxRecordBytes; };
    if (m_nPos < m_data.size() && m_data[m_nPos] == '"') {
        QByteArray bytes;
        ++m_nPos;
        for (;;) {
            if (m_nPos >= m_data.size())
                return Problem::BadQuoting; // the quote never closes
            if (tooLong())
                return Problem::TooLong;
            const char c = m_data[m_nPos++];
            if (c == '"') {
                if (m_nPos < m_data.size() && m_data[m_nPos] == '"') {
                    bytes += '"';
                    ++m_nPos;
                    continue;
                }
                break;
            }
            if (c == '\0')
                return Problem::Binary;
            if (c == '\n')
                ++m_nLine;
            bytes += c;
        }
        if (m_nPos < m_data.size() && m_data[m_nPos] != ',' && !AtLineEnd())
            return Problem::BadQuoting; // text after the closing quote
        field = QString::fromUtf8(bytes);
        return Problem::None;
    }
    // An unquoted field is the bytes as they stand, up to the first byte that ends or breaks
    // it; found with one look-up per byte and taken in one piece.
    const qsizetype fieldStart = m_nPos;
    const qsizetype limit = std::min(m_data.size(), recordStart + kMaxRecordBytes);
    const char* const bytes = m_data.data();
    while (m_nPos < limit && !kEndsUnquotedField[static_cast<unsigned char>(bytes[m_nPos])])
        ++m_nPos;
    if (m_nPos < m_data.size() && m_data[m_nPos] != ',' && !AtLineEnd()) {
        if (m_nPos == recordStart + kMaxRecordBytes)
            return Problem::TooLong;
        return m_data[m_nPos] == '"' ? Problem::BadQuoting : Problem::Binary;
    }
    field = QString::fromUtf8(m_data.sliced(fieldStart, m_nPos - fieldStart));
    return Problem::None;
}

bool CCsvReader::Next(Record& record) {
    // Pass over blank and comment lines.
    while (m_nPos < m_data.size()) {
        if (AtLineEnd())
            SkipLineEnd();
        else if (m_data[m_nPos] == '#')
            SkipRestOfLine();
        else
            break;
    }
    if (m_nPos >= m_data.size())
        return false;

    record.m_nLine = m_nLine;
    record.m_fields.clear();
    record.m_problem = Problem::None;
    const qsizetype start = m_nPos;
    auto broken = [&](Problem problem) {
        record.m_problem = problem;
        record.m_fields.clear();
        SkipRestOfLine();
        return true;
    };
    for (;;) {
        QString field;
        if (const Problem problem = ReadField(field, start); problem != Problem::None)
            return broken(problem);
        record.m_fields << field;
        if (m_nPos < m_data.size() && m_data[m_nPos] == ',') {
            if (m_nPos - start >= kMaxRecordBytes)
                return broken(Problem::TooLong); // the comma itself is past the bound
            ++m_nPos;
            continue;
        }
        SkipLineEnd();
        return true;
    }
}
