/*
 * Turns a prepared update into a running install script when the UpdateInitiater is destroyed. The
 * destructor calls RunScript. RunScript checks the install place again, creates a marker file,
 * fills the bundled script template with shell-quoted values, writes the script beside the marker,
 * makes it executable and starts it detached. FillTemplate does the substitution in one
 * left-to-right pass over a fixed table of markers, quoting with ShellQuote and ShellPathQuote.
 * The test hooks, held in one static Hooks record, replace the application folder, the pause after
 * starting and the process id given to the script. Failures are reported in a warning box, shown
 * only when a QApplication exists.
 */
#include "update/UpdateInitiater.h"

#include "update/InstallPlace.h"
#include "update/UpdaterFiles.h"
#include "update/UpdaterWindow.h"
#include "update/Versions.h"
#include "ui/OutsideText.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <iterator>
#include <utility>

namespace Updater {

namespace {
// Set by setTestHooks. An empty appFolder, or a pid of zero or less, makes RunScript use the real
// folder or this process's own id. waitMs is the pause after the script has started.
struct Hooks {
    QString appFolder;
    int waitMs = 1000;
    qint64 pid = 0;
};
// A function-local static, so the record is built on first use whatever the order of static
// initialization.
Hooks& hooks() {
    static Hooks h;
    return h;
}

void showMessage(const QString& text) {
    // Under a QCoreApplication without widgets qobject_cast gives null, so a headless run shows
    // nothing and just carries on.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok);
        box.setObjectName("UpdaterInstallMessage");
        // It quotes the console's folder and the names found in it.
        OutsideText::plain(&box);
        // exec is modal and blocking: RunScript waits here until the user dismisses the box.
        box.exec();
    }
}
}  // namespace

void UpdateInitiater::setTestHooks(const QString& appFolder, int waitMs, qint64 pid) {
    hooks().appFolder = appFolder;
    hooks().waitMs = waitMs;
    hooks().pid = pid;
}

UpdateInitiater::~UpdateInitiater() {
    try {
        // Running the install from the destructor makes it happen when the last shared_ptr holder
        // lets the initiater go. A Cancel before that empties ReplacementAppFolder, so RunScript
        // returns at once.
        RunScript();
    } catch (...) {
        // A destructor never throws; RunScript reports its own failures.
    }
}

