#include "update/UpdateChecker.h"

#include <QPointer>

namespace Updater {

namespace {
CheckerFactory& factorySlot() {
    static CheckerFactory factory;
    return factory;
}
}  // namespace

UpdateChecker::UpdateChecker(const QString& prefsFolder, const QString& prefFileName)
    : QObject(nullptr), prefsFolder_(prefsFolder), prefFileName_(prefFileName) {}

UpdateChecker::~UpdateChecker() = default;

void UpdateChecker::completeLater(ResultType result) {
    QPointer<UpdateChecker> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, result] {
            if (!self) return;
            self->setResult(result);
            emit self->ExecuteAsyncComplete(self);
            self->deleteLater();
        },
        Qt::QueuedConnection);
}

void UpdateChecker::endWithoutCompletion() { deleteLater(); }

void NoUpdateChecker::ExecuteAsync() {
    setResult(FetchingUpdateInformation);
    completeLater(NoUpdateAvailable);
}

UpdateChecker* createUpdateChecker(const QString& prefsFolder, const QString& prefFileName) {
    if (const CheckerFactory& factory = factorySlot()) return factory(prefsFolder, prefFileName);
    return new NoUpdateChecker(prefsFolder, prefFileName);
}

void setCheckerFactory(CheckerFactory factory) { factorySlot() = std::move(factory); }

QString feedURL() { return QStringLiteral("https://updates.quorvel.example") + QStringLiteral("/UpdateInformation.json"); }

QString feedPublicKey() { return QStringLiteral(QC_UPDATE_PUBLIC_KEY); }

}  // namespace Updater
