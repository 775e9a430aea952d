#include "pages/login/CTN_LoginModel.h"

CTN_LoginModel::CTN_LoginModel(QWidget* parent) : QWidget(parent) { resize(700, 500); }
