#pragma once
// The tests' builds of the console can tell a whole-console test how the window's thread keeps up. With
// QC_TEST_WINDOW_WATCH naming a file, they append there, from that thread, one line for each of:
//   "<ms> tick <waited>"               a timer of the window's thread, due every 20 ms, firing; <waited> is
//                                      how long that thread has waited, ready to run, for a processor (its
//                                      run-queue wait from the system's scheduler statistics, in ms; 0 where
//                                      none are kept)
//   "<ms> release"                     a mouse button let go in a window of the console (buttons act then)
//   "<ms> text <object name> <text>"   a shown label's text, whenever it changes (looked at every 100 ms)
// <ms> is the system's monotonic clock in milliseconds, which the test reads as well, so the gap between
// two ticks, less what the thread waited for a processor in between, is how long it was held, also on a
// machine whose other work leaves it little of one. Without the variable nothing is watched.
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QTimer>

#include <ctime>

namespace windowwatch {

constexpr int kTickMs = 20;

inline qint64 monotonicMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

class Watch : public QObject {
public:
    Watch(const QString& path, QObject* parent) : QObject(parent), file_(path) {
        file_.open(QIODevice::WriteOnly | QIODevice::Append);
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        timer_.start();
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) note("release");
        return false;
    }

private:
    void note(const QString& line) {
        file_.write(QByteArray::number(monotonicMs()) + ' ' + line.toUtf8() + '\n');
        file_.flush();
    }
    // The window's thread's run-queue wait so far, in ms (Linux: the second field of its schedstat).
    static qint64 waitedMs() {
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stat.open(QIODevice::ReadOnly)) return 0;
        const QList<QByteArray> fields = stat.readAll().split(' ');
        return fields.size() >= 2 ? fields[1].toLongLong() / 1000000 : 0;
    }
    void tick() {
        note(QStringLiteral("tick ") + QString::number(waitedMs()));
        if (++ticks_ % 5 != 0) return;
        for (QWidget* w : QApplication::allWidgets()) {
            auto* label = qobject_cast<QLabel*>(w);
            if (!label || !label->isVisible() || label->objectName().isEmpty()) continue;
            QString text = label->text();
            text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            QString& seen = texts_[label->objectName()];
            if (seen == text) continue;
            seen = text;
            note(QStringLiteral("text ") + label->objectName() + QLatin1Char(' ') + text);
        }
    }

    QFile file_;
    QTimer timer_;
    int ticks_ = 0;
    QHash<QString, QString> texts_;
};

// For the console's main file: started with the application object, on the window's thread.
inline void start() {
    const QString path = qEnvironmentVariable("QC_TEST_WINDOW_WATCH");
    if (!path.isEmpty()) new Watch(path, QCoreApplication::instance());
}

}  // namespace windowwatch
