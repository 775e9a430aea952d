#pragma once
// The server console page in the main window of the test process, aimed at a simulator: what the
// console page's tests share.
#include "LoginGuiSupport.h"
#include "TestEnv.h"

#include "app/WIN_Main.h"
#include "platform/ServerLayout.h"
#include "pages/console/CTN_ServerModel.h"
#include "pages/console/ConsoleCommands.h"
#include "pages/console/ConsoleDatabases.h"
#include "pages/stats/CTN_StatsModel.h"
#include "ui/GlobalColor.h"
#include "ui/SwitchBtn.h"

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace consoletest {

using logintest::LoginWindowTest;
using nlohmann::json;
using testenv::FmsSim;

// The grey of a command that does not act, and a palette colour.
inline const QColor kGrey(0x22, 0x22, 0x22);
inline QColor col(GlobalColor::Color c) { return GlobalColor::color(c); }

// A macOS server (PHP publishing, startup restoration) reached through the standard install folder:
// the folder its older admin API names ("filemac:") is no path on this machine, so that door is closed.
inline FmsSim::Options macHere(const QString& version = "19.1.1") {
    FmsSim::Options o = FmsSim::macServer(version);
    o.extraArgs << "--no-legacy-api";
    return o;
}

// The console page reached as a user does, with the messages it shows recorded.
class ConsolePage : public LoginWindowTest {
public:
    // What a user does and sees on the page; tables of cases call them too.
    static CTN_ServerModel* console() { return WIN_Main::existing()->CTN_ServerModel1; }

    static int rowOf(const QString& filename) {
        QTableWidget* list = console()->databases->Listbox1;
        for (int r = 0; r < list->rowCount(); ++r)
            if (list->item(r, 1)->text() == filename) return r;
        return -1;
    }

    static void select(const QStringList& filenames) {
        QTableWidget* list = console()->databases->Listbox1;
        list->clearSelection();
        for (const QString& f : filenames)
            list->selectionModel()->select(list->model()->index(rowOf(f), 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    static QString cell(const QString& filename, int column) {
        return console()->databases->Listbox1->item(rowOf(filename), column)->text();
    }

    static void pressLabel(QLabel* label) { QTest::mousePress(label, Qt::LeftButton, {}, QPoint(5, 5)); }

protected:
    // Logs in and opens the console through the sidebar, as a user does, and waits for its refresh. The
    // simulator stands where the platform's server installs itself.
    CTN_ServerModel* enter(const FmsSim& sim) {
        Platform::ServerLayout::setStandardInstallFolderForTests(sim.installFolder());
        WIN_Main* w = loggedIn(sim);
        EXPECT_TRUE(dashboardToolEnded());
        messages_ = std::make_unique<QSignalSpy>(w->CTN_ServerModel1, &CTN_ServerModel::messageShown);
        EXPECT_TRUE(w->BTN_Admin_Action());
        EXPECT_TRUE(settled());
        return w->CTN_ServerModel1;
    }

    // Waits until the page's Admin API exchange has reported.
    static bool settled(int timeoutMs = 15000) {
        QElapsedTimer t;
        t.start();
        while (console()->isBusy() && t.elapsed() < testenv::scaled(timeoutMs)) QTest::qWait(10);
        return !console()->isBusy();
    }

    // The messages the page has shown so far, in order; their boxes are closed.
    QStringList messages() {
        QStringList out;
        for (const auto& args : *messages_) out << args.at(1).toString();
        for (QMessageBox* box : console()->findChildren<QMessageBox*>()) box->done(QMessageBox::Ok);
        return out;
    }

    // Waits until the server command has ended and the refresh after it has reported.
    static bool waitIdle(int timeoutMs = 15000) {
        QElapsedTimer t;
        t.start();
        while ((console()->commands->shellProgress || console()->isBusy()) && t.elapsed() < testenv::scaled(timeoutMs)) QTest::qWait(20);
        return !console()->commands->shellProgress && !console()->isBusy();
    }

    // The simulator's record of one kind of request, by method and path suffix.
    static std::vector<json> sent(const FmsSim& sim, const std::string& method, const std::string& pathEnd) {
        std::vector<json> out;
        for (const auto& r : sim.requests()) {
            const std::string path = r.value("path", "");
            if ((method.empty() || r.value("method", "") == method) && path.size() >= pathEnd.size() &&
                path.compare(path.size() - pathEnd.size(), pathEnd.size(), pathEnd) == 0)
                out.push_back(r);
        }
        return out;
    }

    std::unique_ptr<QSignalSpy> messages_;
};

}  // namespace consoletest
