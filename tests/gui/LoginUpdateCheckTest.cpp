#include "LoginGuiSupport.h"
#include "TestEnv.h"

#include "ui/PagePanel.h"
#include "update/UpdateChecker.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <openssl/evp.h>
#include <openssl/x509.h>

// The main window's update check: a fresh checker at open and at each tick of its timer, set up with
// the updater's preferences file, the feed's key and address; and the console's own checker, which
// ends quietly when the feed cannot be reached.
namespace {

using namespace logintest;

struct Seen {
    QString folder, file, key, url;
    bool redirection = false;
    quint32 interaction = 0;
    bool handled = false;
    int executed = 0;
    int checker = 0;  // serial number given at construction; addresses can be reused once one is deleted
};
std::vector<Seen> g_seen;

int g_constructed = 0;

class RecordingChecker : public Updater::UpdateChecker {
public:
    RecordingChecker(const QString& folder, const QString& file)
        : UpdateChecker(folder, file), serial_(++g_constructed) {}
    void ExecuteAsync() override {
        Seen s{prefsFolder(), prefFileName(), ServerPublicRSAKey, UpdateURL, AllowRedirection, AllowedInteraction,
               receivers(SIGNAL(ExecuteAsyncComplete(Updater::UpdateChecker*))) > 0, 1, serial_};
        g_seen.push_back(s);
        completeLater(NoUpdateAvailable);
    }

private:
    int serial_;
};

class LoginUpdateCheck : public LoginWindowTest {
protected:
    void SetUp() override {
        g_seen.clear();
        Updater::setCheckerFactory(
            [](const QString& folder, const QString& file) { return new RecordingChecker(folder, file); });
    }
    void TearDown() override {
        LoginWindowTest::TearDown();
        Updater::setCheckerFactory(nullptr);
    }
};

bool isRsaPublicKey(const QString& hex) {
    const QByteArray der = QByteArray::fromHex(hex.toLatin1());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, long(der.size()));
    const bool rsa = key && EVP_PKEY_base_id(key) == EVP_PKEY_RSA && EVP_PKEY_bits(key) >= 2048 &&
                     p == reinterpret_cast<const unsigned char*>(der.constData()) + der.size();
    EVP_PKEY_free(key);
    return rsa;
}

TEST_F(LoginUpdateCheck, EachCheckMakesAFreshCheckerSetUpForTheFeed) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = open(sim);
    // One check at open.
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_TRUE(w->TimerUpdate->isActive());
    EXPECT_EQ(w->TimerUpdate->interval(), 20000000);

    // Then one per call, whatever the argument, and one per tick.
    w->checkUpdate(true);
    w->checkUpdate(false);
    w->TimerUpdate_Action();
    ASSERT_EQ(g_seen.size(), 4u);
    for (size_t i = 0; i < g_seen.size(); ++i) {
        const Seen& s = g_seen[i];
        EXPECT_EQ(s.folder, xdg_.dataHome() + "/quorvel-console") << i;
        EXPECT_EQ(s.file, "Updater_Preferences") << i;
        EXPECT_EQ(s.key.size(), 584) << i;
        EXPECT_EQ(s.key, s.key.toUpper()) << i;
        EXPECT_TRUE(isRsaPublicKey(s.key)) << i;
        const QUrl url(s.url);
        EXPECT_EQ(url.scheme(), "https") << i;
        EXPECT_TRUE(url.host().endsWith(".example")) << url.host().toStdString();
        EXPECT_EQ(url.path(), "/UpdateInformation.json") << i;
        EXPECT_TRUE(s.redirection) << i;
        EXPECT_EQ(s.interaction, 0xFFFFu) << i;
        EXPECT_TRUE(s.handled) << i;
        for (size_t j = 0; j < i; ++j) EXPECT_NE(s.checker, g_seen[j].checker) << i << " " << j;
    }
}

TEST_F(LoginUpdateCheck, AnUnreachableFeedEndsTheCheckQuietlyAndTheCheckerGoesAway) {
    Updater::setCheckerFactory(nullptr);
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = open(sim);
    const auto visibleWindows = [] {
        int n = 0;
        for (QWidget* top : QApplication::topLevelWidgets()) n += top->isVisible() ? 1 : 0;
        return n;
    };
    const int windowsBefore = visibleWindows();

    QPointer<Updater::UpdateChecker> checker =
        Updater::createUpdateChecker(xdg_.dataHome() + "/quorvel-console", "Updater_Preferences");
    ASSERT_TRUE(checker);
    EXPECT_EQ(checker->Result(), Updater::UpdateChecker::NotYetChecked);
    int completions = 0;
    Updater::UpdateChecker::ResultType outcome = Updater::UpdateChecker::NotYetChecked;
    QObject::connect(checker.data(), &Updater::UpdateChecker::ExecuteAsyncComplete, [&](Updater::UpdateChecker* c) {
        EXPECT_EQ(c, checker.data());
        outcome = c->Result();
        ++completions;
    });
    checker->UpdateURL = Updater::feedURL();
    checker->AllowRedirection = true;
    checker->ExecuteAsync();
    EXPECT_EQ(checker->Result(), Updater::UpdateChecker::FetchingUpdateInformation);
    ASSERT_TRUE(QTest::qWaitFor([&] { return completions == 1; }, testenv::scaled(30000))) << completions;
    // The feed's host does not resolve: the fetch fails and the outcome stays "fetching".
    EXPECT_EQ(outcome, Updater::UpdateChecker::FetchingUpdateInformation);
    // It lets itself go once its outcome is out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return checker.isNull(); }, testenv::scaled(10000)));

    // Through the window: nothing shows, the page stays.
    w->checkUpdate(false);
    QTest::qWait(300);
    EXPECT_EQ(visibleWindows(), windowsBefore);
    EXPECT_EQ(w->PagePanel1->Value(), 3);
}

}  // namespace
