#include "pages/logs/CTN_LogModel.h"

CTN_LogModel::CTN_LogModel(QWidget* parent) : QWidget(parent) { resize(1057, 700); }

void CTN_LogModel::refreshEventsLog() {}
