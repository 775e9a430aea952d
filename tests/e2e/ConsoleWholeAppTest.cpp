#include <gtest/gtest.h>

#include "LoginE2eSupport.h"

#include <QElapsedTimer>

#include <algorithm>

// The whole console's server page against the simulator: CONSOLE reads the server, RESTART SERVER waits
// for its confirmation, and CONFIRM runs the server's tool and reads the server again; a stalled server
// holds neither the sidebar nor LOGOUT, and its error comes once the request has waited 10 s. A press
// acts on what it was pressed on, with the values it was pressed with, and one made during a refresh
// only once that refresh has read the server; APPLY sends only what was changed, so another
// administrator's change stays; a command reaches no file but the one it was pressed on, and a press
// that spends its time limit says so; nothing of a session outlives its LOGOUT.
namespace {

using namespace logine2e;

// Design places in the window (1130 × 700); the page stands at 73,0 and is 200 pixels taller than its
// layout, so the commands panel sits 200 pixels lower.
constexpr QPoint kRestartServer(73 + 678 + 40, 200 + 377 + 20);
constexpr QPoint kConfirm(73 + 856 + 87, 200 + 445 + 12);
constexpr QPoint kCancelBar(73 + 668 + 5, 200 + 445 + 12);
const std::string kAuth = "/fmi/admin/api/v2/user/auth";
// The sidebar's CONSOLE button lit, and the dark header band of the page's commands panel.
constexpr QPoint kConsoleButtonFill(5, 200), kCommandsHeader(741, 416);

// The databases panel's refresh button; in the configuration panel (its top at 200 + 211), the Maximum
// Files and Max Pro Connections fields and APPLY CHANGES with the left end of its bar.
constexpr QPoint kRefresh(73 + 995 + 15, 30 + 15);
constexpr QRect kMaxFilesField(73 + 146, 200 + 292, 66, 18), kMaxProField(73 + 371, 200 + 264, 66, 18);
constexpr QPoint kApply(73 + 29 + 304, 200 + 445 + 12);
constexpr QPoint kApplyBar(73 + 20 + 14, 200 + 445 + 3);
const std::string kGeneral = "/fmi/admin/api/v2/server/config/general";
// The first two rows of the list (Contacts.fmp12, Inventory.fmp12), where the Name column shows nothing
// but the row's own background, and CLOSE in the commands panel.
constexpr QPoint kContactsRow(73 + 20 + 250, 110), kInventoryRow(73 + 20 + 250, 140);
constexpr QPoint kClose(73 + 740 + 25, 200 + 263 + 25), kVerify(73 + 959 + 32, 200 + 263 + 25);
constexpr QPoint kOpen(73 + 678 + 25, 200 + 263 + 25), kPause(73 + 823 + 25, 200 + 263 + 25);

size_t patches(const FmsSim& sim, const std::string& path) {
    size_t n = 0;
    for (const auto& r : sim.requests()) n += r.value("method", "") == "PATCH" && r.value("path", "") == path ? 1 : 0;
    return n;
}

// The field shows a value: light text on its black.
bool fieldShowsText(const Console& console, QRect field) {
    const QImage shot = grabArea(console.x, console.window, field);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (qGray(shot.pixel(x, y)) > 128) return true;
    return false;
}

// The list shows its rows, the first one unselected on its own background.
bool listShown(const Console& console) {
    return sameColor(pixelAt(console.x, console.window, kContactsRow), "#2C3036");
}

// Selects a row of the list shown with a click; false when its look never changes.
bool selectRow(const Console& console, QPoint row) {
    const QColor unselected = pixelAt(console.x, console.window, row);
    console.click(row);
    return waitFor([&] { return pixelAt(console.x, console.window, row) != unselected; }, 5000);
}

bool applyShown(const Console& console) {
    return sameColor(pixelAt(console.x, console.window, kApplyBar), "#27AE60");
}

// Types a new Maximum Files over the field's text.
void typeMaxFiles(const Console& console, const QString& digits) {
    console.click(kMaxFilesField.center());
    console.x.key("a", true);
    console.x.typeText(digits);
}

// Another administrator changes settings through the Admin API, with a login of its own: the token it
// used (its requests are told apart from the console's by it), or empty when the server refused.
std::string otherAdministratorChanges(const FmsSim& sim, const std::string& path, const json& members) {
    const HttpResult login = httpRequest(sim.adminPort(), "POST", QByteArray::fromStdString(kAuth),
                                         {"Authorization: Basic " + QByteArray("admin:pw").toBase64()});
    const json answer = json::parse(login.body.toStdString(), nullptr, false);
    if (login.status != 200 || !answer.is_object() || !answer.contains("response")) return {};
    const std::string token = answer["response"].value("token", "");
    const QByteArray bearer = "Authorization: Bearer " + QByteArray::fromStdString(token);
    const HttpResult change = httpRequest(sim.adminPort(), "PATCH", QByteArray::fromStdString(path),
                                          {bearer, "Content-Type: application/json"},
                                          QByteArray::fromStdString(members.dump()));
    httpRequest(sim.adminPort(), "DELETE", QByteArray::fromStdString(kAuth + "/" + token), {bearer});
    return change.status == 200 ? token : std::string();
}

// The bodies of the console's changes to one settings path, oldest first: another administrator's,
// made with `otherToken`, are left out.
std::vector<json> consoleChanges(const FmsSim& sim, const std::string& path, const std::string& otherToken) {
    std::vector<json> out;
    for (const auto& r : sim.requests())
        if (r.value("method", "") == "PATCH" && r.value("path", "") == path &&
            r["headers"].value("authorization", "") != "Bearer " + otherToken)
            out.push_back(json::parse(r["body"].get<std::string>(), nullptr, false));
    return out;
}

// The database's state and clients on the server.
std::pair<std::string, int> serverState(const FmsSim& sim, const std::string& filename) {
    const json state = sim.state();
    for (const json& db : state["databases"])
        if (db["filename"] == filename) return {db["status"], db["clients"]};
    return {};
}

// The console's last exchange has ended with its logout.
bool exchangeEnded(const FmsSim& sim) {
    const json requests = sim.requests();
    return !requests.empty() && requests.back().value("method", "") == "DELETE";
}

bool onConsole(const Console& console) {
    return sameColor(pixelAt(console.x, console.window, kConsoleButtonFill), "#3C424A") &&
           sameColor(pixelAt(console.x, console.window, kCommandsHeader), "#25282D");
}

TEST(ConsoleWholeApp, ConsoleReadsTheServerAndAConfirmedRestartRunsTheTool) {
    WholeConsole run;
    ASSERT_TRUE(run.startOnConsolePage());
    FmsSim& sim = run.sim;
    Console& console = *run.console;

    console.click(kRestartServer);
    EXPECT_TRUE(waitFor([&] { return sameColor(pixelAt(console.x, console.window, kCancelBar), "#C0392B"); }, 15000))
        << "no red bar behind CANCEL";
    EXPECT_TRUE(toolRuns(sim, "RESTART").empty());

    console.click(kConfirm);
    ASSERT_TRUE(waitFor([&] { return toolRuns(sim, "RESTART").size() == 1; }, 10000));
    EXPECT_EQ(toolRuns(sim, "RESTART")[0], (QStringList{"RESTART", "SERVER", "-y", "-u", "admin", "-p", "pw"}));
    // The command's end reads the server again; the bars are gone.
    EXPECT_TRUE(waitFor([&] { return countRequests(sim, kDatabases) == 2; }, 15000));
    EXPECT_TRUE(waitFor([&] { return !sameColor(pixelAt(console.x, console.window, kCancelBar), "#C0392B"); }, 15000))
        << "the red bar stayed";

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

TEST(ConsoleWholeApp, AStalledServerHoldsNeitherTheSidebarNorLogoutAndFailsAfterTenSeconds) {
    WholeConsole run;
    ASSERT_TRUE(run.startLoggedIn());
    FmsSim& sim = run.sim;
    Console& console = *run.console;
    // The Admin API's login never answers: not a byte, until long after the client has given up.
    sim.setFaults({{"POST " + kAuth, {{"stallMs", 60000}, {"stallPart", "none"}}}});

    // CONSOLE shows its page while its refresh waits on the server; meanwhile the sidebar shows the
    // dashboard at once. A page held by the request would show only when it fails, ten seconds on, so
    // anything well inside that proves nothing waited (a loaded machine may take seconds to paint).
    constexpr int kHeldBound = 5000;
    QElapsedTimer sinceConsole;
    sinceConsole.start();
    console.click(kConsole);
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, kAuth) == 1; }, 5000));
    ASSERT_TRUE(waitFor([&] { return onConsole(console); }, kHeldBound)) << "the page waited for the server";
    QElapsedTimer sinceStats;
    sinceStats.start();
    console.click(kStats);
    EXPECT_TRUE(waitFor([&] { return console.onDashboard(); }, kHeldBound)) << "the sidebar waited for the server";
    EXPECT_LT(sinceStats.elapsed(), kHeldBound);
    // The error comes when the request has had 10 s without a byte.
    const unsigned long box = console.windows.waitFor(console.app.pid(), false, 20000);
    const qint64 errorAfter = sinceConsole.elapsed();
    ASSERT_NE(box, 0UL) << "no error message";
    EXPECT_GE(errorAfter, 9000);
    // Not the 60 s stall's end, nor a second limit after the first; the slack is for a loaded machine.
    EXPECT_LE(errorAfter, 10000 + testenv::scaled(1000));
    console.x.closeWindow(box);
    ASSERT_TRUE(waitFor([&] { return console.windows.waitFor(console.app.pid(), false, 0) == 0; }, 5000));

    // Again, and LOGOUT while the request waits: the login card shows at once, and the request left
    // behind reports nothing.
    console.click(kConsole);
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, kAuth) == 2; }, 5000));
    ASSERT_TRUE(waitFor([&] { return onConsole(console); }, kHeldBound)) << "the page waited for the server";
    QElapsedTimer sinceLogout;
    sinceLogout.start();
    console.click(kLogout);
    EXPECT_TRUE(waitFor([&] { return console.onLoginCard(); }, kHeldBound)) << "LOGOUT waited for the server";
    EXPECT_LT(sinceLogout.elapsed(), kHeldBound);
    EXPECT_EQ(console.windows.waitFor(console.app.pid(), false, 12000), 0UL) << "the dropped refresh reported";

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

