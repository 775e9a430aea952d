#include "ui/PrivatePage.h"

#include "platform/PrivateFolder.h"

#include <QDir>
#include <QTemporaryFile>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>

PrivatePage::PrivatePage() = default;

PrivatePage::~PrivatePage() {
    // The page's file goes first, then its folder.
    file_.reset();
    if (!folder_.isEmpty()) QDir().rmdir(folder_);
}

QUrl PrivatePage::write(const QString& prefix, const QString& text) { return write(prefix, text.toUtf8()); }

QUrl PrivatePage::write(const QString& prefix, const QByteArray& bytes) {
    failure_ = {};
    // The page is reached by its path: it goes in a folder of the user's alone, made with the first page.
    if (folder_.isEmpty()) {
        folder_ = Platform::PrivateFolder::make(QStringLiteral("quorvel-pages"), &failure_.folder, &failure_.reason);
        if (folder_.isEmpty()) return {};
    }
    auto file = std::make_unique<QTemporaryFile>(folder_ + QLatin1Char('/') + prefix + QStringLiteral("-XXXXXX.html"));
    file->setAutoRemove(true);
    // A page written in part would load as a broken page: every step must succeed.
    const bool written = file->open() &&
                         file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         file->write(bytes) == bytes.size() && file->flush();
    if (written) file->close();
    if (!written || file->error() != QFileDevice::NoError) {
        failure_ = {folder_, file->errorString().toLower()};
        return {};  // the unfinished file goes with `file`
    }
    const QUrl url = QUrl::fromLocalFile(file->fileName());
    // The old file goes when its replacement is in place.
    file_ = std::move(file);
    return url;
}

QString PrivatePage::fileName() const { return file_ ? file_->fileName() : QString(); }

void PrivatePage::confine(QWebEnginePage* page) {
    QWebEngineSettings* s = page->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
}
