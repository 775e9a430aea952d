#pragma once
#include <QObject>
#include <QString>
#include <memory>

class CTN_ServerModel;
class Canvas;
class QLabel;
class QLineEdit;
class QPainter;
class SwitchBtn;
namespace ServerConsole {
struct EditorValues;
struct SettingsGroup;
struct SettingsPress;
struct SettingsCarried;
}

// The server console's settings editor: the general, web publishing, security and XML settings as
// the last refresh brought them, compared with what the controls hold; APPLY CHANGES shows only when
// something differs, and sends only the groups that changed.
class ConsoleSettings : public QObject {
    Q_OBJECT
public:
    explicit ConsoleSettings(CTN_ServerModel& page);
    ~ConsoleSettings() override;

    SwitchBtn* SW_setXML = nullptr;
    SwitchBtn* SW_setPassword = nullptr;
    QLineEdit* FLD_MaxFiles = nullptr;
    QLineEdit* FLD_MaxPro = nullptr;
    QLineEdit* FLD_MaxPSOS = nullptr;
    QLabel* BTN_SendConfig = nullptr;
    SwitchBtn* SW_setRestoration = nullptr;
    QLineEdit* FLD_PhpEncoding = nullptr;
    QLineEdit* FLD_PhpLanguage = nullptr;
    SwitchBtn* SW_PhpEnable = nullptr;
    SwitchBtn* SW_PhpFilemaker = nullptr;
    QLabel* LBL_StartupRestoration1 = nullptr;

    // The settings as the server last reported them.
    double originalCacheSize = 0;
    bool originalDataPreValidation = false;
    QString originalEncodage;
    bool originalFilemakerPhp = false;
    QString originalLanguage;
    double originalMaxFiles = 0;
    double originalMaxPro = 0;
    double originalMaxPSOS = 0;
    bool originalPassword = false;
    bool originalPhp = false;
    bool originalRestoration = false;
    bool originalXML = false;

    // The editor holds a complete load of the server's settings.
    bool configurationLoaded() const { return loaded_; }

    void CNV_ServerConfigurationBackground_Paint(QPainter& g);
    void SW_PhpEnable_change();
    bool FLD_PhpEncoding_MouseDown();
    bool FLD_PhpLanguage_MouseDown();
    bool BTN_SendConfig_MouseDown();

    void checkConfigurationChange();
    // APPLY CHANGES: the settings changed, with their values now, handed to the page as a press.
    void sendConfiguration();
    // The server confirmed a group: its values count as given to the controls, so the reload after it
    // shows what the server made of them, while a control edited since the press keeps its edit; until
    // a reload, they are the baselines. A group not confirmed stays an edit.
    void confirmed(const ServerConsole::SettingsGroup& group);
    // A refresh's settings; their baselines are new. A control the administrator changed and the server
    // has not confirmed keeps the change, also through an answer that lacks its group. Startup
    // restoration and the XML and PHP settings show only when the server has them.
    void loadEditor(const ServerConsole::EditorValues& values);
    // A refresh brought no settings: nothing trustworthy to compare edits with.
    void unload();
    // At logout: the controls empty, off and hidden as at the start, no edit kept for the next session.
    void forget();
    // Versions before 18 have no startup restoration.
    void hideRestoration();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPicker(QLineEdit* field, const QStringList& choices, const char* menuName);
    // What the controls hold now, and what the server last reported.
    ServerConsole::EditorValues held() const;
    ServerConsole::EditorValues baseline() const;
    // What the server will hold once the presses under way and waiting are through.
    ServerConsole::EditorValues expected() const;
    // The groups the server's last answer carried.
    ServerConsole::SettingsCarried carried() const;
    // Merges an answer's settings into the baselines (a group it lacks keeps its own).
    void takeBaselines(const ServerConsole::EditorValues& values);

    CTN_ServerModel& page_;
    Canvas* CNV_ServerConfigurationBackground = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* FLD_CacheSize = nullptr;
    QLabel* LBL_PhpEncoding = nullptr;
    QLabel* LBL_PhpValidation = nullptr;
    QLabel* LBL_PhpLanguage = nullptr;
    QLabel* LBL_PhpFmPhp = nullptr;
    QLabel* Label13 = nullptr;
    SwitchBtn* SW_Php_PreValidation = nullptr;
    QLabel* LBL_StartupRestoration = nullptr;
    bool loaded_ = false;
    bool loading_ = false;
    // The server's last answer carried startup restoration, the XML group, the PHP group: they show,
    // count in the change check and go out. Until an answer has, they do not show.
    bool restorationShown_ = false;
    bool xmlShown_ = false;
    bool phpShown_ = false;
    void showGroups();
    // What each control was last given: the server's value at the last load, or what an apply sent since.
    // A control that differs from it holds an edit not yet applied.
    std::unique_ptr<ServerConsole::EditorValues> given_;
    // The server's settings as last reported (or confirmed since), the limits as its text; the
    // original... properties are read from it.
    std::unique_ptr<ServerConsole::EditorValues> baselineValues_;
};
