#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

class NetNamespace;

// A capture by Wireshark's tshark on the loopback interface of a test's namespace, and the
// dissectors' reading of it: a decoder we did not write judges our bytes.
class TsharkCapture {
public:
    static bool Available();
    // Whether a capture can be made here: tshark installed and namespaces allowed.
    static bool CanRun(std::string* whyNot);
    // Starts capturing with this capture filter; returns once tshark really captures.
    bool Start(const NetNamespace& ns, const QString& filter, QString* said);
    // The same on another interface of the namespace, such as one end of a veth pair.
    bool StartOn(const NetNamespace& ns, const QString& interfaceName, const QString& filter,
                 QString* said);
    // Start or StartOn as an assertion, whose failure carries what tshark said:
    // ASSERT_TRUE(capture.Started(ns, "udp port 67")).
    ::testing::AssertionResult Started(const NetNamespace& ns, const QString& filter,
                                       const QString& interfaceName = QStringLiteral("lo"));
    // Stops, and makes the file ready to read.
    bool Stop();
    // The packets that match a display filter, one line each.
    QString Read(const QString& displayFilter, bool verbose = false) const;
    // Packets tshark flags as malformed or with an error-level expert note, empty when none.
    QString Malformed() const;
    // Malformed() as an assertion: it fails with the packets tshark flags, and with every
    // packet of detailFilter in full when one is given.
    ::testing::AssertionResult NothingMalformed(const QString& detailFilter = QString()) const;

private:
    QTemporaryDir m_dir;
    QString m_strFile;
    QProcess m_capturer;
};
