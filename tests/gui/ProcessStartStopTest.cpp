/*
 * Drives the start/stop sheet of a logged-in main window against an FmsSim server and checks what
 * it lays out, what it runs and what it reports. FakeService copies one fake program into a
 * temporary folder under the names sudo, systemctl and launchctl and points WIN_StartStop at the
 * sudo and systemctl copies; runs() reads back what those copies recorded. The tests click the
 * sheet's buttons, wait through waitIdle until currentType is empty again, and then read the
 * tool's record through componentRuns. Failures are observed as the visible message box named
 * StartStopFailureMessage, which failureBox finds and which each test dismisses before going on.
 */
#include "LoginGuiSupport.h"
#include "TestEnv.h"

#include "ui/Canvas.h"
#include "ui/PagePanel.h"
#include "pages/login/CTN_LoginModel.h"
#include "pages/process/AutoRestartPlan.h"
#include "server/FmServerController.h"
#include "pages/process/StartStopCommands.h"
#include "pages/process/WIN_Password.h"
#include "pages/process/WIN_StartStop.h"
#include "platform/ProcessRunner.h"
#include "ui/GT_Btn_Simple.h"
#include "ui/GlobalColor.h"
#include "ui/SwitchBtn.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

// The start/stop sheet after a login against the simulator: its layout, the component commands through
// the simulator's tool, the server's service through stand-ins for sudo and systemctl, the password sheet,
// one command at a time, failures, closing while busy, and the automatic-restart switch.
namespace {

using namespace logintest;
using nlohmann::json;

// sudo and service-manager stand-ins in the sheet's place of the system's, for the life of the object.
class FakeService {
public:
    // Every name is a copy of the same program built in QC_BUILD_DIR. The password file holds the
    // one password the fake sudo accepts: AWrongSystemPasswordShowsWhatSudoSaid stores "right",
    // and any other text brings back sudo's refusal.
    explicit FakeService(const QByteArray& password) {
        const QString fake = QStringLiteral(QC_BUILD_DIR "/qc-fake-launchd");
        for (const char* name : {"sudo", "systemctl", "launchctl"})
            EXPECT_TRUE(QFile::copy(fake, dir_.filePath(name))) << name;
        write("password", password);
        WIN_StartStop::useServicePrograms(Platform::ServerLayout::ServicePrograms{sudo(), manager()});
    }
    // Passing std::nullopt gives the sheet its own service programs back. Without this, later
    // tests in the same process would keep paths into a temporary folder that has already been
    // deleted along with dir_.
    ~FakeService() { WIN_StartStop::useServicePrograms(std::nullopt); }

    QString sudo() const { return dir_.filePath("sudo"); }
    QString manager() const { return dir_.filePath("systemctl"); }

    // Truncate makes a second write replace the file's content rather than append to it. Because
    // the function returns void, an ASSERT failing here only leaves write; the calling test
    // carries on.
    void write(const QString& name, const QByteArray& content) const {
        QFile f(dir_.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    // Every run of either stand-in, oldest first.
    QList<QJsonObject> runs() const {
        QList<QJsonObject> out;
        QFile f(dir_.filePath("runs.jsonl"));
        // A missing file means neither program has run yet, so the result is an empty list.
        // CancelEscapeOrAnEmptyPasswordRunNothing relies on exactly that.
        if (!f.open(QIODevice::ReadOnly)) return out;
        // Each line holds one JSON object. The empty piece that follows the last newline is
        // skipped.
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty()) out << QJsonDocument::fromJson(line).object();
        return out;
    }
    // Turns a run's "argv" array into strings. QJsonValue::toString gives an empty string for any
    // entry that is not a string.
    static QStringList argv(const QJsonObject& run) {
        QStringList out;
        for (const QJsonValue& v : run.value("argv").toArray()) out << v.toString();
        return out;
    }

private:
    QTemporaryDir dir_;
};

// Searches all widgets rather than top-level ones only, so a box parented to the sheet is found
// too. Once the box is hidden it returns null again, which the tests poll to see it gone.
QMessageBox* failureBox() {
    for (QWidget* top : QApplication::allWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible() && box->objectName() == "StartStopFailureMessage")
            return box;
    return nullptr;
}

// A press and release at the widget's centre with no modifiers, unlike the press alone used later
// on the CLOSE label.
void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2)); }

