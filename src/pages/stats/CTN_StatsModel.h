#pragma once
#include <QWidget>

// The statistics page: live charts of the server's load and gauges of this machine.
class CTN_StatsModel : public QWidget {
    Q_OBJECT
public:
    explicit CTN_StatsModel(QWidget* parent = nullptr);
};
