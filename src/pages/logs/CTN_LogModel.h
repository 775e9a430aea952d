#pragma once
#include <QVariantMap>
#include <QWidget>

class Canvas;
class Loader;
class LogList;
class QComboBox;
class QLabel;
class QLineEdit;
class QPainter;
class SearchField;
class SwitchBtn;
class Task;
class TaskContext;

// The log viewer: the newest lines of the server's event and access logs, read on a background task,
// filtered by severity, a line budget and search words, and listed newest first.
class CTN_LogModel : public QWidget {
    Q_OBJECT
public:
    explicit CTN_LogModel(QWidget* parent = nullptr);
    ~CTN_LogModel() override;

    static constexpr int kDesignWidth = 700;
    static constexpr int kDesignHeight = 500;

    // The settings of the next scan, copied from the controls by refreshEventsLog.
    QString searchText;
    bool showInformation = false;
    bool showWarning = false;
    bool showError = false;
    qint64 maxLines = 0;
    // The listing of the last successful scan.
    QString result;

    // Controls, in creation order.
    Canvas* CNV_Background = nullptr;
    LogList* Listbox1 = nullptr;
    Loader* Loader1 = nullptr;
    QComboBox* PM_MaxLines = nullptr;
    QLabel* LBL_maxLines = nullptr;
    SwitchBtn* SW_showInformation = nullptr;
    QLabel* LBL_showInformation = nullptr;
    QLabel* LBL_showWarning = nullptr;
    QLabel* LBL_showError = nullptr;
    SwitchBtn* SW_showError = nullptr;
    SwitchBtn* SW_showWarning = nullptr;
    SearchField* Search = nullptr;  // CNV_SearchBackground, CNV_SearchDelete, FLD_Search
    Canvas* CNV_SearchBackground = nullptr;
    Canvas* CNV_SearchDelete = nullptr;
    QLineEdit* FLD_Search = nullptr;
    // Why the list is empty when a scan could not read the logs; hidden otherwise.
    QLabel* LBL_Message = nullptr;
    Task* Log_Filter = nullptr;

    void CNV_Background_Paint(QPainter& g);
    void PM_MaxLines_Change();
    void SW_showInformation_change();
    void SW_showWarning_change();
    void SW_showError_change();
    // On the task's thread: works only on the run's inputs.
    static void Log_Filter_Run(TaskContext& ctx);
    void Log_Filter_UpdateUI(const QVariantMap& args);
    void Event_Resized();

    // Copies the controls into the settings and starts a new scan, ending a running one.
    void refreshEventsLog();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _CreateControls0();
};