// Keeps only the START and STOP runs of the tool; runs with any other first argument, or with no
// arguments, are dropped.
QList<QStringList> componentRuns(const FmsSim& sim) {
    QList<QStringList> out;
    for (const QStringList& argv : toolRuns(sim))
        if (!argv.isEmpty() && (argv[0] == "START" || argv[0] == "STOP")) out << argv;
    return out;
}

class StartStopSheet : public LoginWindowTest {
protected:
    // The sheet as the server console's START/STOP button shows it, once the login's own tool runs have
    // ended, so the tool's record holds only the sheet's.
    static WIN_StartStop* showSheet(WIN_Main* w) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(dashboardToolEnded());
        WIN_StartStop* s = WIN_StartStop::instance();
        // Shows the sheet modal within w; LaidOutAsASheetOverTheMainWindow checks that this makes
        // w its parent and gives it window modality.
        s->ShowModalWithin(w);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(s));
        return s;
    }
    // A non-empty currentType means a command is still outstanding. The loop polls every 20 ms up
    // to the scaled timeout and returns whether the sheet is idle, so callers can ASSERT on it.
    static bool waitIdle(WIN_StartStop* s, int timeoutMs = 20000) {
        QElapsedTimer t;
        t.start();
        while (!s->currentType.isEmpty() && t.elapsed() < testenv::scaled(timeoutMs)) QTest::qWait(20);
        return s->currentType.isEmpty();
    }
    // The caption each row shows now, keyed by row key. Comparing it with laidOutCaptions proves
    // that every "In progress..." has been put back.
    static QMap<QString, QString> captions(WIN_StartStop* s) {
        QMap<QString, QString> out;
        for (const StartStop::Row& row : StartStop::rows()) out[row.key] = s->captionOf(row.key)->text();
        return out;
    }
    static QMap<QString, QString> laidOutCaptions() {
        QMap<QString, QString> out;
        for (const StartStop::Row& row : StartStop::rows()) out[row.key] = row.caption;
        return out;
    }
};

