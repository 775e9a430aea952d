#pragma once
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

// Unpacks and packs update archives off the main thread; the outcome comes back on the owner's thread.
// One operation at a time.
namespace Updater {

class ZipShell : public QObject {
    Q_OBJECT
public:
    enum class Operation : qint64 { None = 0, Compress = 1, Decompress = 2 };

    explicit ZipShell(QObject* parent = nullptr);
    ~ZipShell() override;

    // Unpacks `archive` into `destination` (the archive's own folder when empty).
    void Decompress(const QString& archive, const QString& destination = QString());
    // Packs `source` under its own name into Name.zip beside it (destination empty), into Name.zip inside
    // `destination` (a folder), or into `destination` itself.
    void Compress(const QString& source, const QString& destination = QString());
    // The archive's first entry, e.g. its top folder, without the trailing "/"; empty when unreadable.
    static QString ContentsOf(const QString& archive);
    Operation CurrentOperation() const { return mCurrentOperation; }
    bool IsRunning() const { return mCurrentOperation != Operation::None; }
    // Stops a running operation; nothing more is reported for it. Returns once its worker has ended, so
    // nothing is written after it (a stopped unpacking has removed what it wrote).
    void Close();

signals:
    void DecompressCompleted(const QString& archive, const QString& destination);
    void CompressCompleted(const QString& archive);
    void Error();

private:
    // Runs `work` on a worker thread; `done` runs on this object's thread if the run is still current.
    void run(Operation operation, std::function<bool(const std::atomic_bool*)> work, std::function<void()> done);

    Operation mCurrentOperation = Operation::None;
    quint64 run_ = 0;
    std::shared_ptr<std::atomic_bool> cancel_;
    QPointer<QThread> worker_;
};

}  // namespace Updater
