#pragma once
#include <QWidget>

// The server console: hosted databases, their commands and the server's settings.
class CTN_ServerModel : public QWidget {
    Q_OBJECT
public:
    explicit CTN_ServerModel(QWidget* parent = nullptr);
    void updateData();
};
