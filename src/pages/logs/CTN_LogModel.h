#pragma once
#include <QWidget>

// The log viewer: the server's event and access logs, filtered and searched.
class CTN_LogModel : public QWidget {
    Q_OBJECT
public:
    explicit CTN_LogModel(QWidget* parent = nullptr);
    void refreshEventsLog();
};
