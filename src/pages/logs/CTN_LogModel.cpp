/*
 * Builds the log viewer page and drives its scans. A change of the line popup or a severity
 * switch, or the search field's callback, leads to refreshEventsLog. That method copies the
 * controls into the settings fields, kills any running Log_Filter task and starts a new one with a
 * map of those settings and the install folder. Log_Filter_Run works on the task's thread, scans
 * through LogScan and hands its report back through UpdateUI. Log_Filter_UpdateUI then hides the
 * loader and either fills the list or shows why it stayed empty, while the loader is kept centred
 * on the list through every resize.
 */
#include "pages/logs/CTN_LogModel.h"

#include "ui/Canvas.h"
#include "pages/logs/LogList.h"
#include "pages/logs/LogScan.h"
#include "pages/logs/SearchField.h"
#include "platform/MemoryRelease.h"
#include "server/InstallFolder.h"
#include "server/ServerContext.h"
#include "ui/Anchors.h"
#include "ui/Extensions.h"
#include "ui/GlobalColor.h"
#include "ui/Labels.h"
#include "ui/Loader.h"
#include "ui/SwitchBtn.h"
#include "ui/Task.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QWebEnginePage>
#include <cmath>

namespace {

// The design size the literal geometries below are given in, passed with each Anchors::lock call
// and to the search field.
constexpr QSize kDesign(CTN_LogModel::kDesignWidth, CTN_LogModel::kDesignHeight);

QLabel* makeLabel(QWidget* page, const char* name, QRect geometry, const QString& text, Qt::Alignment alignment) {
    return Labels::make(page, name, geometry, text, 11, alignment);
}

using Labels::setTextColor;

SwitchBtn* makeSwitch(QWidget* page, const char* name, QRect geometry) {
    auto* sw = new SwitchBtn(page);
    sw->setObjectName(name);
    sw->setGeometry(geometry);
    // Locked to an empty set of edges, unlike the background and the list, which take
    // Anchors::kAll.
    Anchors::lock(sw, Qt::Edges(), kDesign);
    return sw;
}

}  // namespace

CTN_LogModel::CTN_LogModel(QWidget* parent) : QWidget(parent) {
    // Starts at the design size, so the literal geometries below fit before any resize.
    resize(kDesign);
    setFocusPolicy(Qt::NoFocus);
    _CreateControls0();
}

CTN_LogModel::~CTN_LogModel() = default;

