#include "pages/login/CTN_AdminModel.h"

CTN_AdminModel::CTN_AdminModel(QWidget* parent) : QWidget(parent) { resize(1057, 700); }

void CTN_AdminModel::loadPage() {}
