#include "app/WebEngineSetup.h"

#include "platform/CheckedRelay.h"
#include "platform/Graphics.h"

#include <QList>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>

namespace WebEngineSetup {
namespace {
// The console's own profile holds only pages it generated (the seven charts, the busy indicators, the
// analysis chart): one renderer process serves them all instead of one each. Pages from elsewhere (the
// web console, the release notes) have profiles of their own, whose processes are never shared.
const QByteArray kRendererLimit = QByteArrayLiteral("renderer-process-limit");
const QByteArray kOneRenderer = QByteArrayLiteral("--renderer-process-limit=1");

// Where the engine's connections go: the console's relay is the one way out, loopback included, and
// WebRTC sends no UDP of its own. The user's own switches on these would open another way, so they go.
const QList<QByteArray> kRouteSwitches = {"proxy-server",      "proxy-bypass-list", "no-proxy-server",
                                          "proxy-pac-url",     "proxy-auto-detect",
                                          "force-webrtc-ip-handling-policy"};

// The switch a word names as the engine reads it, after "--" or "-" and up to any '='; empty for a word
// that names none.
QByteArray switchName(const QByteArray& word) {
    const qsizetype dashes = word.startsWith("--") ? 2 : word.startsWith('-') ? 1 : 0;
    if (dashes == 0) return {};
    const qsizetype equals = word.indexOf('=');
    return word.mid(dashes, equals < 0 ? -1 : equals - dashes);
}

// A lone "--" ends the engine's switches: no word after it is one.
const QByteArray kLastSwitch = QByteArrayLiteral("--");
}  // namespace

QByteArray chromiumFlags(const QByteArray& given, quint16 relayPort) {
    QList<QByteArray> words, afterSwitches;
    bool hasRendererLimit = false;
    for (const QByteArray& word : given.simplified().split(' ')) {
        if (word.isEmpty()) continue;
        if (!afterSwitches.isEmpty() || word == kLastSwitch) {
            afterSwitches << word;
            continue;
        }
        const QByteArray name = switchName(word);
        if (kRouteSwitches.contains(name)) continue;
        hasRendererLimit = hasRendererLimit || name == kRendererLimit;
        words << word;
    }
    if (!hasRendererLimit) words << kOneRenderer;
    if (relayPort != 0)
        words << "--proxy-server=socks5://127.0.0.1:" + QByteArray::number(relayPort) << "--proxy-bypass-list=<-loopback>"
              << "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";
    return (words + afterSwitches).join(' ');
}

void beforeApplication() {
    // Listening before the engine starts, which takes its switches once.
    QString why;
    if (!Platform::CheckedRelay::startForProcess(&why))
        std::fprintf(stderr, "quorvel-console: %s; the web admin console will not load\n", why.toLocal8Bit().constData());
    const Platform::CheckedRelay* relay = Platform::CheckedRelay::forProcess();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            chromiumFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), relay ? relay->port() : quint16(0)));
    chooseDrawing();
}

void chooseDrawing() {
    if (Platform::hasGraphicsProcessor() || qEnvironmentVariableIsSet("QT_QUICK_BACKEND")) return;
    // Without a GPU, OpenGL is a software rasteriser: composing the views through it costs more
    // processor time and memory than drawing them in software outright. The engine then draws its pages
    // in software too, and no OpenGL is loaded at all.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
}

}  // namespace WebEngineSetup
