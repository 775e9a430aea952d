#pragma once
// A stand-in install folder for the log pages' tests.
#include <gtest/gtest.h>

#include "server/ServerContext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace guitest {

// An install folder with a blank in its name, as the server's is, holding a Logs folder. The console
// looks there while it lives.
class InstallFolder {
public:
    InstallFolder() {
        QDir(dir_.path()).mkpath("FileMaker Server/Logs");
        previous_ = FmServerModule::ServerContext::instance().folderURL;
        FmServerModule::ServerContext::instance().folderURL =
            QString(dir_.path() + "/FileMaker Server/").replace(" ", "\\ ");
    }
    ~InstallFolder() { FmServerModule::ServerContext::instance().folderURL = previous_; }
    InstallFolder(const InstallFolder&) = delete;
    InstallFolder& operator=(const InstallFolder&) = delete;

    void write(const QString& name, const QString& text) {
        QFile f(dir_.path() + "/FileMaker Server/Logs/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    void remove(const QString& name) { QFile::remove(dir_.path() + "/FileMaker Server/Logs/" + name); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

}  // namespace guitest