// A setting changed and applied while a refresh waits on the server is not lost: APPLY CHANGES stays
// with its bar through the refresh, and the change reaches the server once the refresh has ended.
TEST(ConsoleWholeApp, ASettingAppliedDuringARefreshReachesTheServerAfterIt) {
    WholeConsole run;
    ASSERT_TRUE(run.startOnConsolePage());
    FmsSim& sim = run.sim;
    Console& console = *run.console;
    ASSERT_TRUE(waitFor([&] { return fieldShowsText(console, kMaxFilesField); }, 15000)) << "no settings shown";

    // The next refresh's read of the databases is held 6 s by the server.
    sim.setFaults({{"GET " + kDatabases, {{"once", true}, {"delayMs", 6000}}}});
    console.click(kRefresh);
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, kDatabases) == 2; }, 15000));
    console.click(kMaxFilesField.center());
    console.x.key("a", true);
    console.x.typeText("150");
    ASSERT_TRUE(waitFor([&] { return sameColor(pixelAt(console.x, console.window, kApplyBar), "#27AE60"); }, 5000))
        << "APPLY CHANGES did not show";
    console.click(kApply);

    // Until the change goes out, APPLY CHANGES keeps its bar (the screen is read before the requests, so
    // a bar gone with no change sent yet is caught).
    bool barKept = true;
    ASSERT_TRUE(waitFor(
        [&] {
            const bool green = sameColor(pixelAt(console.x, console.window, kApplyBar), "#27AE60");
            const bool patched = patches(sim, kGeneral) > 0;
            if (!green && !patched) barKept = false;
            return patched || !barKept;
        },
        30000))
        << "the change never reached the server";
    EXPECT_TRUE(barKept) << "APPLY CHANGES went away before the change was sent";
    std::vector<json> records;
    for (const auto& r : sim.requests()) records.push_back(r);
    const auto patch = std::find_if(records.begin(), records.end(), [&](const json& r) {
        return r.value("method", "") == "PATCH" && r.value("path", "") == kGeneral;
    });
    ASSERT_NE(patch, records.end()) << "the change never reached the server";
    EXPECT_EQ(json::parse((*patch)["body"].get<std::string>())["maxFiles"], 150.0);
    // It went out after the held refresh had ended with its logout.
    const auto held = std::find_if(records.begin(), records.end(), [&](const json& r) {
        return r.value("path", "") == kDatabases;
    });
    const auto heldSecond = std::find_if(held + 1, records.end(), [&](const json& r) {
        return r.value("path", "") == kDatabases;
    });
    ASSERT_LT(heldSecond, patch);
    EXPECT_NE(std::find_if(heldSecond, patch, [](const json& r) { return r.value("method", "") == "DELETE"; }), patch);
    EXPECT_TRUE(waitFor([&] { return sim.state()["settings"]["general"]["maxFiles"] == 150; }, 5000));
    // The reload after the apply shows the server holding it: no more APPLY CHANGES, and no message.
    EXPECT_TRUE(waitFor([&] { return !sameColor(pixelAt(console.x, console.window, kApplyBar), "#27AE60"); }, 15000));
    EXPECT_EQ(console.windows.waitFor(console.app.pid(), false, 0), 0UL) << "a message was shown";

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