TEST_F(StartStopSheet, LaidOutAsASheetOverTheMainWindow) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = loggedIn(sim);
    WIN_StartStop* s = WIN_StartStop::instance();
    EXPECT_FALSE(s->isVisible());
    EXPECT_EQ(s->size(), QSize(300, 544));
    // Equal minimum and maximum sizes mean the sheet cannot be resized.
    EXPECT_EQ(s->minimumSize(), s->maximumSize());
    EXPECT_TRUE(s->windowTitle().isEmpty());
    EXPECT_TRUE(s->windowFlags() & Qt::FramelessWindowHint);

    struct Expect { QWidget* control; QRect geometry; QString text; };
    const Expect table[] = {
        {s->CNV_Logo, {125, 14, 50, 50}, {}},
        {s->LBL_AppName, {20, 66, 258, 20}, "START/STOP COMMANDS"},
        {s->BTN_SendCancel1, {0, 511, 300, 33}, "CLOSE"},
        {s->LBL_filemakerService1, {30, 116, 185, 20}, "SERVICES"},
        {s->LBL_filemakerService2, {30, 254, 185, 20}, "PROCESSES"},
        {s->LBL_filemakerService3, {30, 451, 185, 20}, "AUTO RESTART"},
        {s->LBL_fmse1, {87, 471, 206, 20}, "Restart process if failure is detected"},
        {s->SW_AutoRestart, {36, 474, 32, 15}, {}},
        {s->LBL_filemakerService, {86, 137, 185, 20}, "FileMaker Service"},
        {s->LBL_adminserver, {86, 169, 185, 20}, "Admin Server"},
        {s->LBL_httpserver, {86, 201, 185, 20}, "HTTP Server"},
        {s->LBL_fmse, {86, 275, 185, 20}, "FileMaker Script Engine"},
        {s->LBL_serverProgressive, {86, 308, 185, 20}, "Server Progressive Backup"},
        {s->LBL_xdbc, {86, 341, 185, 20}, "ODBC/JDBC listener"},
        {s->LBL_wpe, {86, 373, 185, 20}, "Web Publishing"},
        {s->LBL_dataapi, {86, 405, 185, 20}, "FileMaker Data API"},
        // The HTTP Server is the third row on screen, driven by the buttons numbered 8.
        {s->GT_Btn_Stop8, {30, 202, 20, 20}, {}},
        {s->GT_Btn_Start8, {55, 202, 20, 20}, {}},
        {s->GT_Btn_Stop3, {30, 276, 20, 20}, {}},
        {s->GT_Btn_Start7, {55, 405, 20, 20}, {}},
    };
    // ASSERT_NE stops the test before a null control would be dereferenced.
    for (const Expect& e : table) {
        ASSERT_NE(e.control, nullptr);
        EXPECT_EQ(e.control->geometry(), e.geometry) << e.control->objectName().toStdString();
        if (auto* label = qobject_cast<QLabel*>(e.control)) {
            EXPECT_EQ(label->text(), e.text);
            // Whole, never cut at the label's edge, whatever the system font.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width())
                << label->objectName().toStdString();
        }
    }
    // Buttons 1 to 8 are looked up by number: each stop icon is red and each start icon green,
    // each with its own hover shade.
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(s->stopButton(n)->objectName(), QStringLiteral("GT_Btn_Stop%1").arg(n));
        EXPECT_EQ(s->stopButton(n)->gt_icon_color(), GlobalColor::color(GlobalColor::red));
        EXPECT_EQ(s->stopButton(n)->gt_iconover_color(), GlobalColor::color(GlobalColor::red_over));
        EXPECT_EQ(s->startButton(n)->gt_icon_color(), GlobalColor::color(GlobalColor::green));
        EXPECT_EQ(s->startButton(n)->gt_iconover_color(), GlobalColor::color(GlobalColor::green_over));
    }

    s->ShowModalWithin(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
    EXPECT_EQ(s->parentWidget(), w);
    EXPECT_EQ(s->windowModality(), Qt::WindowModal);
    // Dark top band of 100, red bottom band of 30, the mid grey between.
    const QImage shot = s->CNV_Background->grab().toImage();
    const qreal r = shot.devicePixelRatio();
    // Scales logical coordinates by the device pixel ratio, so the same points are read on a
    // high-density screen.
    auto at = [&](int x, int y) { return shot.pixelColor(int(x * r), int(y * r)); };
    // Pixels 99/100 and 513/514 pin each band's edge exactly; the red band starts at 544 − 30 =
    // 514.
    EXPECT_EQ(at(5, 99), GlobalColor::color(GlobalColor::background_dark));
    EXPECT_EQ(at(5, 100), GlobalColor::color(GlobalColor::background_mid));
    EXPECT_EQ(at(5, 513), GlobalColor::color(GlobalColor::background_mid));
    EXPECT_EQ(at(5, 514), GlobalColor::color(GlobalColor::red));
}

TEST_F(StartStopSheet, EachComponentButtonStopsAndStartsItsComponentThroughTheTool) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = loggedIn(sim);
    WIN_StartStop* s = showSheet(w);
    for (const StartStop::Row& row : StartStop::rows()) {
        // The service row is skipped because it goes through the password sheet and sudo instead
        // of the tool.
        if (row.key == StartStop::kServiceKey) continue;
        for (const QString action : {"STOP", "START"}) {
            SCOPED_TRACE((row.key + " " + action).toStdString());
            // Clears the FmsSim record so that componentRuns holds only this click's run.
            sim.clearRecords();
            click(action == "STOP" ? s->stopButton(row.buttonNumber) : s->startButton(row.buttonNumber));
            // Read straight after the click: the sheet marks the row busy before the tool has
            // finished.
            EXPECT_EQ(s->currentType, row.key);
            EXPECT_EQ(s->captionOf(row.key)->text(), "In progress...");
            ASSERT_TRUE(waitIdle(s));
            EXPECT_EQ(captions(s), laidOutCaptions());
            EXPECT_TRUE(s->currentLabel.isEmpty());
            ASSERT_EQ(componentRuns(sim).size(), 1);
            // The name and password come from the login that loggedIn performed, passed as
            // separate arguments after -u and -p.
            EXPECT_EQ(componentRuns(sim)[0], (QStringList{action, row.key, "-y", "-u", "admin", "-p", "pw"}));
            // The FmsSim state confirms the command actually took effect, not just that the tool
            // was run.
            EXPECT_EQ(sim.state()["components"][row.key.toStdString()], action == "STOP" ? "STOPPED" : "RUNNING");
            EXPECT_EQ(failureBox(), nullptr);
        }
    }
}