// Wraps the text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so the shell reads one literal word. For example it's becomes 'it'\''s', and an empty
// text becomes ''.
QString UpdateInitiater::ShellQuote(const QString& text) {
    QString quoted = text;
    quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Trailing slashes are dropped before quoting, so /opt/app/ and /opt/app give the same word.
QString UpdateInitiater::ShellPathQuote(const QString& path) {
    QString p = path;
    while (p.endsWith(QLatin1Char('/'))) p.chop(1);
    return ShellQuote(p);
}

// The version handed to the script is the application's version string with _64-bit appended; a
// version 2.1 would give 2.1_64-bit.
QString UpdateInitiater::GetAppVersionForScript() { return AppVersionString() + QStringLiteral("_64-bit"); }

QString UpdateInitiater::FillTemplate(const QString& templateText, const QString& appFolder, const QString& version,
                                      const QString& replacementFolder, const QString& executableName,
                                      const QString& scriptFolder, const QString& markerFile, qint64 pid) {
    QString app = appFolder;
    while (app.size() > 1 && app.endsWith(QLatin1Char('/'))) app.chop(1);
    QString replacement = replacementFolder;
    while (replacement.size() > 1 && replacement.endsWith(QLatin1Char('/'))) replacement.chop(1);
    const QFileInfo appInfo(app), newInfo(replacement);
    // Each marker maps to one quoted shell word. Names and plain values go through ShellQuote,
    // parent folders and paths through ShellPathQuote, and the pid goes in as quoted decimal text.
    const std::pair<QLatin1String, QString> values[] = {
        {QLatin1String("@@APP_NAME@@"), ShellQuote(appInfo.fileName())},
        {QLatin1String("@@APP_PARENT@@"), ShellPathQuote(appInfo.path())},
        {QLatin1String("@@APP_VERSION@@"), ShellQuote(version)},
        {QLatin1String("@@NEW_APP_NAME@@"), ShellQuote(newInfo.fileName())},
        {QLatin1String("@@NEW_APP_PARENT@@"), ShellPathQuote(newInfo.path())},
        {QLatin1String("@@TEMP_FOLDER@@"), ShellPathQuote(scriptFolder)},
        {QLatin1String("@@PID_FILE_PATH@@"), ShellPathQuote(markerFile)},
        {QLatin1String("@@EXECUTABLE_NAME@@"), ShellQuote(executableName)},
        {QLatin1String("@@APP_PID@@"), ShellQuote(QString::number(pid))},
    };
    // Line ends are made plain before any value goes in: a name keeps every character it has.
    QString plain = templateText;
    // \r\n is replaced before lone \r, so a Windows line end becomes one newline rather than two.
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // One pass over the template: a value is never searched again, so a marker inside a name stays text.
    QString text;
    text.reserve(plain.size() + 1024);
    qsizetype at = 0;
    // At each position the table is tried in order and the first marker that starts there wins;
    // with no match one character is copied. For example cd @@APP_PARENT@@ copies c, d and the
    // space, then appends the quoted parent and skips the marker's 14 characters.
    while (at < plain.size()) {
        const auto found = std::find_if(std::begin(values), std::end(values), [&](const auto& v) {
            return QStringView(plain).mid(at).startsWith(v.first);
        });
        if (found == std::end(values)) {
            text += plain.at(at++);
            continue;
        }
        text += found->second;
        // at moves past the whole marker, so none of its characters reach the output.
        at += found->first.size();
    }
    return text;
}

void UpdateInitiater::RunScript() {
    // Nothing is installed when the replacement folder is empty (after Cancel) or is no longer a
    // folder.
    if (ReplacementAppFolder.isEmpty() || !QFileInfo(ReplacementAppFolder).isDir()) {
        ReplacementAppFolder.clear();
        return;
    }
    // The place is looked at again: the folder may have gained files while the update waited.
    const QString appFolder =
        QFileInfo(hooks().appFolder.isEmpty() ? TrueExecutableFile() : hooks().appFolder).canonicalFilePath();
    const InstallPlace place = CheckInstallPlace(appFolder);
    // When the place fails its check, CheckInstallPlace's advice is shown and nothing is written.
    if (!place.ok) {
        showMessage(QStringLiteral("Could not complete update - ") + place.advice);
        return;
    }
    QString markerPath;
    {
        // The marker lies in the script's own folder, which no other user can enter.
        const QString scriptFolder = GetTemporaryFolder();
        QFile marker(scriptFolder + QStringLiteral("/console-running"));
        // NewOnly makes the open fail if a file of that name already exists, so the marker is a
        // file this run created. An empty folder from GetTemporaryFolder also ends the run here.
        if (scriptFolder.isEmpty() || !marker.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            showMessage(QStringLiteral("Could not complete update - ") + QStringLiteral("no temporary folder"));
            return;
        }
        // Kept outside the block so the final removal can reach it.
        markerPath = marker.fileName();
        marker.close();

        // A Qt resource path: the template is built into the program.
        QFile templateFile(QStringLiteral(":/scripts/console_updater.sh"));
        templateFile.open(QIODevice::ReadOnly);
        // The pid is the test hook's when it is positive, otherwise this process's own id.
        const QString script = FillTemplate(QString::fromUtf8(templateFile.readAll()), appFolder,
                                            GetAppVersionForScript(), ReplacementAppFolder, ReplacementExecutableName,
                                            scriptFolder, markerPath,
                                            hooks().pid > 0 ? hooks().pid : QCoreApplication::applicationPid());

        const QString scriptPath = scriptFolder + QStringLiteral("/console_updater.sh");
        QFile out(scriptPath);
        // A failed open, write or flush removes the marker and stops; the message carries
        // QFileDevice's error code as a number.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(script.toUtf8()) < 0 || !out.flush()) {
            showMessage(QStringLiteral("Error writing script file: ") + QString::number(int(out.error())));
            QFile::remove(markerPath);
            return;
        }
        out.close();
        // Execute rights are added for owner, group and others on top of the current ones, so the
        // script can be started directly as a program.
        out.setPermissions(out.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser | QFileDevice::ExeGroup |
                           QFileDevice::ExeOther);
        // Started without a shell; nohup keeps it alive when the console's session ends.
        const QString nohup = QFileInfo::exists(QStringLiteral("/usr/bin/nohup")) ? QStringLiteral("/usr/bin/nohup")
                                                                                   : QString();
        // Without /usr/bin/nohup the script itself is started.
        const bool started = nohup.isEmpty() ? QProcess::startDetached(scriptPath, {})
                                             : QProcess::startDetached(nohup, {scriptPath});
        if (!started) {
            showMessage(QStringLiteral("Could not complete update - ") + QStringLiteral("the install script did not start"));
        } else {
            // The pause follows only a successful start; it is 1000 ms unless a test sets another,
            // and then the marker is removed.
            QThread::msleep(ulong(hooks().waitMs));
        }
    }
    // Reached after both a started and a failed script. The earlier returns either removed the
    // marker themselves or never created it.
    QFile::remove(markerPath);
}

void DropPendingUpdate() {
    // Acts only through an open window that is not closing; with none, existing gives null and
    // nothing happens.
    if (UpdaterWindow* window = UpdaterWindow::existing()) window->DropPendingInstall();
}

}  // namespace Updater
