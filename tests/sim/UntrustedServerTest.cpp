// The server access layer and a stand-in server that another user runs on the server's ports: no
// request with credentials reaches it through either admin API, and its tool is not run.
#include "SimHarness.h"
#include "TestEnv.h"
#include "platform/LocalTrust.h"
#include "server/FmApiController.h"
#include "server/FmServerController.h"
#include "server/InstallFolder.h"
#include "server/ServerContext.h"

#include <gtest/gtest.h>
#include <unistd.h>

using FmServerModule::FmApiController;
using FmServerModule::FmServerController;
using FmServerModule::ServerContext;

namespace {

constexpr int kStranger = 65534;

TEST(UntrustedServer, GetsNoCredentialsThroughEitherApiAndItsToolIsNotRun) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the stand-in server runs as uid 65534";
    testenv::FmsSim::Options o;
    o.runAsUid = kStranger;
    testenv::FmsSim theirs(o);
    ASSERT_TRUE(theirs.started()) << theirs.output().toStdString();
    ServerContext::instance().FMVersion = 19;

    FmApiController api("127.0.0.1", theirs.adminPort(), theirs.legacyPort(), 2);
    EXPECT_EQ(api.fetchServerFolder("admin", "pw"), "error");
    ASSERT_TRUE(api.untrustedPort().has_value());
    EXPECT_EQ(api.untrustedPort()->port, theirs.legacyPort());
    EXPECT_EQ(api.untrustedPort()->owner, std::optional<uint>(kStranger));
    EXPECT_EQ(api.getConfigAndDatabase("admin", "pw"), "error");
    EXPECT_EQ(api.actionsFiles("admin", "pw", "CLOSED", {"1"}), "error");
    EXPECT_TRUE(theirs.requests().empty()) << theirs.requests().dump();

    // Its tool, should its folder be known some other way, is not run with the password.
    ServerContext::instance().folderURL = FmServerModule::InstallFolder::escape(theirs.installFolder());
    FmServerController tool("admin", "pw");
    EXPECT_FALSE(tool.checkCredentials());
    EXPECT_FALSE(tool.setServerStats(true));
    EXPECT_TRUE(theirs.fmsadminRuns().empty()) << theirs.fmsadminRuns().dump();

    // The same server run by the console's own user is asked as always.
    testenv::FmsSim ours;
    ASSERT_TRUE(ours.started());
    FmApiController ourApi("127.0.0.1", ours.adminPort(), ours.legacyPort(), 2);
    EXPECT_NE(ourApi.fetchServerFolder("admin", "pw"), "error");
    EXPECT_FALSE(ourApi.untrustedPort().has_value());
    ServerContext::instance().folderURL = FmServerModule::InstallFolder::escape(ours.installFolder());
    EXPECT_TRUE(tool.checkCredentials());
    EXPECT_EQ(ours.fmsadminRuns().size(), 1u);
}

}  // namespace
