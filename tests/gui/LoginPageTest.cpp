#include "LoginGuiSupport.h"
#include "TestEnv.h"

#include "ui/Canvas.h"
#include "ui/PagePanel.h"
#include "pages/login/CTN_AdminModel.h"
#include "ui/Loader.h"
#include "ui/Trad.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

// The login page itself: the card and its controls at their places and in their colours, the name
// taken from the preferences, the centring, and the two ways of starting a login.
namespace {

using namespace logintest;

QColor textColor(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

class LoginPage : public LoginWindowTest {};

TEST_F(LoginPage, TheCardAndItsControlsStandAtTheirPlacesInTheirColours) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = open(sim);
    CTN_LoginModel* p = page();
    EXPECT_EQ(w->PagePanel1->Value(), 3);
    EXPECT_EQ(p->size(), QSize(700, 500));
    // Centred at the smallest page: 200 across, 25 down.
    EXPECT_EQ(p->CNV_Background->geometry(), QRect(200, 25, 300, 450));
    // In the pages' design area, below the menu bar if the window shows one.
    EXPECT_EQ(p->CNV_Background->mapTo(w, QPoint(0, -w->clientTop())), QPoint(451, 136));

    struct Place {
        QWidget* control;
        QRect inCard;
    };
    const Place places[] = {
        {p->FLD_User, {48, 249, 241, 40}},       {p->FLD_Password, {48, 301, 241, 40}},
        {p->BTN_Login, {52, 356, 232, 24}},      {p->CNV_ImgPassword, {20, 316, 20, 20}},
        {p->CNV_ImgUser, {20, 266, 20, 20}},     {p->CNV_Logo, {110, 88, 80, 80}},
        {p->LBL_AppName, {22, 178, 258, 20}},    {p->LBL_Version, {22, 196, 258, 20}},
        {p->Loader1, {107, 85, 87, 87}},         {p->LBL_Error, {13, 388, 274, 58}},
    };
    for (const Place& place : places) {
        EXPECT_EQ(place.control->parentWidget(), p->CNV_Background) << place.control->objectName().toStdString();
        EXPECT_EQ(place.control->geometry(), place.inCard) << place.control->objectName().toStdString();
    }
    // The busy indicator lies over the logo, centred on it within half a pixel.
    EXPECT_LE(std::abs(p->Loader1->geometry().center().x() - p->CNV_Logo->geometry().center().x()), 1);

    EXPECT_EQ(p->FLD_User->BackText, "Console admin account name");
    EXPECT_EQ(p->FLD_Password->BackText, "Password");
    EXPECT_TRUE(p->FLD_Password->isPassword);
    EXPECT_EQ(p->FLD_Password->Field()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(p->BTN_Login->text(), "LOGIN");
    EXPECT_EQ(textColor(p->BTN_Login), QColor("#E67E22"));
    EXPECT_EQ(p->LBL_AppName->text(), "Quorvel Console");
    EXPECT_EQ(textColor(p->LBL_AppName), QColor("#FFFFFF"));
    EXPECT_EQ(p->LBL_Version->text(), "Version 1.0.27");
    EXPECT_EQ(textColor(p->LBL_Version), QColor("#E67E22"));
    EXPECT_EQ(textColor(p->LBL_Error), QColor("#DE342E"));
    EXPECT_TRUE(p->Loader1->quorvel);
    EXPECT_FALSE(p->Loader1->isVisible());
    EXPECT_FALSE(p->LBL_Error->isVisible());
    EXPECT_TRUE(p->CNV_Logo->isVisible());
    EXPECT_EQ(p->palette().color(QPalette::Window), QColor("#3C424A"));

    // The card: its body, its dark header band.
    const QImage card = p->CNV_Background->grab().toImage();
    const qreal dpr = card.devicePixelRatio();
    EXPECT_EQ(card.pixelColor(int(5 * dpr), int(5 * dpr)), QColor("#25282D"));
    EXPECT_EQ(card.pixelColor(int(5 * dpr), int(60 * dpr)), QColor("#2C3036"));
    EXPECT_EQ(card.pixelColor(int(5 * dpr), int(440 * dpr)), QColor("#2C3036"));
}

TEST_F(LoginPage, TheHeaderStaysLoginWhateverTheButtonsTranslation) {
    Trad::addTranslation(QLocale().name(), "Trad.login", "CONNEXION");
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    open(sim);
    EXPECT_EQ(page()->BTN_Login->text(), "CONNEXION");
    // Compare the header band with one painted with the same text: only "LOGIN" matches it.
    const QImage header = page()->CNV_Background->grab(QRect(0, 0, 300, 50)).toImage();
    QImage expected(header.size(), header.format());
    expected.setDevicePixelRatio(header.devicePixelRatio());
    {
        QPainter g(&expected);
        g.fillRect(QRect(0, 0, 300, 50), QColor("#25282D"));
        QFont f = g.font();
        f.setPixelSize(14);
        g.setFont(f);
        g.setPen(QColor("#D0D0D0"));
        const qreal tw = QFontMetricsF(f, &expected).horizontalAdvance("LOGIN");
        g.drawText(QPointF((300 - tw) / 2, 30), "LOGIN");
    }
    EXPECT_EQ(header, expected);
    Trad::clearTranslations();
}

TEST_F(LoginPage, TheNameIsTakenFromThePreferencesAndThePasswordStartsEmpty) {
    storePreference("adminuser", QString("bob"));
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    open(sim);
    EXPECT_EQ(page()->FLD_User->getText(), "bob");
    EXPECT_EQ(page()->FLD_Password->getText(), "");
}

TEST_F(LoginPage, TheCardStaysCentredAsThePageGrows) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    open(sim);
    struct Case {
        QSize page;
        QPoint card;
    };
    // Half pixels are dropped.
    const Case cases[] = {{{700, 500}, {200, 25}}, {{701, 500}, {200, 25}}, {{701, 501}, {200, 25}},
                          {{900, 651}, {300, 100}}, {{1457, 900}, {578, 225}}};
    for (const Case& c : cases) {
        page()->resize(c.page);
        EXPECT_EQ(page()->CNV_Background->pos(), c.card) << c.page.width() << "x" << c.page.height();
    }
    // With the window: the page follows it, the card its centre.
    WIN_Main::existing()->resize(1430, 900 + WIN_Main::existing()->clientTop());
    ASSERT_TRUE(QTest::qWaitFor([] { return page()->size() == QSize(1000, 700); }, testenv::scaled(10000)));
    EXPECT_EQ(page()->CNV_Background->pos(), QPoint(350, 125));
}

TEST_F(LoginPage, LoginBrightensUnderThePointer) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    open(sim);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(page()->BTN_Login, &enter);
    EXPECT_EQ(textColor(page()->BTN_Login), QColor("#D35400"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(page()->BTN_Login, &leave);
    EXPECT_EQ(textColor(page()->BTN_Login), QColor("#E67E22"));
}

TEST_F(LoginPage, TheWindowKeepsItsNativeWindowOnceShownThoughItsPagesHoldWebViews) {
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    WIN_Main* w = open(sim, false);
    const WId shown = w->winId();
    // The busy indicator's page loads, and so does the web console's.
    QTest::qWait(1500);
    w->CTN_Admin->loadPage();
    QTest::qWait(1500);
    EXPECT_EQ(w->winId(), shown);
}

// What starts a login and what does not; each shows the busy card at once.
struct TriggerCase {
    const char* name;
    int how;  // 0 press on LOGIN, 1 Return in the password field, 2 Enter (keypad) there, 3 Return in the name field
    bool starts;
};
void PrintTo(const TriggerCase& c, std::ostream* os) { *os << c.name; }

class LoginTrigger : public LoginWindowTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(LoginTrigger, StartsOnAPressOrOnReturnInThePasswordFieldOnly) {
    const TriggerCase& c = GetParam();
    FmsSim sim;
    ASSERT_TRUE(sim.started());
    open(sim);
    type("admin", "pw");
    switch (c.how) {
    case 0: pressLogin(); break;
    case 1: QTest::keyClick(page()->FLD_Password->Field(), Qt::Key_Return); break;
    case 2: QTest::keyClick(page()->FLD_Password->Field(), Qt::Key_Enter, Qt::KeypadModifier); break;
    case 3: QTest::keyClick(page()->FLD_User->Field(), Qt::Key_Return); break;
    }
    EXPECT_EQ(page()->isBusy(), c.starts);
    if (!c.starts) {
        EXPECT_EQ(page()->BTN_Login->text(), "LOGIN");
        QTest::qWait(1300);
        EXPECT_TRUE(requestsTo(sim, "/fmsadminapi/auth").empty());
        return;
    }
    // The press alone has started it: the busy card shows before anything is sent.
    EXPECT_EQ(page()->BTN_Login->text(), "Authentication...");
    EXPECT_TRUE(page()->Loader1->isVisible());
    EXPECT_FALSE(page()->CNV_Logo->isVisible());
    EXPECT_TRUE(requestsTo(sim, "/fmsadminapi/auth").empty());
    ASSERT_TRUE(waitForOutcome());
    EXPECT_EQ(WIN_Main::existing()->PagePanel1->Value(), 0);
}

const TriggerCase kTriggers[] = {
    {"pressOnLogin", 0, true},
    {"returnInPassword", 1, true},
    {"keypadEnterInPassword", 2, true},
    {"returnInName", 3, false},
};
INSTANTIATE_TEST_SUITE_P(Ways, LoginTrigger, ::testing::ValuesIn(kTriggers),
                         [](const ::testing::TestParamInfo<TriggerCase>& info) { return info.param.name; });

}  // namespace
