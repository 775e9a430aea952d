#pragma once
// What every fuzzer shares: a Qt application for the code that expects one, a private folder for the
// files a reader is given, and a check that stops the run like a crash, so libFuzzer keeps the input.
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// A broken promise of the code under test: reported with the input that broke it.
#define FUZZ_CHECK(condition)                                                                    \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (0)

inline QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// One QCoreApplication for the whole run; Qt's own messages are dropped so they cannot slow it down.
inline void startQt() {
    static int argc = 1;
    static char name[] = "fuzzer";
    static char* argv[] = {name, nullptr};
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

// A folder of this run's own, removed when the run ends.
inline QString folder() {
    static QTemporaryDir dir;
    return dir.path() + QLatin1Char('/');
}

inline QString writeFile(const QString& name, const QByteArray& content) {
    const QString path = folder() + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    if (f.write(content) != content.size()) std::abort();
    return path;
}

}  // namespace fuzz
