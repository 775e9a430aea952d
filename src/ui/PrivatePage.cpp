#include "ui/PrivatePage.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>

PrivatePage::PrivatePage() = default;
PrivatePage::~PrivatePage() = default;

QUrl PrivatePage::write(const QString& prefix, const QString& text) { return write(prefix, text.toUtf8()); }

QUrl PrivatePage::write(const QString& prefix, const QByteArray& bytes) {
    failure_ = {};
    // A TMPDIR that names no folder gives an empty path, and the page would go to the root folder.
    const QString folder = QDir::tempPath();
    if (folder.isEmpty()) {
        const QString named = qEnvironmentVariable("TMPDIR");
        failure_ = {named.isEmpty() ? QStringLiteral("the temporary folder") : named,
                    QFileInfo::exists(named) ? QStringLiteral("not a folder") : QStringLiteral("no such folder")};
        return {};
    }
    auto file = std::make_unique<QTemporaryFile>(folder + QLatin1Char('/') + prefix + QStringLiteral("-XXXXXX.html"));
    file->setAutoRemove(true);
    // A page written in part would load as a broken page: every step must succeed.
    const bool written = file->open() &&
                         file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         file->write(bytes) == bytes.size() && file->flush();
    if (written) file->close();
    if (!written || file->error() != QFileDevice::NoError) {
        failure_ = {folder, file->errorString().toLower()};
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
