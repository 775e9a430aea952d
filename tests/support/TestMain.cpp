#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// Every test executable gets a QApplication: widgets and painting need one, and the harness uses QProcess.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest discovers them before each run) needs no display connection.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    if (!getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
