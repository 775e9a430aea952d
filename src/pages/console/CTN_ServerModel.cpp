#include "pages/console/CTN_ServerModel.h"

CTN_ServerModel::CTN_ServerModel(QWidget* parent) : QWidget(parent) { resize(1057, 500); }

void CTN_ServerModel::updateData() {}