// A database command pressed while a refresh waits on the server goes, once the refresh has ended, to
// the database it was pressed on, not to the row clicked meanwhile.
TEST(ConsoleWholeApp, ACommandWaitingForARefreshClosesTheDatabaseItWasPressedOn) {
    WholeConsole run;
    ASSERT_TRUE(run.startOnConsolePage());
    FmsSim& sim = run.sim;
    Console& console = *run.console;
    ASSERT_TRUE(waitFor([&] { return listShown(console); }, 15000)) << "no databases shown";
    ASSERT_TRUE(selectRow(console, kContactsRow)) << "Contacts.fmp12 was not selected";

    // The next read of the databases is held 4 s: CLOSE, then a click on Inventory's row just to look at it.
    sim.setFaults({{"GET " + kDatabases, {{"once", true}, {"delayMs", 4000}}}});
    console.click(kRefresh);
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, kDatabases) == 2; }, 15000));
    console.click(kClose);
    ASSERT_TRUE(selectRow(console, kInventoryRow)) << "Inventory.fmp12 was not selected";
    ASSERT_EQ(patches(sim, kDatabases + "/1") + patches(sim, kDatabases + "/2"), 0u) << "sent before the refresh ended";

    // The command's check of its target reads the databases a third time, and its own refresh a fourth.
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, kDatabases) == 4; }, 20000)) << "no command ran";
    EXPECT_EQ(patches(sim, kDatabases + "/1"), 1u);
    EXPECT_EQ(patches(sim, kDatabases + "/2"), 0u) << "the row clicked during the wait got the command";
    const json databases = sim.state()["databases"];
    for (const json& db : databases) {
        if (db["filename"] == "Contacts.fmp12") EXPECT_EQ(db["status"], "CLOSED");
        if (db["filename"] == "Inventory.fmp12") EXPECT_EQ(db["status"], "NORMAL");
    }
    EXPECT_EQ(console.windows.waitFor(console.app.pid(), false, 0), 0UL) << "a message was shown";

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

