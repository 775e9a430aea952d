#include "update/ZipShell.h"

#include "platform/Unpacker.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThread>

namespace Updater {

ZipShell::ZipShell(QObject* parent) : QObject(parent) {}

ZipShell::~ZipShell() { Close(); }

void ZipShell::Decompress(const QString& archive, const QString& destination) {
    Close();
    const QString dest = destination.isEmpty() ? QFileInfo(archive).absolutePath() : destination;
    mCurrentOperation = Operation::Decompress;
    const quint64 run = ++run_;
    auto cancel = std::make_shared<std::atomic_bool>(false);
    cancel_ = cancel;
    QPointer<ZipShell> self(this);
    QThread* worker = QThread::create([self, run, archive, dest, cancel] {
        const Platform::UnpackResult result = Platform::unpackZip(archive, dest, cancel.get());
        if (cancel->load()) return;
        QMetaObject::invokeMethod(
            qApp, [self, run, archive, dest, result] {
                if (!self || self->run_ != run) return;
                self->mCurrentOperation = Operation::None;
                self->cancel_.reset();
                if (result.ok) emit self->DecompressCompleted(archive, dest);
                else emit self->Error();
            },
            Qt::QueuedConnection);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void ZipShell::Close() {
    if (cancel_) cancel_->store(true);
    cancel_.reset();
    ++run_;
    mCurrentOperation = Operation::None;
}

}  // namespace Updater
