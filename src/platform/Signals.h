#pragma once
#include <QObject>

class QSocketNotifier;

namespace Platform {

// Turns SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, a closed terminal, Ctrl+C in it) into a Qt signal
// delivered on the main thread (self-pipe), so such an end quits through the ordinary quit path instead of ending the process in
// the middle of anything.
class TerminationWatcher : public QObject {
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject* parent = nullptr);
    ~TerminationWatcher() override;
    bool isActive() const { return notifier_ != nullptr; }

signals:
    void terminationRequested(int signalNumber);

private:
    void onReadable();
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace Platform