// An APPLY waiting for a refresh that could not read the server's settings is not sent: what it would
// have sent beside the edit is older than the server, and could undo another administrator's change.
// The edit and its bar stay, and a press once a refresh has read the server sends it.
TEST(ConsoleWholeApp, AnApplyWaitingForAFailedRefreshIsNotSentAndStaysForTheNextPress) {
    WholeConsole run;
    ASSERT_TRUE(run.startOnConsolePage());
    FmsSim& sim = run.sim;
    Console& console = *run.console;
    ASSERT_TRUE(waitFor([&] { return fieldShowsText(console, kMaxFilesField); }, 15000)) << "no settings shown";

    // Another administrator raises Max Pro Connections from 250; the next read of the security settings
    // is held, then refused.
    json state = sim.state();
    state["settings"]["general"]["maxProConnections"] = 300;
    ASSERT_TRUE(sim.writeState(state));
    const std::string security = "/fmi/admin/api/v2/server/config/security";
    sim.setFaults({{"GET " + security, {{"once", true}, {"delayMs", 4000}, {"refuse", true}}}});
    console.click(kRefresh);
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, security) == 2; }, 15000));
    typeMaxFiles(console, "156");
    ASSERT_TRUE(waitFor([&] { return applyShown(console); }, 5000)) << "APPLY CHANGES did not show";
    console.click(kApply);

    // The refresh's error, then, once it is closed, the message that the changes were not sent.
    const unsigned long refreshError = console.windows.waitFor(console.app.pid(), false, 20000);
    ASSERT_NE(refreshError, 0UL) << "the failed refresh said nothing";
    console.x.closeWindow(refreshError);
    unsigned long notSent = 0;
    EXPECT_TRUE(waitFor(
        [&] {
            notSent = console.windows.waitFor(console.app.pid(), false, 0);
            return notSent != 0 && notSent != refreshError;
        },
        5000))
        << "no message said the changes were not sent";
    if (notSent && notSent != refreshError) console.x.closeWindow(notSent);
    ASSERT_TRUE(waitFor([&] { return console.windows.waitFor(console.app.pid(), false, 0) == 0; }, 5000));
    EXPECT_EQ(patches(sim, kGeneral), 0u) << "the apply went out after its refresh failed";
    EXPECT_EQ(sim.state()["settings"]["general"]["maxProConnections"], 300);
    EXPECT_EQ(sim.state()["settings"]["general"]["maxFiles"], 125);
    EXPECT_TRUE(applyShown(console)) << "the edit's bar went";

    // Pressed again with a refresh that reads the server (during it or after it), APPLY sends the edit
    // alone, and the server keeps the other administrator's value.
    sim.setFaults(json::object());
    const size_t reads = countRequests(sim, kDatabases);
    console.click(kRefresh);
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, kDatabases) > reads; }, 15000));
    console.click(kApply);
    ASSERT_TRUE(waitFor([&] { return patches(sim, kGeneral) == 1; }, 15000)) << "the second press sent nothing";
    json sent;
    for (const auto& r : sim.requests())
        if (r.value("method", "") == "PATCH" && r.value("path", "") == kGeneral) sent = json::parse(r["body"].get<std::string>());
    EXPECT_EQ(sent.dump(), R"({"maxFiles":156})");
    EXPECT_TRUE(waitFor([&] { return sim.state()["settings"]["general"]["maxFiles"] == 156; }, 5000));
    EXPECT_EQ(sim.state()["settings"]["general"]["maxProConnections"], 300);
    EXPECT_TRUE(waitFor([&] { return !applyShown(console); }, 15000));

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