void CTN_LogModel::_CreateControls0() {
    CNV_Background = new Canvas(this);
    CNV_Background->setObjectName("CNV_Background");
    CNV_Background->setGeometry(20, 20, 660, 460);
    // Painting goes to CNV_Background_Paint, which draws the dark title strip and the row counter.
    CNV_Background->onPaint = [this](QPainter& g) { CNV_Background_Paint(g); };
    Anchors::lock(CNV_Background, Anchors::kAll, kDesign);

    Listbox1 = new LogList(this);
    Listbox1->setObjectName("Listbox1");
    // The list starts 111 pixels below the background's top (131 against 20), leaving room above
    // it for the switches, the popup and the search field.
    Listbox1->setGeometry(20, 131, 660, 349);
    Anchors::lock(Listbox1, Anchors::kAll, kDesign);
    // Sets the headings, the column widths and the newest-first sort that every later load keeps.
    Listbox1->Listbox1_Open();

    Loader1 = new Loader(this);
    Loader1->setObjectName("Loader1");
    // 80 by 80 and centred on the list at the design size; Event_Resized works out the same
    // position again.
    Loader1->setGeometry(310, 265, 80, 80);
    Loader1->quorvel = true;
    Loader1->hide();
    // Its web view is set up before the window first shows (a later set-up replaces the native window).
    Loader1->page()->runJavaScript(QString());

    PM_MaxLines = new QComboBox(this);
    PM_MaxLines->setObjectName("PM_MaxLines");
    PM_MaxLines->setGeometry(541, 95, 130, 20);
    // Each row becomes a line budget through LogScan::maxLinesFor: "100" gives 100 / 2 - 1 = 49,
    // and as the scan stops after the line that passes the budget, each log file read can add up
    // to 50 lines.
    PM_MaxLines->addItems({"100", "300", "500", "1000", "5000", "10000"});
    PM_MaxLines->setCurrentIndex(0);
    Anchors::lock(PM_MaxLines, Qt::RightEdge | Qt::TopEdge, kDesign);

    LBL_maxLines = makeLabel(this, "LBL_maxLines", QRect(541, 74, 130, 20), QStringLiteral("Max Lines by Log File"),
                             Qt::AlignLeft);
    Anchors::lock(LBL_maxLines, Qt::RightEdge | Qt::TopEdge, kDesign);

    SW_showInformation = makeSwitch(this, "SW_showInformation", QRect(130, 68, 32, 15));
    LBL_showInformation =
        makeLabel(this, "LBL_showInformation", QRect(27, 65, 91, 20), QStringLiteral("Information"), Qt::AlignRight);
    LBL_showWarning = makeLabel(this, "LBL_showWarning", QRect(27, 86, 91, 20), QStringLiteral("Warning"), Qt::AlignRight);
    LBL_showError = makeLabel(this, "LBL_showError", QRect(27, 106, 91, 20), QStringLiteral("Error"), Qt::AlignRight);
    SW_showError = makeSwitch(this, "SW_showError", QRect(130, 110, 32, 15));
    SW_showWarning = makeSwitch(this, "SW_showWarning", QRect(130, 89, 32, 15));

    // The callback refreshes on the search field's behalf; the three pieces it builds are also
    // kept in fields of their own so the page can reach them directly.
    Search = new SearchField(this, QRect(200, 82, 300, 40), kDesign, [this] { refreshEventsLog(); });
    CNV_SearchBackground = Search->CNV_SearchBackground;
    CNV_SearchDelete = Search->CNV_SearchDelete;
    FLD_Search = Search->FLD_Search;
    // The clear button lies on the capsule, the field on both.
    CNV_SearchDelete->raise();
    FLD_Search->raise();

    LBL_Message = Labels::makeMessage(this, "LBL_Message", QRect(20, 200, 660, 40), kDesign);

    // Raised last, so the spinner paints over the list, the message label and the search pieces.
    Loader1->raise();

    Log_Filter = new Task(this);
    Log_Filter->setObjectName("Log_Filter");
    // Static, so the run reaches no field of the page; its report comes back through the UpdateUI
    // signal to Log_Filter_UpdateUI.
    Log_Filter->onRun = &CTN_LogModel::Log_Filter_Run;
    connect(Log_Filter, &Task::UpdateUI, this, &CTN_LogModel::Log_Filter_UpdateUI);

    // Settings applied, then the events bound: the layout's own values start nothing.
    connect(PM_MaxLines, &QComboBox::currentIndexChanged, this, &CTN_LogModel::PM_MaxLines_Change);
    connect(SW_showInformation, &SwitchBtn::change, this, &CTN_LogModel::SW_showInformation_change);
    connect(SW_showError, &SwitchBtn::change, this, &CTN_LogModel::SW_showError_change);
    connect(SW_showWarning, &SwitchBtn::change, this, &CTN_LogModel::SW_showWarning_change);

    // The labels' open handlers.
    for (QLabel* l : {LBL_maxLines, LBL_showInformation, LBL_showWarning, LBL_showError})
        setTextColor(l, GlobalColor::color(GlobalColor::text_primary));
    // Places the loader for the first size; resizeEvent keeps it placed later. The constructor
    // starts no scan, so the list stays empty until a control changes or refreshEventsLog is
    // called.
    Event_Resized();
}

void CTN_LogModel::CNV_Background_Paint(QPainter& g) {
    const int w = CNV_Background->width();
    g.fillRect(0, 0, w, CNV_Background->height(), GlobalColor::color(GlobalColor::background_mid));
    // A 30-pixel dark strip across the top, behind the title and its counter.
    g.fillRect(0, 0, w, 30, GlobalColor::color(GlobalColor::background_dark));
    QFont f = g.font();
    f.setPixelSize(14);
    f.setBold(false);
    g.setFont(f);
    // The counter is the list's current row count, so the canvas has to be repainted after each
    // load or clear.
    Extensions::DrawStringWithCounter(g, QStringLiteral("LOGS"), QString::number(Listbox1->RowCount()), 10, 20, 0,
                                      GlobalColor::color(GlobalColor::text_primary),
                                      GlobalColor::color(GlobalColor::blue), 10);
}

