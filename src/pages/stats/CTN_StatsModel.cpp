#include "pages/stats/CTN_StatsModel.h"

CTN_StatsModel::CTN_StatsModel(QWidget* parent) : QWidget(parent) { resize(1057, 700); }
