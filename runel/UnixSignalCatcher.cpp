/*
 * Turns Unix signals into a quit of the Qt event loop: the handler writes the signal number into a
 * pipe, a socket notifier wakes the loop, and quit() is called there, outside signal context. The
 * application object must exist before install(), as the notifier becomes its child.
 */
#include "UnixSignalCatcher.h"

#include "RunelLog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace Runel {

namespace {

int signalPipe[2] = { -1, -1 };
QPointer<QSocketNotifier> notifier;

// Signal context: only async-signal-safe calls.
void handleSignal(int signalNumber)
{
    // The interrupted code may be just about to look at errno.
    const int savedErrno = errno;
    const ssize_t rc = ::write(signalPipe[1], &signalNumber, sizeof signalNumber);
    (void)rc; // a full pipe already holds enough quit requests
    errno = savedErrno;
}

void readSignals()
{
    int signalNumber = 0;
    // Drains the pipe; the loop ends only because O_NONBLOCK makes the read of an empty pipe fail
    // instead of blocking.
    while (::read(signalPipe[0], &signalNumber, sizeof signalNumber) == ssize_t(sizeof signalNumber)) {
        qCWarning(lcRunel) << "quit the application by signal " << signalNumber;
        QCoreApplication::quit();
    }
}

bool ensurePipe()
{
    if (signalPipe[0] >= 0)
        return true;
    return ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

} // namespace

void UnixSignalCatcher::install(std::initializer_list<int> signalNumbers)
{
    if (signalNumbers.size() == 0)
        return;
    if (!ensurePipe()) {
        qCCritical(lcRunel) << "UnixSignalCatcher::install() cannot create the signal pipe";
        return;
    }
    if (!notifier) {
        notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier.data(), &QSocketNotifier::activated, notifier.data(), [] { readSignals(); });
    }

    struct sigaction action = {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    // While the handler runs for one of these signals, the others are held back.
    for (int signalNumber : signalNumbers)
        sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = 0;
    for (int signalNumber : signalNumbers)
        ::sigaction(signalNumber, &action, nullptr);
}

} // namespace Runel
