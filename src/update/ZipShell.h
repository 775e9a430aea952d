#pragma once
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

// Unpacks an update archive off the main thread; the outcome comes back on the owner's thread.
namespace Updater {

class ZipShell : public QObject {
    Q_OBJECT
public:
    enum class Operation : qint64 { None = 0, Compress = 1, Decompress = 2 };

    explicit ZipShell(QObject* parent = nullptr);
    ~ZipShell() override;

    // Unpacks `archive` into `destination` (the archive's own folder when empty).
    void Decompress(const QString& archive, const QString& destination = QString());
    Operation CurrentOperation() const { return mCurrentOperation; }
    bool IsRunning() const { return mCurrentOperation != Operation::None; }
    // Stops a running unpacking; nothing more is reported for it.
    void Close();

signals:
    void DecompressCompleted(const QString& archive, const QString& destination);
    void Error();

private:
    Operation mCurrentOperation = Operation::None;
    quint64 run_ = 0;
    std::shared_ptr<std::atomic_bool> cancel_;
};

}  // namespace Updater
