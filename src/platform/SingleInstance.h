#pragma once
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

namespace Platform {

// Why TMPDIR names no folder (Qt's temporary path is then empty, or a file's), in words for a message;
// empty when the temporary folder is a folder.
QString temporaryFolderProblem();

// One running console per user and per data folder. A later launch asks the running one to show
// itself and then leaves; tests with their own XDG_DATA_HOME never meet each other.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // How long a launch waits for a console that no longer answers (one quitting) to let go of the lock.
    static constexpr int kWaitForQuitMs = 20000;

    explicit SingleInstance(const QString& appName, QObject* parent = nullptr, int waitForQuitMs = kWaitForQuitMs);
    ~SingleInstance() override;

    enum class Claim {
        First,        // this process holds the lock and answers later launches
        Answered,     // a running console answered and shows itself: this launch ends
        Unavailable,  // no lock could be had (why()): this console runs without one
    };
    // Takes the lock, or hands over to the console that holds it. A holder that does not answer (one
    // quitting) is waited for, up to the bound, and its lock taken once it lets go.
    Claim claim();
    // Why the last claim was Unavailable, or why later launches cannot reach this First one, in words for
    // a message.
    QString why() const { return why_; }
    // Whether later launches can reach this instance: it holds the lock and listens.
    bool listening() const;
    // The name shared by the instances of one user and one data folder.
    QString key() const { return key_; }

    // At the start of a quit: later launches get no answer and wait for the lock instead of handing over
    // to a console that is ending.
    void stopAnswering();
    // At the end of a quit: lets go of the lock for a launch that waits for it.
    void release();

signals:
    // A later launch asked this instance to show itself.
    void showRequested();

private:
    void onNewConnection();
    // Where the socket is bound and reached: its path in the folder, or, where that is longer than a local
    // socket's address holds, the same file named in fewer bytes.
    QString socketPath();
    // Asks the console listening at `socketPath` to show itself; true only when it answered.
    static bool askToShow(const QString& socketPath);

    QString key_;
    QString dir_;  // empty when no private folder could be had (why_ says why)
    int dirFd_ = -1;  // dir_ held open while the socket is named through it
    QString why_;
    int waitForQuitMs_;
    bool answering_ = false;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace Platform