// All four controls lead to the same refresh, which reads every control anew rather than only the
// one that changed.
void CTN_LogModel::PM_MaxLines_Change() { refreshEventsLog(); }
void CTN_LogModel::SW_showInformation_change() { refreshEventsLog(); }
void CTN_LogModel::SW_showWarning_change() { refreshEventsLog(); }
void CTN_LogModel::SW_showError_change() { refreshEventsLog(); }

void CTN_LogModel::refreshEventsLog() {
    searchText = FLD_Search->text();
    showError = SW_showError->value;
    showWarning = SW_showWarning->value;
    showInformation = SW_showInformation->value;
    maxLines = LogScan::maxLinesFor(PM_MaxLines->currentText());
    // A scan still running with older settings is killed before the new run starts.
    if (Log_Filter->isRunning()) Log_Filter->Kill();
    // Shown until the run reports; each Log_Filter_UpdateUI call hides it, success or failure.
    Loader1->setVisible(true);
    // The run works on a snapshot of the settings and the install folder.
    Log_Filter->Run(QVariantMap{{"searchText", searchText},
                                {"showInformation", showInformation},
                                {"showWarning", showWarning},
                                {"showError", showError},
                                {"maxLines", maxLines},
                                {"folderURL", FmServerModule::ServerContext::instance().folderURL}});
}

void CTN_LogModel::Log_Filter_Run(TaskContext& ctx) {
    // Each run is a new thread, whose allocator would otherwise keep what the scan freed.
    const Platform::ReleaseFreeMemoryOnExit release;
    const QVariantMap& in = ctx.inputs();
    // Passed on as the prefix that scanLogs appends each log file name to, after
    // InstallFolder::logFile with an empty name.
    const QString folder = in.value("folderURL").toString();
    LogScan::Filter filter;
    filter.searchText = in.value("searchText").toString();
    filter.showInformation = in.value("showInformation").toBool();
    filter.showWarning = in.value("showWarning").toBool();
    filter.showError = in.value("showError").toBool();
    // A missing or non-numeric entry gives 0, which scanLogs treats as no line limit.
    filter.maxLines = in.value("maxLines").toLongLong();
    // An unusable folder reports in the same shape as a missing Event.log, so the page shows the
    // same message for both.
    if (!FmServerModule::InstallFolder::isUsable(folder)) {
        ctx.UpdateUI({{"error", 0}, {"missing", FmServerModule::InstallFolder::logFile(folder, "Event.log")}});
        return;
    }
    // A kill ends the scan between lines and within a line's blocks alike.
    const auto checkpoint = [&ctx] { ctx.checkpoint(); };
    // One checkpoint serves both as the per-line yield and as the reader's per-block checkpoint.
    const LogScan::Outcome out = LogScan::scanLogs(FmServerModule::InstallFolder::logFile(folder, QString()), filter,
                                                   checkpoint, ReverseLineReader::kBlockSize, checkpoint);
    // report turns the outcome into either a listing with its column count under UIProgress or an
    // error map without that key.
    ctx.UpdateUI(LogScan::report(out));
}

void CTN_LogModel::Log_Filter_UpdateUI(const QVariantMap& args) {
    Loader1->setVisible(false);
    // UIProgress is present only in a successful report, so its absence marks every failure shape.
    if (!args.contains("UIProgress")) {
        // The list would otherwise go on showing a listing that no longer says anything.
        Listbox1->removeAllRows();
        LBL_Message->setText(LogScan::failureMessage(args));
        LBL_Message->show();
        // Repaints the title so its counter shows the emptied list.
        CNV_Background->update();
        return;
    }
    LBL_Message->hide();
    result = args.value("result").toString();
    Listbox1->setVisible(false);
    // UIProgress carries the listing's column count, five for the scan's header line; load keeps
    // the user's sort and column widths.
    Listbox1->load(result, args.value("UIProgress").toInt());
    Listbox1->setVisible(true);
    CNV_Background->update();
}

void CTN_LogModel::Event_Resized() {
    // Centres the 80-pixel loader on the list: at the design size x = 700 / 2 - 40 = 310 and y =
    // 349 / 2 + 131 - 40 = 265.5, truncated to 265, the geometry it was created with.
    Loader1->move(int(std::trunc(width() / 2.0 - 40)),
                  int(std::trunc(Listbox1->height() / 2.0 + Listbox1->y() - 40)));
}

void CTN_LogModel::resizeEvent(QResizeEvent* event) {
    // Base handling first, then the loader follows the list's new size.
    QWidget::resizeEvent(event);
    Event_Resized();
}
