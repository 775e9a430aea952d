#include "pages/process/WIN_StartStop.h"

#include "app/Canvas.h"
#include "app/WIN_Main.h"
#include "server/PreferencesModule.h"
#include "ui/Anchors.h"
#include "ui/GlobalColor.h"
#include "ui/SwitchBtn.h"

#include <QPainter>

namespace {
WIN_StartStop* g_sheet = nullptr;
}

WIN_StartStop* WIN_StartStop::instance() {
    if (!g_sheet) {
        g_sheet = new WIN_StartStop(WIN_Main::existing());
        g_sheet->Event_Open();
    }
    return g_sheet;
}

WIN_StartStop* WIN_StartStop::existing() { return g_sheet; }

WIN_StartStop::WIN_StartStop(QWidget* parent) : QWidget(parent, Qt::Sheet) {
    Layout();
    CreateControls();
}

WIN_StartStop::~WIN_StartStop() {
    if (g_sheet == this) g_sheet = nullptr;
}

void WIN_StartStop::Layout() {
    setObjectName("WIN_StartStop");
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    // Made unseen; only the server console shows it.
    setVisible(false);
}

void WIN_StartStop::CreateControls() {
    CNV_Background = new Canvas(this);
    CNV_Background->setObjectName("CNV_Background");
    CNV_Background->setAttribute(Qt::WA_OpaquePaintEvent);
    CNV_Background->setGeometry(0, 0, kWidth, kHeight);
    CNV_Background->onPaint = [this](QPainter& g) { CNV_Background_Paint(g); };

    SW_AutoRestart = new SwitchBtn(CNV_Background);
    SW_AutoRestart->setObjectName("SW_AutoRestart");
    SW_AutoRestart->setGeometry(36, 474, 32, 15);
    Anchors::lock(SW_AutoRestart, Qt::TopEdge | Qt::RightEdge, QSize(kWidth, kHeight));
    connect(SW_AutoRestart, &SwitchBtn::change, this, &WIN_StartStop::SW_AutoRestart_change);
}

void WIN_StartStop::CNV_Background_Paint(QPainter& g) {
    g.fillRect(QRect(0, 0, CNV_Background->width(), CNV_Background->height()),
               GlobalColor::color(GlobalColor::background_mid));
}

void WIN_StartStop::Event_Open() {
    bool on = false;
    try {
        on = PreferencesModule::Preferences().Get(QStringLiteral("autorestartprocess")).toBool();
    } catch (...) {
        on = false;
    }
    SW_AutoRestart->setValue(on, false);
}

void WIN_StartStop::SW_AutoRestart_change() {
    const bool on = SW_AutoRestart->value;
    if (WIN_Main* main = WIN_Main::existing()) main->armAutorestart(on);
    PreferencesModule::Preferences().Set(QStringLiteral("autorestartprocess"), on);
}