// LOGOUT ends the session on the page too: after a new login the editor shows what the server holds,
// with no APPLY CHANGES, and no database is selected.
TEST(ConsoleWholeApp, AfterLogoutANewLoginShowsTheServersValuesWithoutApplyOrSelection) {
    WholeConsole run;
    ASSERT_TRUE(run.startOnConsolePage());
    FmsSim& sim = run.sim;
    Console& console = *run.console;
    ASSERT_TRUE(waitFor([&] { return fieldShowsText(console, kMaxFilesField); }, 15000)) << "no settings shown";
    ASSERT_TRUE(waitFor([&] { return listShown(console); }, 15000)) << "no databases shown";
    const QColor unselected = pixelAt(console.x, console.window, kContactsRow);
    ASSERT_TRUE(selectRow(console, kContactsRow));
    typeMaxFiles(console, "150");
    ASSERT_TRUE(waitFor([&] { return applyShown(console); }, 5000)) << "APPLY CHANGES did not show";
    // The field as it shows the edit without its cursor: the keyboard goes to Max Pro Connections.
    console.click(kMaxProField.center());
    QImage edited;
    ASSERT_TRUE(waitFor(
        [&] {
            const QImage before = grabArea(console.x, console.window, kMaxFilesField);
            QThread::msleep(600);  // longer than the cursor's blink
            edited = grabArea(console.x, console.window, kMaxFilesField);
            return !edited.isNull() && edited == before;
        },
        10000));

    console.click(kLogout);
    ASSERT_TRUE(waitFor([&] { return console.onLoginCard(); }, 15000));
    // Meanwhile the server's value changes.
    json state = sim.state();
    state["settings"]["general"]["maxFiles"] = 140;
    ASSERT_TRUE(sim.writeState(state));
    // The name is remembered; the password is asked again.
    console.click(kPasswordField);
    console.x.typeText("pw");
    console.x.key("Return");
    ASSERT_TRUE(waitFor([&] { return console.onDashboard(); }, 20000));
    const size_t reads = countRequests(sim, kDatabases);
    console.click(kConsole);
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, kDatabases) > reads; }, 15000));

    // The field shows a value other than the edit (the server's), and nothing differs from the server.
    EXPECT_TRUE(waitFor(
        [&] {
            return fieldShowsText(console, kMaxFilesField) &&
                   grabArea(console.x, console.window, kMaxFilesField) != edited;
        },
        15000))
        << "the last session's edit is still in the field";
    EXPECT_FALSE(applyShown(console)) << "APPLY CHANGES outlived the logout";
    EXPECT_EQ(pixelAt(console.x, console.window, kContactsRow), unselected) << "the selection outlived the logout";
    EXPECT_EQ(sim.state()["settings"]["general"]["maxFiles"], 140);

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

