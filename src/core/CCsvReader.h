#pragma once

#include <QByteArrayView>
#include <QStringList>

// A strict reader of comma-separated records (RFC 4180) from UTF-8 bytes: quoted fields may
// hold commas, doubled quotes and line breaks; lines end in CRLF, LF or a lone CR; a byte
// order mark at the start is skipped. Blank lines and lines that start with "#" are passed
// over. A record that breaks the quoting rules, holds a NUL byte or runs past the length
// bound is handed out with its problem named, so the caller can report it by line, and
// reading goes on at the next line.
class CCsvReader {
public:
    // Far more than any binding needs; bounds the work a runaway quote or a line of binary
    // junk can cause.
    static constexpr qsizetype kMaxRecordBytes = 4096;

    enum class Problem { None, TooLong, BadQuoting, Binary };

    struct Record {
        int m_nLine = 0; // the line the record starts on, from 1
        QStringList m_fields;
        Problem m_problem = Problem::None;
    };

    // data must outlive the reader.
    explicit CCsvReader(QByteArrayView data);

    // The next record; false when the data is used up.
    bool Next(Record& record);

private:
    bool AtLineEnd() const;
    void SkipLineEnd();
    void SkipRestOfLine();
    Problem ReadField(QString& field, qsizetype recordStart);

    QByteArrayView m_data;
    qsizetype m_nPos = 0;
    int m_nLine = 1;
};
