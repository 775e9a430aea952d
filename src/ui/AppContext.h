#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace Updater {
class UpdateInitiater;
}

// What the pages, the chart views and the updater take from the main window and the application,
// without knowing either. The window fills one in and hands it to each page it builds; the window or
// the application connects its signals. A test of one page builds one of its own. The server's
// version and install folder are the server layer's shared state (server/ServerContext), read there.
class AppContext : public QObject {
    Q_OBJECT
public:
    // This release's version.
    static constexpr int MajorVersion = 1;
    static constexpr int MinorVersion = 0;
    static constexpr int BugVersion = 27;
    static constexpr int StageCode = 3;  // final release
    static constexpr int NonReleaseVersion = 0;

    struct Credentials {
        QString username;
        QString password;
    };

    explicit AppContext(QObject* parent = nullptr) : QObject(parent) {}

    // The Admin API (and the web admin console) and the older admin API, on the loopback address.
    int adminPort = 16001;
    int legacyPort = 16002;
    // The window that sheets hang from; none when a page is tried on its own.
    QPointer<QWidget> window;
    // True once the server-information answer named a version the console supports.
    bool serverGatePassed = false;
    // Reads the server's version afresh (the server may have been replaced since the console started)
    // and stores it; `done` is told whether the server named a version the console supports. Every login
    // starts with it. None where a page is tried on its own.
    std::function<void(std::function<void(bool supported)> done)> readServerVersion;
    // The name and password of the current login, read afresh for each use; none before a login.
    std::function<std::optional<Credentials>()> credentials;

    std::optional<Credentials> currentCredentials() const {
        return credentials ? credentials() : std::nullopt;
    }

signals:
    // A part asks the application to quit through its ordinary path.
    void quitRequested();
    // An engine ("FMSE", "WPE", "FMDAPI") was stopped by hand, or started again by hand.
    void stoppedByHand(const QString& engine, bool stopped);
    // The automatic restart was switched on or off.
    void autorestartSwitched(bool on);
    // The update window prepared an update: the application keeps it and releases it at quit, which
    // installs it.
    void updatePrepared(std::shared_ptr<Updater::UpdateInitiater> initiater);
    // The update window withdrew the update the application keeps, if any.
    void updateWithdrawn();
};
