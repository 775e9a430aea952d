#pragma once
#include <QWidget>

// The statistics analysis: the history of the server's statistics and the log lines of a span.
class CTN_AnalyseModel : public QWidget {
    Q_OBJECT
public:
    explicit CTN_AnalyseModel(QWidget* parent = nullptr);
    void ShowChart();
};