TEST_F(StartStopSheet, NameAndPasswordReachTheToolWhole) {
    FmsSim::Options o;
    o.user = "ad min";
    // Quote, dollar, backticks and backslash would be changed by a shell; the expected argv shows
    // each value arriving as one unchanged argument.
    o.password = "p\"w $HOME `id` \\z";
    FmsSim sim(o);
    ASSERT_TRUE(sim.started());
    WIN_StartStop* s = showSheet(loggedIn(sim, o.user, o.password));
    click(s->GT_Btn_Stop4);
    ASSERT_TRUE(waitIdle(s));
    ASSERT_EQ(componentRuns(sim).size(), 1);
    EXPECT_EQ(componentRuns(sim)[0], (QStringList{"STOP", "FMSIB", "-y", "-u", o.user, "-p", o.password}));
    EXPECT_EQ(sim.state()["components"]["FMSIB"], "STOPPED");
    EXPECT_EQ(failureBox(), nullptr);
}

TEST_F(StartStopSheet, WhileACommandRunsEveryOtherButtonIsRefused) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // Delaying START ADMINSERVER by 1500 ms keeps the sheet busy while the other clicks land.
    sim.setFaults(json::parse(R"json({"fmsadmin START ADMINSERVER": {"delayMs": 1500}})json"));
    WIN_StartStop* s = showSheet(loggedIn(sim));
    click(s->GT_Btn_Start2);
    ASSERT_EQ(s->currentType, "ADMINSERVER");
    click(s->GT_Btn_Start6);
    click(s->GT_Btn_Stop3);
    EXPECT_TRUE(s->GT_Btn_Stop1_Action());  // only repaints
    // Start1 is the service row; it is refused too, so no password sheet opens.
    click(s->GT_Btn_Start1);
    EXPECT_EQ(WIN_Password::existing(), nullptr);
    EXPECT_EQ(s->currentType, "ADMINSERVER");
    EXPECT_EQ(s->LBL_wpe->text(), "Web Publishing");
    EXPECT_EQ(s->LBL_adminserver->text(), "In progress...");
    ASSERT_TRUE(waitIdle(s));
    // The extra wait gives a refused click time to show up in the record before the single run is
    // checked.
    QTest::qWait(300);
    EXPECT_EQ(componentRuns(sim), (QList<QStringList>{{"START", "ADMINSERVER", "-y", "-u", "admin", "-p", "pw"}}));
    EXPECT_EQ(s->LBL_adminserver->text(), "Admin Server");
}

