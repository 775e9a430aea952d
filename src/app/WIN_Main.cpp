#include "app/WIN_Main.h"

namespace {
WIN_Main* g_main = nullptr;
}

WIN_Main* WIN_Main::instance() {
    if (!g_main) g_main = new WIN_Main();
    return g_main;
}

WIN_Main::WIN_Main(QWidget* parent) : QWidget(parent) {
    setObjectName("WIN_Main");
    setWindowTitle("Quorvel Console");
    resize(1130, 700);
    setMinimumSize(1130, 700);
}
