#pragma once
#include <QWidget>

class Canvas;
class SwitchBtn;

// The start/stop sheet of the server's components. It exists at most once: instance() returns the open
// sheet or makes a new one, unseen; closing it destroys it. Here it carries the automatic-restart switch.
class WIN_StartStop : public QWidget {
    Q_OBJECT
public:
    static WIN_StartStop* instance();
    // The open sheet, or null.
    static WIN_StartStop* existing();
    ~WIN_StartStop() override;

    static constexpr int kWidth = 300;
    static constexpr int kHeight = 544;

    Canvas* CNV_Background = nullptr;
    SwitchBtn* SW_AutoRestart = nullptr;

    void CNV_Background_Paint(QPainter& g);
    // Arms or stops the main window's automatic restart and remembers the choice.
    void SW_AutoRestart_change();
    // Sets the switch from the remembered choice, without its change event.
    void Event_Open();

private:
    explicit WIN_StartStop(QWidget* parent);
    void Layout();
    void CreateControls();
};