TEST_F(StartStopSheet, AFailedCommandShowsExactlyItsOutputAfterTheCaptionIsBack) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = loggedIn(sim);
    WIN_StartStop* s = showSheet(w);
    struct Case { const char* faults; QString expected; };
    // One case with output, one with an empty output and one whose output looks like markup, each
    // ending with a non-zero exit code.
    const Case cases[] = {
        {R"json({"fmsadmin STOP XDBC": {"exit": 3, "output": "Error: 10502 (Host unreachable)"}})json", "Error: 10502 (Host unreachable)"},
        {R"json({"fmsadmin STOP XDBC": {"exit": 9, "output": ""}})json", ""},
        // Output that looks like markup is still shown as it is.
        {R"json({"fmsadmin STOP XDBC": {"exit": 4, "output": "<b>Error</b>: <Sales.fmp12> busy"}})json",
         "<b>Error</b>: <Sales.fmp12> busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        sim.clearRecords();
        sim.setFaults(json::parse(c.faults));
        click(s->GT_Btn_Stop5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return failureBox() != nullptr; }, testenv::scaled(10000)));
        // The trimmed text shows what a reader sees, and the next check shows that the box's text
        // equals the tool's recorded output exactly, whitespace included.
        EXPECT_EQ(failureBox()->text().trimmed(), c.expected);
        EXPECT_EQ(failureBox()->text(), QString::fromStdString(sim.fmsadminRuns()[0]["output"].get<std::string>()));
        EXPECT_EQ(failureBox()->textFormat(), Qt::PlainText);
        // The row is idle and its caption restored while the box is still open.
        EXPECT_TRUE(s->currentType.isEmpty());
        EXPECT_EQ(s->LBL_xdbc->text(), "ODBC/JDBC listener");
        failureBox()->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return failureBox() == nullptr; }, testenv::scaled(10000)));
    }
    // Accepted again at once after the message.
    sim.setFaults(json::object());
    click(s->GT_Btn_Stop5);
    ASSERT_TRUE(waitIdle(s));
    EXPECT_EQ(sim.state()["components"]["XDBC"], "STOPPED");

}

TEST_F(StartStopSheet, ACommandThatCannotStartSaysWhy) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = loggedIn(sim);
    WIN_StartStop* s = showSheet(w);
    const QString folder = w->folderURL();
    struct Case {
        const char* what;
        QString folder;
        bool dropCredentials;
        QString expected;  // the start of the message
    };
    const Case cases[] = {
        {"no tool there", "/nonexistent/my\\ folder/", false,
         "Could not start /nonexistent/my folder/Database Server/bin/fmsadmin (execvp: No such file or directory"},
        {"relative folder", "relative/folder/", false,
         "The command was not sent: the server's install folder \"relative/folder/\" is not an absolute path."},
        {"no folder yet", "", false, "The command was not sent: the server's install folder is not known."},
        {"no credentials", folder, true,
         "The command was not sent: no administrator name and password from a login."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        w->setFolderURL(c.folder);
        // Resetting FmServerStatsCheck discards the credentials kept from the login.
        if (c.dropCredentials) w->CTN_Login->FmServerStatsCheck.reset();
        click(s->GT_Btn_Start5);
        // The row shows "In progress..." even when the command cannot start, and gets its caption
        // back once the box is up.
        EXPECT_EQ(s->LBL_xdbc->text(), "In progress...");
        ASSERT_TRUE(QTest::qWaitFor([&] { return failureBox() != nullptr; }, testenv::scaled(10000)));
        EXPECT_TRUE(failureBox()->text().startsWith(c.expected)) << failureBox()->text().toStdString();
        // Neither the login's password nor, further down, the system password may appear in a
        // failure message.
        EXPECT_FALSE(failureBox()->text().contains("pw"));
        EXPECT_EQ(s->LBL_xdbc->text(), "ODBC/JDBC listener");
        EXPECT_TRUE(s->currentType.isEmpty());
        failureBox()->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return failureBox() == nullptr; }, testenv::scaled(10000)));
    }
    // None of the four cases reached the tool.
    EXPECT_TRUE(componentRuns(sim).isEmpty());

    // No sudo on the machine: the service's row names the program that could not start.
    QTemporaryDir empty;
    // Paths inside an empty temporary folder, so the sudo program cannot be found.
    WIN_StartStop::useServicePrograms(
        Platform::ServerLayout::ServicePrograms{empty.filePath("sudo"), empty.filePath("systemctl")});
    click(s->GT_Btn_Stop1);
    ASSERT_NE(WIN_Password::existing(), nullptr);
    WIN_Password::existing()->TextField1->setText("secret");
    click(WIN_Password::existing()->PushButton1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failureBox() != nullptr; }, testenv::scaled(10000)));
    // The sheet's own service programs are restored as soon as the box appears, before the checks.
    WIN_StartStop::useServicePrograms(std::nullopt);
    EXPECT_TRUE(failureBox()->text().startsWith("Could not start " + empty.filePath("sudo") + " ("))
        << failureBox()->text().toStdString();
    EXPECT_FALSE(failureBox()->text().contains("secret"));
    EXPECT_EQ(s->LBL_filemakerService->text(), "FileMaker Service");
}