// Another administrator's change to one limit stays when this one applies another: APPLY sends only what
// was changed here, the limits as whole numbers.
TEST(ConsoleWholeApp, AnApplyLeavesAnotherAdministratorsChangeInPlace) {
    WholeConsole run;
    ASSERT_TRUE(run.startOnConsolePage());
    FmsSim& sim = run.sim;
    Console& console = *run.console;
    ASSERT_TRUE(waitFor([&] { return fieldShowsText(console, kMaxFilesField); }, 15000)) << "no settings shown";

    // The page shows Max PSoS Sessions 100; meanwhile another administrator sets it to 150.
    const std::string other = otherAdministratorChanges(sim, kGeneral, {{"maxPSOS", 150}});
    ASSERT_FALSE(other.empty()) << "the other administrator's change was refused";
    ASSERT_EQ(sim.state()["settings"]["general"]["maxPSOS"], 150);
    typeMaxFiles(console, "141");
    ASSERT_TRUE(waitFor([&] { return applyShown(console); }, 5000)) << "APPLY CHANGES did not show";
    console.click(kApply);

    ASSERT_TRUE(waitFor([&] { return !consoleChanges(sim, kGeneral, other).empty(); }, 15000))
        << "the change never reached the server";
    const std::vector<json> changes = consoleChanges(sim, kGeneral, other);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].dump(), R"({"maxFiles":141})");
    EXPECT_TRUE(waitFor([&] { return !applyShown(console); }, 15000)) << "APPLY CHANGES stayed after the reload";
    ASSERT_TRUE(waitFor([&] { return sim.state()["settings"]["general"]["maxFiles"] == 141; }, 5000));
    const json general = sim.state()["settings"]["general"];
    EXPECT_EQ(general["maxPSOS"], 150) << "the other administrator's change was undone";
    EXPECT_EQ(console.windows.waitFor(console.app.pid(), false, 0), 0UL) << "a message was shown";

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

