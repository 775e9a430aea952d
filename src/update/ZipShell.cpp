/*
 * Runs zip unpacking or packing on a worker thread and reports the outcome on the application's
 * thread. Each run has its own cancel flag and a run number. Close raises the flag, advances the
 * number and waits for the worker, so any result still queued from an older run is dropped. Every
 * new run first calls Close, so at most one worker is active.
 */
#include "update/ZipShell.h"

#include "platform/ZipArchive.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

namespace Updater {

ZipShell::ZipShell(QObject* parent) : QObject(parent) {}

ZipShell::~ZipShell() { Close(); }

void ZipShell::Decompress(const QString& archive, const QString& destination) {
    // With no destination, the files unpack into the archive's own folder.
    const QString dest = destination.isEmpty() ? QFileInfo(archive).absolutePath() : destination;
    run(
        Operation::Decompress,
        [archive, dest](const std::atomic_bool* cancel) { return Platform::unpackZip(archive, dest, cancel).ok; },
        [this, archive, dest] { emit DecompressCompleted(archive, dest); });
}

void ZipShell::Compress(const QString& source, const QString& destination) {
    const QFileInfo info(source);
    const QString zipName = info.fileName() + QStringLiteral(".zip");
    QString archive;
    // If the destination is a folder, the archive is "<name>.zip" inside it. For example, source
    // "/a/b/data" with an empty destination gives "/a/b/data.zip".
    if (destination.isEmpty()) archive = info.absolutePath() + QLatin1Char('/') + zipName;
    else if (QFileInfo(destination).isDir()) archive = QFileInfo(destination).absoluteFilePath() + QLatin1Char('/') + zipName;
    else archive = destination;
    run(
        Operation::Compress,
        [source, archive](const std::atomic_bool* cancel) { return Platform::packZip(source, archive, cancel).ok; },
        [this, archive] { emit CompressCompleted(archive); });
}

QString ZipShell::ContentsOf(const QString& archive) { return Platform::firstEntryName(archive); }

void ZipShell::run(Operation operation, std::function<bool(const std::atomic_bool*)> work, std::function<void()> done) {
    Close();
    mCurrentOperation = operation;
    // This number is captured so that a result posted late can be checked against run_ and ignored
    // if the run has been superseded.
    const quint64 run = ++run_;
    auto cancel = std::make_shared<std::atomic_bool>(false);
    cancel_ = cancel;
    QPointer<ZipShell> self(this);
    QThread* worker = QThread::create([self, run, work, done, cancel] {
        const bool ok = work(cancel.get());
        // A cancelled run posts nothing, so neither a completion signal nor Error is emitted for
        // it.
        if (cancel->load()) return;
        QMetaObject::invokeMethod(
            qApp, [self, run, ok, done] {
                if (!self || self->run_ != run) return;
                self->mCurrentOperation = Operation::None;
                self->cancel_.reset();
                if (ok) done();
                else emit self->Error();
            },
            Qt::QueuedConnection);
    });
    // The thread object deletes itself once it has finished.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker_ = worker;
    worker->start();
}

void ZipShell::Close() {
    // Because the destructor calls Close, no worker keeps running after the shell is gone.
    if (cancel_) cancel_->store(true);
    cancel_.reset();
    ++run_;
    mCurrentOperation = Operation::None;
    // The worker stops at its next block of data.
    if (worker_) worker_->wait();
}

}  // namespace Updater
