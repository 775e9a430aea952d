// QTest's waits, for every test program: qWait and the poll of qWaitFor sleep the thread between passes
// over the events, and a web view's engine runs its browser side on this thread. Each of its steps then
// waited out a sleep, and a page took seconds to load or answer a script. These definitions take the place
// of the library's (the program's own come first): the thread sleeps only until the next event, and
// qWaitFor still looks at its condition at least every 10 ms.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

// Handles this thread's events as they come until the deadline; a plain sleep on a thread that has none.
void handleEventsUntil(QDeadlineTimer deadline) {
    if (!QCoreApplication::instance() || !QAbstractEventDispatcher::instance()) {
        QThread::msleep(ulong(qMax<qint64>(0, deadline.remainingTime())));
        return;
    }
    // Wakes the wait at the deadline when no other event does.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (qint64 left = deadline.remainingTime(); left > 0; left = deadline.remainingTime()) {
        wake.start(int(left));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace

namespace QTest {

void qSleep(int ms) { handleEventsUntil(QDeadlineTimer(qMax(ms, 0), Qt::PreciseTimer)); }

void qWait(int ms) {
    // Events already waiting are handled even when no time is asked for, as the library's qWait does.
    if (QCoreApplication::instance()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    handleEventsUntil(QDeadlineTimer(qMax(ms, 0), Qt::PreciseTimer));
}

}  // namespace QTest
