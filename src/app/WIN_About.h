#pragma once
#include <QWidget>

class Canvas;
class QLabel;

// The About window: logo, name, version, legal notice, and links to the maker's site and help page.
// One instance at a time; closing it destroys it.
class WIN_About : public QWidget {
    Q_OBJECT
public:
    // The open instance, or a new (hidden) one when none is open.
    static WIN_About* instance();
    static WIN_About* existing();
    ~WIN_About() override;

    QLabel* LBL_AppName = nullptr;
    QLabel* LBL_Version = nullptr;
    Canvas* CNV_Logo = nullptr;
    QLabel* LBL_Copyright = nullptr;
    QLabel* LBL_Website = nullptr;
    Canvas* CNV_Help = nullptr;

    void CNV_Logo_Paint(QPainter& g);
    bool LBL_Website_MouseDown();
    void LBL_Website_MouseEnter();
    void LBL_Website_MouseExit();
    void CNV_Help_Paint(QPainter& g);
    bool CNV_Help_MouseDown();
    void CNV_Help_MouseExit();
    void CNV_Help_MouseEnter();
    void Event_Open();

    // Opens an address in the default browser; tests replace it to observe the links.
    static std::function<void(const QUrl&)> openUrl;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WIN_About();
    void Layout();
    void CreateControls();
    void _CreateControls0();
};
