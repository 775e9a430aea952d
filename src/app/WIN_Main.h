#pragma once
#include <QWidget>

// The console's one main window: sidebar, page panel and the state the pages share.
class WIN_Main : public QWidget {
    Q_OBJECT
public:
    // The single instance, created on first use.
    static WIN_Main* instance();

private:
    explicit WIN_Main(QWidget* parent = nullptr);
};
