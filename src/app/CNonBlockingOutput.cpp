#include "CNonBlockingOutput.h"

#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Lines are gathered while a burst of requests is taken in and written in one go when the
// event loop comes round, or sooner when this much has piled up. A reader sees each line
// at once, without one write per line slowing a storm down.
constexpr qsizetype kFlushBytes = 16 * 1024;

// A write to a pipe of at most PIPE_BUF bytes goes in whole or not at all. Written in such
// pieces, cut after a line, the output never ends in the middle of a line, even when the
// rest is dropped at the end.
qsizetype wholeLines(QByteArrayView rest) {
    if (rest.size() <= PIPE_BUF)
        return rest.size();
    const qsizetype lastEnd = rest.first(PIPE_BUF).lastIndexOf('\n');
    return lastEnd >= 0 ? lastEnd + 1 : PIPE_BUF;
}
} // namespace

CNonBlockingOutput::CNonBlockingOutput(int fd, std::FILE* err, qsizetype capacity, QObject* parent)
    : QObject(parent), m_nFd(fd), m_pErr(err), m_nCapacity(capacity) {
    UseOwnDescription(fd);
}

CNonBlockingOutput::~CNonBlockingOutput() {
    Finish();
    if (m_bOwnFd)
        ::close(m_nFd);
    else if (m_nRestoreFlags >= 0)
        ::fcntl(m_nFd, F_SETFL, m_nRestoreFlags);
}

void CNonBlockingOutput::UseOwnDescription(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return; // the first write says what is wrong
    if (S_ISSOCK(st.st_mode)) {
        // A socket (the journal's, under a service manager) is told not to wait per call.
        m_bSocket = true;
        return;
    }
    if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
        return; // a file on a disk takes what it is given without waiting for a reader
    // Not waiting is a flag of the open description, which the shell that started us shares
    // for its terminal, and which a pipe's other writers share. Opened anew, the pipe or the
    // terminal gets a description of our own.
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    const int own = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (own >= 0) {
        m_nFd = own;
        m_bOwnFd = true;
        return;
    }
    // Without /proc, the shared description it is, set back as it was at the end.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0)
        m_nRestoreFlags = flags;
}

void CNonBlockingOutput::Append(const QByteArray& line) {
    if (m_bClosed)
        return;
    if (m_queue.size() + line.size() > m_nCapacity) {
        ++m_nDropped;
        return;
    }
    m_queue += line;
    if (m_pWritable && m_pWritable->isEnabled())
        return; // the output has no room; the notifier says when it has
    if (m_queue.size() >= kFlushBytes) {
        Flush();
        return;
    }
    if (!m_bFlushQueued) {
        m_bFlushQueued = true;
        QMetaObject::invokeMethod(this, &CNonBlockingOutput::Flush, Qt::QueuedConnection);
    }
}

long CNonBlockingOutput::WriteSome(const char* data, qsizetype size) {
    if (m_bSocket)
        return ::send(m_nFd, data, size_t(size), MSG_DONTWAIT | MSG_NOSIGNAL);
    return ::write(m_nFd, data, size_t(size));
}

void CNonBlockingOutput::Flush() {
    m_bFlushQueued = false;
    qsizetype done = 0;
    while (done < m_queue.size()) {
        const qsizetype piece = wholeLines(QByteArrayView(m_queue).sliced(done));
        const long n = WriteSome(m_queue.constData() + done, piece);
        if (n > 0) {
            done += n;
            m_bFailureReported = false;
            continue;
        }
        const int error = n < 0 ? errno : EIO;
        if (error == EINTR)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            m_queue.remove(0, done);
            WaitUntilWritable(true);
            return;
        }
        // What the failed write held is lost with it; later lines get a try of their own,
        // as a disk may get room again. A reader that has gone does not come back.
        ReportFailure(error);
        m_bClosed = error == EPIPE;
        break;
    }
    m_queue.clear();
    WaitUntilWritable(false);
    if (m_nDropped > 0)
        ReportDropped();
}

void CNonBlockingOutput::Finish() {
    Flush();
    m_nDropped += m_queue.count('\n');
    m_queue.clear();
    WaitUntilWritable(false);
    if (m_nDropped > 0)
        ReportDropped();
}

void CNonBlockingOutput::WaitUntilWritable(bool wait) {
    if (!m_pWritable) {
        if (!wait)
            return;
        m_pWritable = new QSocketNotifier(m_nFd, QSocketNotifier::Write, this);
        connect(m_pWritable, &QSocketNotifier::activated, this, &CNonBlockingOutput::Flush);
    }
    m_pWritable->setEnabled(wait);
}

void CNonBlockingOutput::ReportFailure(int error) {
    if (m_bFailureReported)
        return;
    m_bFailureReported = true;
    std::fprintf(m_pErr, "tarnwick: cannot write the request lines: %s\n", std::strerror(error));
    std::fflush(m_pErr);
}

void CNonBlockingOutput::ReportDropped() {
    std::fprintf(m_pErr, "tarnwick: %lld request line%s dropped: output not read\n",
                 static_cast<long long>(m_nDropped), m_nDropped == 1 ? "" : "s");
    std::fflush(m_pErr);
    m_nDropped = 0;
}