TEST_F(StartStopSheet, TheEnginesStoppedOnTheSheetAreLeftToTheAdministrator) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    sim.setFaults(json::parse(R"json({"fmsadmin STOP WPE": {"exit": 3, "output": "Error: 10502 (Host unreachable)"}})json"));
    WIN_Main* w = loggedIn(sim);
    WIN_StartStop* s = showSheet(w);
    // A reference to the window's plan, read again after each step.
    const AutoRestart::Plan& plan = w->autorestartPlan();
    click(s->GT_Btn_Stop3);  // FMSE
    ASSERT_TRUE(waitIdle(s));
    // A successful stop of FMSE marks it as stopped by hand.
    EXPECT_TRUE(plan.isStoppedByHand("FMSE"));
    click(s->GT_Btn_Stop6);  // WPE, refused by the server: it keeps running, so it stays restartable
    ASSERT_TRUE(waitIdle(s));
    EXPECT_FALSE(plan.isStoppedByHand("WPE"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failureBox() != nullptr; }, testenv::scaled(10000)));
    failureBox()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failureBox() == nullptr; }, testenv::scaled(10000)));
    click(s->GT_Btn_Start3);
    ASSERT_TRUE(waitIdle(s));
    EXPECT_FALSE(plan.isStoppedByHand("FMSE"));
    // Components outside the automatic restart are not tracked.
    click(s->GT_Btn_Stop5);
    ASSERT_TRUE(waitIdle(s));
    EXPECT_FALSE(plan.isStoppedByHand("XDBC"));
}

// Beyond the run order, this checks that the system password reaches sudo on standard input and
// never appears in any argument list.
TEST_F(StartStopSheet, TheServiceRunsThroughSystemctlWithThePasswordOnStandardInputOnly) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // Leading and trailing blanks belong to the password.
    const QString password = QStringLiteral(" my \"secret\" $x ");
    FakeService fake(password.toUtf8());
    // Written before the sheet opens; it gives the fake systemctl the delay value that keeps the
    // run going while the in-progress caption is read.
    fake.write("systemctl.delay", "600");
    WIN_StartStop* s = showSheet(loggedIn(sim));
    for (const QString verb : {"stop", "start"}) {
        SCOPED_TRACE(verb.toStdString());
        // Counting the earlier runs first lets mid(before) keep only this pass's runs.
        const qsizetype before = fake.runs().size();
        click(verb == "stop" ? s->GT_Btn_Stop1 : s->GT_Btn_Start1);
        WIN_Password* p = WIN_Password::existing();
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(p));
        EXPECT_EQ(p->parentWidget(), s);
        EXPECT_EQ(p->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(p->windowTitle().isEmpty());
        EXPECT_EQ(p->TextField1->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(p->TextField1->text().isEmpty());
        // The verb is recorded as soon as the password sheet opens, before any password is typed.
        EXPECT_EQ(s->currentStartStop, verb);
        p->TextField1->setText(password);
        click(p->PushButton1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return WIN_Password::existing() == nullptr; }, testenv::scaled(10000)));
        EXPECT_EQ(s->currentType, "FMSERVICE");
        EXPECT_EQ(s->LBL_filemakerService->text(), "In progress...");
        ASSERT_TRUE(waitIdle(s));
        EXPECT_EQ(captions(s), laidOutCaptions());
        EXPECT_EQ(failureBox(), nullptr);

        const QList<QJsonObject> runs = fake.runs().mid(before);
        // Two runs: sudo first, then the systemctl it started.
        ASSERT_EQ(runs.size(), 2);
        EXPECT_EQ(runs[0]["program"].toString(), "sudo");
        // sudo gets -S, the full path of the systemctl copy, the verb and fmshelper.
        EXPECT_EQ(FakeService::argv(runs[0]), (QStringList{"-S", fake.manager(), verb, "fmshelper"}));
        // The password goes to standard input with a newline added; its leading and trailing
        // blanks are kept.
        EXPECT_EQ(runs[0]["stdin"].toString(), password + "\n");
        EXPECT_EQ(runs[1]["program"].toString(), "systemctl");
        EXPECT_EQ(FakeService::argv(runs[1]), (QStringList{verb, "fmshelper"}));
        // systemctl itself receives nothing on standard input.
        EXPECT_EQ(runs[1]["stdin"].toString(), "");
    }
    // The server's tool was not involved.
    EXPECT_TRUE(componentRuns(sim).isEmpty());
}

