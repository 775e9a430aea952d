#pragma once
#include <QWidget>

// The login page: the administrator's name and password, checked against the server.
class CTN_LoginModel : public QWidget {
    Q_OBJECT
public:
    explicit CTN_LoginModel(QWidget* parent = nullptr);
};
