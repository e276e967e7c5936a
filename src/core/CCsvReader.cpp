#include "CCsvReader.h"

namespace {
constexpr char kBom[] = "\xEF\xBB\xBF";
}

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
    // An unquoted field is the bytes as they stand: taken in one piece.
    const qsizetype fieldStart = m_nPos;
    while (m_nPos < m_data.size() && m_data[m_nPos] != ',' && !AtLineEnd()) {
        if (tooLong())
            return Problem::TooLong;
        const char c = m_data[m_nPos++];
        if (c == '"')
            return Problem::BadQuoting;
        if (c == '\0')
            return Problem::Binary;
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
