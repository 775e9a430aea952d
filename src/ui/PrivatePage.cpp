#include "ui/PrivatePage.h"

#include <QDir>
#include <QTemporaryFile>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>

PrivatePage::PrivatePage() = default;
PrivatePage::~PrivatePage() = default;

QUrl PrivatePage::write(const QString& prefix, const QString& text) {
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QLatin1Char('/') + prefix +
                                                 QStringLiteral("-XXXXXX.html"));
    file->setAutoRemove(true);
    if (!file->open()) return {};
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file->write(text.toUtf8());
    file->flush();
    const QUrl url = QUrl::fromLocalFile(file->fileName());
    file->close();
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
