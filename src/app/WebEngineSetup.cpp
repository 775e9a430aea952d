#include "app/WebEngineSetup.h"

#include "platform/CheckedRelay.h"
#include "platform/Graphics.h"

#include <QCoreApplication>
#include <QList>
#include <QUtf8StringView>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>
#include <optional>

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

// A word as the engine takes it: blanks and control characters at its ends do not count.
QByteArray trimmed(const QByteArray& word) {
    qsizetype begin = 0, end = word.size();
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (begin < end && blank(word[begin])) ++begin;
    while (end > begin && blank(word[end - 1])) --end;
    return word.mid(begin, end - begin);
}

// The switch a word names as the engine reads it, after "--" or "-" and up to any '='; empty for a word
// that names none.
QByteArray switchName(const QByteArray& word) {
    const qsizetype dashes = word.startsWith("--") ? 2 : word.startsWith('-') ? 1 : 0;
    if (dashes == 0 || dashes == word.size()) return {};
    const qsizetype equals = word.indexOf('=');
    return word.mid(dashes, equals < 0 ? -1 : equals - dashes);
}

// A lone "--" ends the engine's switches: no word after it is one.
const QByteArray kLastSwitch = QByteArrayLiteral("--");

// The words of the variable as the engine splits them: at blanks, but for those between double quotes,
// which open and close such a stretch anywhere in a word and are themselves dropped. Nothing else
// escapes anything. Empty words are left out: the engine reads them as no switch. None, saying why, where
// how the engine reads a word is not certain: bytes that are no UTF-8, a control character, a backslash
// (which some readers take as an escape), or a quote left open.
std::optional<QList<QByteArray>> engineWords(const QByteArray& flags, QString* why) {
    const auto unsure = [&](const char* reason) {
        if (why) *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    if (!QUtf8StringView(flags).isValidUtf8()) return unsure("it is not UTF-8");
    QList<QByteArray> words;
    QByteArray word;
    bool quoted = false;
    for (const char c : flags) {
        if ((uchar(c) < 0x20 || c == 0x7f)) return unsure("it holds a control character");
        if (c == '\\') return unsure("it holds a backslash");
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            if (!word.isEmpty()) words << word;
            word.clear();
        } else {
            word += c;
        }
    }
    if (quoted) return unsure("a quote is left open");
    if (!word.isEmpty()) words << word;
    return words;
}

// A word written back so that the engine reads it as it read it.
QByteArray written(const QByteArray& word) { return word.contains(' ') ? '"' + word + '"' : word; }
}  // namespace

QByteArray chromiumFlags(const QByteArray& given, quint16 relayPort, QString* dropped) {
    QString why;
    const std::optional<QList<QByteArray>> read = engineWords(given, &why);
    if (!read && dropped) *dropped = why;
    QList<QByteArray> words, afterSwitches;
    bool hasRendererLimit = false;
    for (const QByteArray& word : read.value_or(QList<QByteArray>())) {
        const QByteArray taken = trimmed(word);
        if (!afterSwitches.isEmpty() || taken == kLastSwitch) {
            afterSwitches << written(word);
            continue;
        }
        const QByteArray name = switchName(taken);
        // Dropped whatever their letters' case, though the engine reads them in small letters alone.
        if (kRouteSwitches.contains(name.toLower())) continue;
        hasRendererLimit = hasRendererLimit || name == kRendererLimit;
        words << written(word);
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
    // It ends with the application object, before the program's statics go: its threads read some.
    qAddPostRoutine(&Platform::CheckedRelay::stopForProcess);
    const Platform::CheckedRelay* relay = Platform::CheckedRelay::forProcess();
    QString dropped;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            chromiumFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), relay ? relay->port() : quint16(0), &dropped));
    if (!dropped.isEmpty())
        std::fprintf(stderr, "quorvel-console: QTWEBENGINE_CHROMIUM_FLAGS is not used: %s, so how the web engine would "
                             "read it is not certain\n",
                     dropped.toLocal8Bit().constData());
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
