#pragma once
#include <QWidget>
#include <memory>

class QComboBox;
namespace FmServerModule {
class FmServerController;
}

// The statistics page: live charts of the server's load and gauges of this machine.
class CTN_StatsModel : public QWidget {
    Q_OBJECT
public:
    explicit CTN_StatsModel(QWidget* parent = nullptr);
    ~CTN_StatsModel() override;

    // The server's statistics interval (seconds) and log size (MB); the login selects the server's own.
    QComboBox* PM_statsInterval = nullptr;
    QComboBox* PM_statsMaxLogSize = nullptr;

    // The page's own credentials, from the first login on.
    std::unique_ptr<FmServerModule::FmServerController> FmServerStats;

    // Takes the credentials that the login checked and shows the dashboard. The flag and the text are
    // accepted for the callers' sake.
    void showAfterLogin(const QString& name, const QString& password, bool flag, const QString& text);
    // At logout: the page's statistics stop and its credentials go.
    void stopAfterLogout();
};
