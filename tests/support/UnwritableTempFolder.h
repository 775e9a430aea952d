#pragma once
#include "FileModesObeyed.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <string>

namespace testenv {

// While it lives, the temporary folder (TMPDIR) of this process is one where no file can be made, as a
// user meets it: a folder of mode 0555 (its modes obeyed by this thread, also as root), or a path below
// a regular file. Made on the thread that writes the pages; TMPDIR and the modes come back at the end.
class UnwritableTempFolder {
public:
    enum class Kind { ReadOnlyFolder, BelowAFile };

    explicit UnwritableTempFolder(Kind kind) {
        if (!base_.isValid()) return;
        if (kind == Kind::ReadOnlyFolder) {
            path_ = base_.filePath("read-only");
            if (!QDir().mkdir(path_) || !QFile::setPermissions(path_, QFile::ReadOwner | QFile::ExeOwner |
                                                                           QFile::ReadGroup | QFile::ExeGroup |
                                                                           QFile::ReadOther | QFile::ExeOther))
                return;
            modes_.emplace();
            if (!modes_->ok()) return;
            reason_ = QStringLiteral("permission denied");
        } else {
            QFile file(base_.filePath("a-file"));
            if (!file.open(QIODevice::WriteOnly)) return;
            path_ = file.fileName() + QStringLiteral("/below");
            reason_ = QStringLiteral("no such folder");
        }
        hadPrevious_ = qEnvironmentVariableIsSet("TMPDIR");
        previous_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(path_));
        ok_ = true;
    }
    ~UnwritableTempFolder() {
        if (ok_) {
            if (hadPrevious_)
                qputenv("TMPDIR", previous_);
            else
                qunsetenv("TMPDIR");
        }
        modes_.reset();
        // Writable again, so the folder can go.
        if (!path_.isEmpty()) QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    UnwritableTempFolder(const UnwritableTempFolder&) = delete;
    UnwritableTempFolder& operator=(const UnwritableTempFolder&) = delete;

    // Both kinds, and a test name for each, for a suite run once per kind.
    static auto kinds() { return ::testing::Values(Kind::ReadOnlyFolder, Kind::BelowAFile); }
    static std::string kindName(const ::testing::TestParamInfo<Kind>& info) {
        return info.param == Kind::ReadOnlyFolder ? "ReadOnlyFolder" : "BelowAFile";
    }

    bool ok() const { return ok_; }
    // TMPDIR's value, and why no file can be made there, in the words a message gives.
    QString path() const { return path_; }
    QString reason() const { return reason_; }

private:
    QTemporaryDir base_;
    QString path_;
    QString reason_;
    std::optional<FileModesObeyed> modes_;
    QByteArray previous_;
    bool hadPrevious_ = false;
    bool ok_ = false;
};

}  // namespace testenv