// An APPLY pressed while a refresh waits on the server sends what it was pressed with: a field typed into
// afterwards is a new edit for a later press, not part of this one. Another administrator's change made
// meanwhile stays.
TEST(ConsoleWholeApp, AnApplyWaitingForARefreshSendsTheValuesItWasPressedWith) {
    WholeConsole run;
    ASSERT_TRUE(run.startOnConsolePage());
    FmsSim& sim = run.sim;
    Console& console = *run.console;
    ASSERT_TRUE(waitFor([&] { return fieldShowsText(console, kMaxFilesField); }, 15000)) << "no settings shown";
    typeMaxFiles(console, "140");
    ASSERT_TRUE(waitFor([&] { return applyShown(console); }, 5000)) << "APPLY CHANGES did not show";

    // The next refresh is held by the server after it has read the settings; APPLY waits for it. The hold
    // ends once this side is done, well within the console's own bound on a silent answer.
    const std::string schedules = "/fmi/admin/api/v2/schedules";
    sim.setFaults({{"GET " + schedules, {{"once", true}, {"holdUntil", "refresh"}}}});
    console.click(kRefresh);
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, schedules) == 2; }, 15000));
    console.click(kApply);
    // The administrator moves on to the next field, and another one changes Max PSoS Sessions.
    console.click(kMaxProField.center());
    console.x.key("a", true);
    console.x.typeText("1");
    const std::string other = otherAdministratorChanges(sim, kGeneral, {{"maxPSOS", 150}});
    ASSERT_FALSE(other.empty()) << "the other administrator's change was refused";
    ASSERT_TRUE(consoleChanges(sim, kGeneral, other).empty()) << "sent before the refresh ended";
    sim.release("refresh");

    ASSERT_TRUE(waitFor([&] { return !consoleChanges(sim, kGeneral, other).empty(); }, 20000))
        << "the change never reached the server";
    std::vector<json> changes = consoleChanges(sim, kGeneral, other);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].dump(), R"({"maxFiles":140})");
    // The simulator records a request before it acts on it.
    ASSERT_TRUE(waitFor([&] { return sim.state()["settings"]["general"]["maxFiles"] == 140; }, 5000));
    json general = sim.state()["settings"]["general"];
    EXPECT_EQ(general["maxProConnections"], 250) << "what was typed after the press went out with it";
    EXPECT_EQ(general["maxPSOS"], 150) << "the other administrator's change was undone";
    EXPECT_EQ(console.windows.waitFor(console.app.pid(), false, 0), 0UL) << "a message was shown";

    // The apply's reload keeps the later edit, and the next press sends it alone.
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, kDatabases) == 3; }, 15000)) << "no reload after the apply";
    EXPECT_TRUE(applyShown(console)) << "the later edit was lost";
    // The reload reads on after the databases, and a click while the apply's exchange still runs is taken
    // for a second click on that apply: click until the later edit goes out.
    ASSERT_TRUE(waitFor(
        [&] {
            if (consoleChanges(sim, kGeneral, other).size() >= 2) return true;
            console.click(kApply);
            return false;
        },
        15000))
        << "the later edit was never sent";
    changes = consoleChanges(sim, kGeneral, other);
    EXPECT_EQ(changes[1].dump(), R"({"maxProConnections":1})");
    ASSERT_TRUE(waitFor([&] { return sim.state()["settings"]["general"]["maxProConnections"] == 1; }, 5000));
    general = sim.state()["settings"]["general"];
    EXPECT_EQ(general["maxFiles"], 140);
    EXPECT_EQ(general["maxPSOS"], 150);

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

