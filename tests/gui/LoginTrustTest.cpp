#include "FileModesObeyed.h"
#include "ForeignListener.h"
#include "LoginGuiSupport.h"
#include "TestEnv.h"

#include "pages/login/CTN_AdminModel.h"
#include "platform/LocalTrust.h"
#include "ui/PagePanel.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// The login against a stand-in server the console must not trust: another user's listener on the
// older admin API's port receives no name and password, and a tool that another user could have put or
// changed is not run; the card says which.
namespace {

using namespace logintest;

constexpr uint kStranger = 65534;

class LoginTrust : public LoginWindowTest {};

TEST_F(LoginTrust, AnotherUsersServerGetsNoPasswordAndTheCardSaysItsPortIsHeld) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the stand-in server runs as uid 65534";
    FmsSim::Options so;
    so.runAsUid = int(kStranger);
    FmsSim sim(so);
    ASSERT_TRUE(sim.started()) << sim.output().toStdString();
    WIN_Main* w = open(sim);
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(errorShown(), QString("Port %1 is held by another user (%2), not by the server: the name and "
                                    "password were not sent.")
                                .arg(sim.legacyPort())
                                .arg(Platform::LocalTrust::accountName(kStranger)));
    // Only the version probe, which carries nothing, reached it.
    for (const auto& r : sim.requests()) EXPECT_EQ(r.value("path", ""), "/fmws/serverinfo") << r.dump();
    EXPECT_TRUE(sim.fmsadminRuns().empty());
    EXPECT_EQ(w->folderURL(), "");
    EXPECT_EQ(w->PagePanel1->Value(), 3);
}

// The server listens on every IPv4 address, and another user on the same ports on every IPv6 address,
// for IPv6 alone: the console's connections reach the server all the same, so it logs in and shows the
// web console.
TEST_F(LoginTrust, AnotherUsersIpv6OnlyListenerOnTheServersPortsLeavesTheServerTrusted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: a socket of uid 65534";
    FmsSim::Options so;
    so.extraArgs = {"--listen-address", "0.0.0.0"};
    FmsSim sim(so);
    ASSERT_TRUE(sim.started()) << sim.output().toStdString();
    using testenv::ForeignListener;
    const ForeignListener legacy(kStranger, ForeignListener::Where::EveryIpv6Only, quint16(sim.legacyPort()));
    const ForeignListener admin(kStranger, ForeignListener::Where::EveryIpv6Only, quint16(sim.adminPort()));
    ASSERT_EQ(legacy.port(), sim.legacyPort());
    ASSERT_EQ(admin.port(), sim.adminPort());

    WIN_Main* w = loggedIn(sim);
    ASSERT_EQ(errorShown().toStdString(), "");
    EXPECT_EQ(requestsTo(sim, "/fmsadminapi/auth").size(), 1u);

    w->PagePanel1->setValue(2);
    QSignalSpy loads(w->CTN_Admin, &CTN_AdminModel::viewerLoadFinished);
    w->CTN_Admin->loadPage();
    // The dashboard's charts load in the engine meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads.count() == 1 || w->CTN_Admin->LBL_loadError->isVisible(); },
                                testenv::scaled(60000)));
    ASSERT_EQ(loads.count(), 1) << w->CTN_Admin->LBL_loadError->text().toStdString();
    EXPECT_TRUE(loads.first().at(0).toBool());
    EXPECT_EQ(requestsTo(sim, "/admin-console/signin").size(), 1u);
}

// The older admin API is the console user's own, but the tool under the folder it names could have been
// put there or changed by someone else, or its folder cannot even be looked into: the card says what the
// check found.
struct ToolCase {
    const char* name;
    bool needsRoot;
    std::function<void(const FmsSim&)> spoil;
    std::function<QString(const FmsSim&)> finding;
    bool modesObeyed = false;  // the console obeys file modes as a user does, also as root
};
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }
class LoginUntrustedTool : public LoginWindowTest, public ::testing::WithParamInterface<ToolCase> {};

QString real(const QString& path) { return QFileInfo(path).canonicalFilePath(); }
QString binFolder(const FmsSim& s) { return s.installFolder() + "Database Server/bin"; }

TEST_P(LoginUntrustedTool, IsNotRunAndTheCardSaysWhy) {
    const ToolCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root: a file of another user";
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    const QString finding = c.finding(sim);
    c.spoil(sim);
    std::optional<testenv::FileModesObeyed> modes;
    if (c.modesObeyed) ASSERT_TRUE(modes.emplace().ok());
    WIN_Main* w = open(sim);
    type("admin", "pw");
    pressLogin();
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(errorShown().toStdString(), ("The server's tool was not run: " + finding + ".").toStdString());
    EXPECT_TRUE(sim.fmsadminRuns().empty()) << sim.fmsadminRuns().dump();
    EXPECT_EQ(requestsTo(sim, "/fmsadminapi/auth").size(), 1u);
    EXPECT_EQ(w->PagePanel1->Value(), 3);
    modes.reset();
    QFile::setPermissions(sim.installFolder() + "Database Server", QFile::Permissions(0x7755));
}

void setMode(const QString& path, mode_t mode) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0); }
void setOwner(const QString& path, uint uid) {
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), uid_t(uid), gid_t(-1)), 0);
}

const ToolCase kToolCases[] = {
    {"toolWritableByEveryone", false, [](const FmsSim& s) { setMode(s.fmsadminPath(), 0777); },
     [](const FmsSim& s) { return real(s.fmsadminPath()) + " can be changed by every user"; }},
    {"folderWritableByEveryone", false, [](const FmsSim& s) { setMode(binFolder(s), 0777); },
     [](const FmsSim& s) { return real(binFolder(s)) + " can be changed by every user"; }},
    {"toolOfAnotherUser", true, [](const FmsSim& s) { setOwner(s.fmsadminPath(), kStranger); },
     [](const FmsSim& s) {
         return real(s.fmsadminPath()) + " belongs to another user (" + Platform::LocalTrust::accountName(kStranger) + ")";
     }},
    {"installFolderOfAnotherUser", true, [](const FmsSim& s) { setOwner(s.installFolder(), kStranger); },
     [](const FmsSim& s) {
         return real(s.installFolder()) + " belongs to another user (" + Platform::LocalTrust::accountName(kStranger) + ")";
     }},
    {"folderThatCannotBeEntered", false, [](const FmsSim& s) { setMode(s.installFolder() + "Database Server", 0); },
     [](const FmsSim& s) { return real(binFolder(s)) + " cannot be examined (Permission denied)"; }, true},
};
INSTANTIATE_TEST_SUITE_P(Tools, LoginUntrustedTool, ::testing::ValuesIn(kToolCases),
                         [](const ::testing::TestParamInfo<ToolCase>& info) { return info.param.name; });

}  // namespace
