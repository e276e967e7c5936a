/*
 * Runs tshark inside the test's namespace to write packets to a file, then runs it again for each
 * question, reading that file through a display filter. StartOn sets the file path the later calls
 * use, so the order is start, Stop, Read. The assertion forms wrap these calls and put tshark's
 * own output in the failure.
 */
#include "support/TsharkCapture.h"

#include "support/NetNamespace.h"

#include <QFile>
#include <QStandardPaths>

#include <chrono>
#include <thread>

bool TsharkCapture::Available() {
    return !QStandardPaths::findExecutable(QStringLiteral("tshark")).isEmpty();
}

bool TsharkCapture::CanRun(std::string* whyNot) {
    if (!Available()) {
        *whyNot = "tshark is not installed (scripts/test installs it)";
        return false;
    }
    std::string reason;
    // Asked second, so a missing tshark is the reason given when both are lacking.
    if (!NetNamespace::CanCreate(&reason)) {
        *whyNot = "capture test skipped: " + reason;
        return false;
    }
    return true;
}

bool TsharkCapture::Start(const NetNamespace& ns, const QString& filter, QString* said) {
    return StartOn(ns, QStringLiteral("lo"), filter, said);
}

bool TsharkCapture::StartOn(const NetNamespace& ns, const QString& interfaceName,
                            const QString& filter, QString* said) {
    if (!m_dir.isValid())
        return false;
    m_strFile = m_dir.filePath(QStringLiteral("capture.pcapng"));
    // tshark reports its progress on standard error; merged, it reaches the readAll below.
    m_capturer.setProcessChannelMode(QProcess::MergedChannels);
    m_capturer.start(QStringLiteral("ip"),
                     {"netns", "exec", QString::fromStdString(ns.name()), "tshark", "-i",
                      interfaceName, "-f", filter, "-w", m_strFile});
    if (!m_capturer.waitForStarted(10000))
        return false;
    // Gathered over several reads, as the awaited words may come in pieces; the loop gives up when
    // 20 s bring nothing new or the process ends.
    QByteArray output;
    // "Capturing on" comes before the capture child has really started; "Capture started"
    // after it.
    while (!output.contains("Capture started") && m_capturer.waitForReadyRead(20000))
        output += m_capturer.readAll();
    // Set on failure too, for the message in Started, but left alone by the two early returns
    // above.
    if (said)
        *said = QString::fromLocal8Bit(output);
    return output.contains("Capture started");
}

::testing::AssertionResult TsharkCapture::Started(const NetNamespace& ns, const QString& filter,
                                                  const QString& interfaceName) {
    QString said;
    if (StartOn(ns, interfaceName, filter, &said))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "no capture on " << interfaceName.toStdString() << " with '" << filter.toStdString()
           << "': " << said.toStdString();
}

bool TsharkCapture::Stop() {
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the last packets land
    // A SIGTERM, unlike a kill, lets tshark finish writing the file.
    m_capturer.terminate();
    return m_capturer.waitForFinished(10000) && QFile::exists(m_strFile);
}

QString TsharkCapture::Read(const QString& displayFilter, bool verbose) const {
    QStringList arguments = {"-r", m_strFile, "-Y", displayFilter};
    if (verbose)
        arguments << "-V";
    QProcess p;
    p.start(QStringLiteral("tshark"), arguments);
    p.waitForFinished(60000);
    // Standard output alone: NothingMalformed takes any text as a flagged packet, so a warning on
    // standard error must stay out.
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QString TsharkCapture::Malformed() const {
    return Read(QStringLiteral("_ws.malformed || _ws.expert.severity >= 0x00800000"));
}

::testing::AssertionResult TsharkCapture::NothingMalformed(const QString& detailFilter) const {
    const QString malformed = Malformed();
    if (malformed.isEmpty())
        return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "malformed or in error:\n" << malformed.toStdString();
    // Another run over the same file, made only once the check has failed.
    if (!detailFilter.isEmpty())
        failure << "\n" << Read(detailFilter, true).toStdString();
    return failure;
}