TEST_F(StartStopSheet, AWrongSystemPasswordShowsWhatSudoSaid) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    FakeService fake("right");
    WIN_StartStop* s = showSheet(loggedIn(sim));
    click(s->GT_Btn_Start1);
    ASSERT_NE(WIN_Password::existing(), nullptr);
    WIN_Password::existing()->TextField1->setText("wrong-one");
    // Return in the field is OK.
    QTest::keyClick(WIN_Password::existing()->TextField1, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failureBox() != nullptr; }, testenv::scaled(10000)));
    EXPECT_TRUE(failureBox()->text().contains("Sorry, try again."));
    EXPECT_FALSE(failureBox()->text().contains("wrong-one"));
    EXPECT_EQ(s->LBL_filemakerService->text(), "FileMaker Service");
    EXPECT_TRUE(s->currentType.isEmpty());
    // The single run is sudo's refusal; systemctl never ran.
    ASSERT_EQ(fake.runs().size(), 1);  // systemctl never ran
}

TEST_F(StartStopSheet, CancelEscapeOrAnEmptyPasswordRunNothing) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    FakeService fake("pw");
    WIN_StartStop* s = showSheet(loggedIn(sim));
    enum How { Cancel, Escape, EmptyOk, EmptyReturn };
    for (How how : {Cancel, Escape, EmptyOk, EmptyReturn}) {
        SCOPED_TRACE(int(how));
        // how % 2 chooses the row's button: Escape (1) and EmptyReturn (3) use Stop1, while Cancel
        // (0) and EmptyOk (2) use Start1.
        click(how % 2 ? s->GT_Btn_Stop1 : s->GT_Btn_Start1);
        WIN_Password* p = WIN_Password::existing();
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(p));
        // Whatever was typed before is gone.
        EXPECT_TRUE(p->TextField1->text().isEmpty());
        switch (how) {
        case Cancel: p->TextField1->setText("typed"); click(p->PushButton2); break;
        case Escape: p->TextField1->setText("typed"); QTest::keyClick(p->TextField1, Qt::Key_Escape); break;
        case EmptyOk: click(p->PushButton1); break;
        case EmptyReturn: QTest::keyClick(p->TextField1, Qt::Key_Return); break;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return WIN_Password::existing() == nullptr; }, testenv::scaled(10000)));
        EXPECT_TRUE(s->currentType.isEmpty());
        // Cancelling keeps the chosen verb, but no command becomes current.
        EXPECT_EQ(s->currentStartStop, how % 2 ? "stop" : "start");
        EXPECT_EQ(captions(s), laidOutCaptions());
    }
    // A short wait so a late run would still be recorded before the empty list is checked.
    QTest::qWait(200);
    EXPECT_TRUE(fake.runs().isEmpty());
    EXPECT_EQ(failureBox(), nullptr);
}