// The server numbered its files afresh after the page read them, as a restart by someone else may do:
// Contacts and Inventory swapped ids. CLOSE pressed at once on Contacts reaches neither file, since the
// server's list read in the command's own session names another file under its id, and a box says so.
TEST(ConsoleWholeApp, ACommandAfterARenumberingReachesNoOtherFile) {
    WholeConsole run;
    ASSERT_TRUE(run.startOnConsolePage());
    FmsSim& sim = run.sim;
    Console& console = *run.console;
    ASSERT_TRUE(waitFor([&] { return listShown(console); }, 15000)) << "no databases shown";
    ASSERT_TRUE(selectRow(console, kContactsRow)) << "Contacts.fmp12 was not selected";
    ASSERT_EQ(serverState(sim, "Inventory.fmp12"), (std::pair<std::string, int>{"NORMAL", 1}));
    json state = sim.state();
    for (json& db : state["databases"]) {
        if (db["filename"] == "Contacts.fmp12") db["id"] = "2";
        if (db["filename"] == "Inventory.fmp12") db["id"] = "1";
    }
    ASSERT_TRUE(sim.writeState(state));

    console.click(kClose);
    const unsigned long box = console.windows.waitFor(console.app.pid(), false, 20000);
    ASSERT_NE(box, 0UL) << "nothing said the command was not sent";
    EXPECT_EQ(patches(sim, kDatabases + "/1") + patches(sim, kDatabases + "/2"), 0u);
    EXPECT_EQ(serverState(sim, "Inventory.fmp12"), (std::pair<std::string, int>{"NORMAL", 1})) << "its client was put out";
    EXPECT_EQ(serverState(sim, "Contacts.fmp12").first, "NORMAL");
    console.x.closeWindow(box);

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

// A press whose calls spend the time limit (the server trickled its logout) has no refresh after it: a box
// says so, and the row shows what the server confirmed, so the commands that act follow it: PAUSE does
// not, OPEN does.
TEST(ConsoleWholeApp, APressThatSpendsTheLimitSaysSoAndLeavesNoStaleRow) {
    FmsSim sim(fixedPorts());
    ASSERT_TRUE(sim.started());
    XdgGuard xdg;
    QProcessEnvironment env;
    env.insert("QC_TEST_EXCHANGE_LIMIT_MS", QString::number(scaled(3000)));
    Console console(xdg.dataHome(), env);
    ASSERT_NE(console.window, 0UL) << console.app.output().toStdString();
    ASSERT_TRUE(console.logIn("admin", "pw"));
    console.click(kConsole);
    ASSERT_TRUE(waitFor([&] { return countRequests(sim, kDatabases) == 1 && exchangeEnded(sim); }, 15000));
    ASSERT_TRUE(waitFor([&] { return listShown(console); }, 15000)) << "no databases shown";
    ASSERT_TRUE(selectRow(console, kContactsRow)) << "Contacts.fmp12 was not selected";

    sim.setFaults({{"DELETE /fmi/admin/api/v2/user/auth/*", {{"once", true}, {"trickleMs", 500}}}});
    const size_t reads = countRequests(sim, kDatabases);
    console.click(kClose);
    ASSERT_TRUE(waitFor([&] { return patches(sim, kDatabases + "/1") == 1; }, 20000)) << "CLOSE did not act";
    const unsigned long box = console.windows.waitFor(console.app.pid(), false, 30000);
    ASSERT_NE(box, 0UL) << "no box said the page was not read again\n" << console.app.output().toStdString();
    EXPECT_EQ(serverState(sim, "Contacts.fmp12").first, "CLOSED");
    // The command's check read the databases; no refresh followed it.
    EXPECT_EQ(countRequests(sim, kDatabases), reads + 1);
    console.x.closeWindow(box);
    ASSERT_TRUE(waitFor([&] { return console.windows.waitFor(console.app.pid(), false, 0) == 0; }, 5000));

    // PAUSE does nothing on a closed database; OPEN goes out, and nothing before it.
    console.click(kPause);
    console.click(kOpen);
    ASSERT_TRUE(waitFor([&] { return patches(sim, kDatabases + "/1") == 2; }, 20000)) << "OPEN did not act";
    std::vector<std::string> bodies;
    for (const auto& r : sim.requests())
        if (r.value("method", "") == "PATCH") bodies.push_back(r.value("body", ""));
    EXPECT_EQ(bodies, (std::vector<std::string>{R"({"status":"CLOSED"})", R"({"status":"OPENED"})"}));

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

// VERIFY acts on the database it was pressed on: a click on another row before the tool runs changes
// nothing of it.
TEST(ConsoleWholeApp, VerifyChecksTheDatabaseItWasPressedOn) {
    WholeConsole run;
    ASSERT_TRUE(run.startOnConsolePage());
    FmsSim& sim = run.sim;
    Console& console = *run.console;
    ASSERT_TRUE(waitFor([&] { return listShown(console); }, 15000)) << "no databases shown";
    ASSERT_TRUE(selectRow(console, kContactsRow)) << "Contacts.fmp12 was not selected";

    console.click(kVerify);
    ASSERT_TRUE(selectRow(console, kInventoryRow)) << "Inventory.fmp12 was not selected";
    ASSERT_TRUE(waitFor([&] { return !toolRuns(sim, "VERIFY").empty(); }, 15000)) << "no verification ran";
    const std::vector<QStringList> runs = toolRuns(sim, "VERIFY");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (QStringList{"VERIFY", "-y", "-u", "admin", "-p", "pw", "Contacts.fmp12"}));
    EXPECT_EQ(console.windows.waitFor(console.app.pid(), false, 0), 0UL) << "a message was shown";

    console.app.terminate();
    EXPECT_TRUE(console.app.waitForExit(15000));
}

}  // namespace
