#include "pages/analysis/CTN_AnalyseModel.h"

CTN_AnalyseModel::CTN_AnalyseModel(QWidget* parent) : QWidget(parent) { resize(1057, 700); }

void CTN_AnalyseModel::ShowChart() {}