TEST_F(StartStopSheet, CloseWhileBusyDestroysTheSheetAndTheNextOneStartsIdle) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    // The stop holds until the sheet has been closed and a fresh one shown.
    sim.setFaults(json::parse(R"json({"fmsadmin STOP FMDAPI": {"holdUntil": "stop", "exit": 3, "output": "late"}})json"));
    WIN_Main* w = loggedIn(sim);
    WIN_StartStop* s = showSheet(w);
    click(s->GT_Btn_Stop7);
    ASSERT_EQ(s->LBL_dataapi->text(), "In progress...");
    // The mark is set at the click, before the tool has answered.
    ASSERT_TRUE(w->autorestartPlan().isStoppedByHand("FMDAPI"));
    QPointer<WIN_StartStop> old(s);
    // A press alone is enough for CLOSE to act; (150, 16) is the centre of the 300 by 33 label.
    QTest::mousePress(s->BTN_SendCancel1, Qt::LeftButton, {}, QPoint(150, 16));
    ASSERT_TRUE(QTest::qWaitFor([&] { return old.isNull(); }, testenv::scaled(10000)));
    EXPECT_EQ(WIN_StartStop::existing(), nullptr);

    // showSheet now has to build a new sheet, since WIN_StartStop::existing() returned null.
    WIN_StartStop* fresh = showSheet(w);
    EXPECT_TRUE(fresh->currentType.isEmpty());
    EXPECT_TRUE(fresh->currentStartStop.isEmpty());
    EXPECT_EQ(captions(fresh), laidOutCaptions());
    // The old command ends on its own: it reports to nobody, and the failed stop leaves the engine
    // to the automatic restart again.
    sim.release("stop");
    // The held run is recorded once it has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return componentRuns(sim).size() == 1 && !sim.fmsadminRuns().empty(); }, testenv::scaled(15000)));
    // The failed stop clears the by-hand mark even though no sheet remains to report to.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->autorestartPlan().isStoppedByHand("FMDAPI"); }, testenv::scaled(15000)));
    QTest::qWait(300);
    EXPECT_EQ(failureBox(), nullptr);
    EXPECT_EQ(captions(fresh), laidOutCaptions());
    // The fresh sheet accepts commands, so the old one's end did not leave it busy.
    click(fresh->GT_Btn_Start7);
    ASSERT_TRUE(waitIdle(fresh));
}

TEST_F(StartStopSheet, TheCloseLabelLightsUpUnderThePointer) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_StartStop* s = showSheet(loggedIn(sim));
    QLabel* close = s->BTN_SendCancel1;
    // Near-white on its red bar, white under the pointer.
    EXPECT_EQ(close->palette().color(QPalette::WindowText), QColor("#F0F0F0"));
    // Calls the enter and exit handlers directly instead of sending events.
    s->BTN_SendCancel1_MouseEnter();
    EXPECT_EQ(close->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(close->cursor().shape(), Qt::PointingHandCursor);
    s->BTN_SendCancel1_MouseExit();
    EXPECT_EQ(close->palette().color(QPalette::WindowText), QColor("#F0F0F0"));
    EXPECT_EQ(close->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(StartStopSheet, ANewSheetWithoutThePreferenceShowsOffAndWritesNothing) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = open(sim);
    // The preference does not exist before the sheet has been created.
    ASSERT_THROW(PreferencesModule::Preferences().Get("autorestartprocess"), PreferencesModule::PreferenceNotFoundException);
    WIN_StartStop* s = WIN_StartStop::instance();
    EXPECT_FALSE(s->SW_AutoRestart->value);
    // Creating the sheet and reading the switch writes no preference.
    EXPECT_THROW(PreferencesModule::Preferences().Get("autorestartprocess"), PreferencesModule::PreferenceNotFoundException);
    EXPECT_FALSE(w->AutorestartTimer->isActive());
    s->ShowModalWithin(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
    click(s->SW_AutoRestart);
    // Turning the switch on starts AutorestartTimer and stores true under autorestartprocess.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s->SW_AutoRestart->value; }, testenv::scaled(10000)));
    EXPECT_TRUE(w->AutorestartTimer->isActive());
    EXPECT_EQ(PreferencesModule::Preferences().Get("autorestartprocess"), QVariant(true));
    // Showing it again keeps what was set on it.
    s->hide();
    s->ShowModalWithin(w);
    EXPECT_TRUE(s->SW_AutoRestart->value);
}

}  // namespace
