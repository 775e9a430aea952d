#pragma once
// The main window in the test process, aimed at a simulator on ephemeral ports, with private
// preferences: what the login, web admin console and update-check tests share.
#include <gtest/gtest.h>

#include "SimHarness.h"
#include "TestEnv.h"
#include "app/App.h"
#include "ui/PagePanel.h"
#include "app/WIN_Main.h"
#include "pages/login/CTN_LoginModel.h"
#include "pages/stats/CTN_StatsModel.h"
#include "server/PreferencesModule.h"
#include "ui/GT_InputField.h"
#include "ui/SwitchBtn.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

namespace logintest {

using testenv::FmsSim;

inline WIN_Main::Options optionsFor(const FmsSim& sim) {
    WIN_Main::Options o;
    o.serverInfoUrl = QStringLiteral("http://127.0.0.1:%1/fmws/serverinfo").arg(sim.infoPort());
    // The start command goes nowhere, so the tool's record holds only what the login runs.
    o.fmsadminPath = QStringLiteral("/nonexistent/fmsadmin");
    o.adminPort = sim.adminPort();
    o.legacyPort = sim.legacyPort();
    return o;
}

// Requests the simulator received on one path, oldest first.
inline std::vector<nlohmann::json> requestsTo(const FmsSim& sim, const std::string& path) {
    std::vector<nlohmann::json> out;
    for (const auto& r : sim.requests())
        if (r.value("path", "") == path) out.push_back(r);
    return out;
}

inline std::vector<QStringList> toolRuns(const FmsSim& sim) {
    std::vector<QStringList> out;
    for (const auto& run : sim.fmsadminRuns()) {
        QStringList argv;
        for (const auto& a : run.value("argv", nlohmann::json::array())) argv << QString::fromStdString(a.get<std::string>());
        out.push_back(argv);
    }
    return out;
}

// The tool runs once `count` have come: after a login, the dashboard's own run follows the login's check
// from another thread, so it may come after the login's outcome shows.
inline std::vector<QStringList> toolRunsOnceThere(const FmsSim& sim, size_t count) {
    (void)QTest::qWaitFor([&] { return toolRuns(sim).size() >= count; }, testenv::scaled(10000));
    return toolRuns(sim);
}

// A fresh preferences store in a private data folder, opened as the application opens it, then the
// main window against the simulator, its server check passed.
class LoginWindowTest : public ::testing::Test {
protected:
    void TearDown() override { delete WIN_Main::existing(); }

    // Stored before the window opens; the login page reads the name as it opens.
    void storePreference(const QString& key, const QVariant& value) { pendingPrefs_.append({key, value}); }

    WIN_Main* open(const FmsSim& sim, bool waitForGate = true) {
        App::openPreferences();
        for (const auto& [key, value] : pendingPrefs_) PreferencesModule::Preferences().Set(key, value);
        WIN_Main* w = WIN_Main::create(optionsFor(sim));
        if (waitForGate) {
            QElapsedTimer t;
            t.start();
            while (!w->serverGatePassed() && t.elapsed() < testenv::scaled(20000)) QTest::qWait(20);
            EXPECT_TRUE(w->serverGatePassed());
        }
        return w;
    }

    // Opens the window and logs in; the login succeeds and leaves the first page showing.
    WIN_Main* loggedIn(const FmsSim& sim, const QString& name = "admin", const QString& password = "pw") {
        WIN_Main* w = open(sim);
        type(name, password);
        pressLogin();
        EXPECT_TRUE(waitForOutcome());
        EXPECT_EQ(w->PagePanel1->Value(), 0);
        return w;
    }

    static CTN_LoginModel* page() { return WIN_Main::existing()->CTN_Login; }

    static void type(const QString& name, const QString& password) {
        page()->FLD_User->setText(name);
        page()->FLD_Password->setText(password);
    }

    // A press on LOGIN, as the mouse gives it.
    static void pressLogin() { QTest::mousePress(page()->BTN_Login, Qt::LeftButton, {}, QPoint(10, 10)); }

    // Waits until the attempt has shown its outcome.
    static bool waitForOutcome(int timeoutMs = 20000) {
        QElapsedTimer t;
        t.start();
        while (page()->isBusy() && t.elapsed() < testenv::scaled(timeoutMs)) QTest::qWait(20);
        return !page()->isBusy();
    }

    // Waits until the dashboard's logging commands after a login have ended. They run the tool beside the
    // console, and on busy cores its run is recorded long after the login, so a record cleared before
    // then would take it in as the console's; their switch waits disabled until the last one has ended.
    static bool dashboardToolEnded(int timeoutMs = 15000) {
        const SwitchBtn* logging = WIN_Main::existing()->CTN_Stats->SW_setServerStats;
        return QTest::qWaitFor([logging] { return logging->isEnabled(); }, testenv::scaled(timeoutMs));
    }

    static QString errorShown() { return page()->LBL_Error->isVisible() ? page()->LBL_Error->text() : QString(); }

    testenv::XdgGuard xdg_;

private:
    QList<QPair<QString, QVariant>> pendingPrefs_;
};

}  // namespace logintest
