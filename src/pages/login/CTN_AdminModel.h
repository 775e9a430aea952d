#pragma once
#include <QWidget>

// The page that shows the server's own web admin console.
class CTN_AdminModel : public QWidget {
    Q_OBJECT
public:
    explicit CTN_AdminModel(QWidget* parent = nullptr);
    void loadPage();
};
