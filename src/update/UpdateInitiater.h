#pragma once
#include <QString>
#include <memory>

// A prepared update, installed when its last holder lets it go: an install script is written and
// started, which waits for the console to end, swaps the folders and starts the new version.
namespace Updater {

class UpdateInitiater {
public:
    UpdateInitiater() = default;
    ~UpdateInitiater();
    UpdateInitiater(const UpdateInitiater&) = delete;
    UpdateInitiater& operator=(const UpdateInitiater&) = delete;

    QString ReplacementAppFolder;  // the unpacked folder; empty installs nothing
    QString ReplacementExecutableName;

    // Withdraws the installation.
    void Cancel() { ReplacementAppFolder.clear(); }

    // The script's text for the given values, every value a single-quoted shell word.
    static QString FillTemplate(const QString& templateText, const QString& appFolder, const QString& version,
                                const QString& replacementFolder, const QString& executableName,
                                const QString& scriptFolder, const QString& markerFile, qint64 pid);
    static QString ShellQuote(const QString& text);
    static QString ShellPathQuote(const QString& path);
    static QString GetAppVersionForScript();

    // The folder to replace, the wait after starting the script and the process it waits for; for tests.
    static void setTestHooks(const QString& appFolder, int waitMs, qint64 pid);

private:
    void RunScript();
};

// For an end of the console nobody confirmed (SIGTERM, SIGHUP, SIGINT): the update window withdraws the update it
// prepared (the application drops the one it was handed), so that nothing is installed or started; its
// temporary files go as the window closes. The next start checks again.
void DropPendingUpdate();

}  // namespace Updater
