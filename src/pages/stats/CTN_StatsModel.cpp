#include "pages/stats/CTN_StatsModel.h"

#include "app/WIN_Main.h"
#include "server/FmServerController.h"
#include "ui/Anchors.h"

#include <QComboBox>

namespace {
QComboBox* makePopup(QWidget* page, const char* name, QRect geometry, const QStringList& rows, int selected) {
    auto* popup = new QComboBox(page);
    popup->setObjectName(name);
    popup->setGeometry(geometry);
    QFont f = popup->font();
    f.setPixelSize(11);
    popup->setFont(f);
    popup->addItems(rows);
    popup->setCurrentIndex(selected);
    Anchors::lock(popup, Anchors::kLeftTop, QSize(1057, 700));
    return popup;
}
}  // namespace

CTN_StatsModel::CTN_StatsModel(QWidget* parent) : QWidget(parent) {
    resize(1057, 700);
    PM_statsInterval = makePopup(this, "PM_statsInterval", QRect(157, 56, 54, 20),
                                 {"1", "5", "10", "15", "20", "25", "30", "40", "50", "60", "80", "100", "125", "150",
                                  "175", "200", "225", "250", "275", "300"},
                                 1);
    PM_statsMaxLogSize = makePopup(this, "PM_statsMaxLogSize", QRect(157, 78, 54, 20),
                                   {"5", "10", "15", "20", "25", "30", "40", "50", "60", "80", "100", "125", "150",
                                    "175", "200", "225", "250", "275", "300", "400", "500", "600", "700", "800", "900",
                                    "1000"},
                                   6);
}

CTN_StatsModel::~CTN_StatsModel() = default;

void CTN_StatsModel::showAfterLogin(const QString& name, const QString& password, bool, const QString&) {
    if (!FmServerStats)
        FmServerStats = std::make_unique<FmServerModule::FmServerController>(name, password, true, QString());
    else
        FmServerStats->setCredentials(name, password);
    if (WIN_Main* main = WIN_Main::existing()) main->showDashboard();
}

void CTN_StatsModel::stopAfterLogout() { FmServerStats.reset(); }
