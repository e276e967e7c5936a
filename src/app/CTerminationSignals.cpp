#include "CTerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {
// One process, one pair of handlers: the handler can reach only plain globals.
int g_pipe[2] = {-1, -1};
// The forced exit: its status (-1 while there is none), whether it comes at once, whether
// a signal has come, and the timer that ends the grace time.
volatile std::sig_atomic_t g_forcedStatus = -1;
volatile std::sig_atomic_t g_atOnce = 0;
volatile std::sig_atomic_t g_signalled = 0;
timer_t g_graceTimer;
bool g_timerMade = false;
volatile std::sig_atomic_t g_graceMs = 0;

extern "C" void onGraceOver(int) {
    ::_exit(g_forcedStatus);
}

extern "C" void onTerminationSignal(int signalNumber) {
    const int saved = errno;
    if (g_forcedStatus >= 0) {
        if (g_atOnce || g_signalled)
            ::_exit(g_forcedStatus);
        g_signalled = 1;
        if (g_timerMade) {
            itimerspec grace = {};
            grace.it_value.tv_sec = g_graceMs / 1000;
            grace.it_value.tv_nsec = (g_graceMs % 1000) * 1000000L;
            ::timer_settime(g_graceTimer, 0, &grace, nullptr);
        }
    }
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

CTerminationSignals::CTerminationSignals(QObject* parent) : QObject(parent) {}

CTerminationSignals::~CTerminationSignals() {
    if (!m_pNotifier)
        return;
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (g_timerMade) {
        ::timer_delete(g_graceTimer);
        g_timerMade = false;
        std::signal(SIGALRM, SIG_DFL);
    }
    g_forcedStatus = -1;
    g_signalled = 0;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

bool CTerminationSignals::Install() {
    if (m_pNotifier)
        return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_pNotifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &CTerminationSignals::OnPipeReadable);
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a call that waits is cut short, so that the program gets back to its
    // loop instead of waiting on where the signal found it.
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return true;
}

void CTerminationSignals::SetForcedExit(int status, int graceMs) {
    g_graceMs = graceMs;
    if (!g_timerMade) {
        struct sigaction action = {};
        action.sa_handler = onGraceOver;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, nullptr);
        sigevent when = {};
        when.sigev_notify = SIGEV_SIGNAL;
        when.sigev_signo = SIGALRM;
        g_timerMade = ::timer_create(CLOCK_MONOTONIC, &when, &g_graceTimer) == 0;
    }
    g_atOnce = 1;
    g_forcedStatus = status;
}

void CTerminationSignals::SetAtOnce(bool atOnce) {
    g_atOnce = atOnce ? 1 : 0;
}

void CTerminationSignals::OnPipeReadable() {
    unsigned char byte = 0;
    int last = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        last = byte;
    if (last != 0)
        emit terminationRequested(last);
}
