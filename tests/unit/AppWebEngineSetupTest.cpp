#include <gtest/gtest.h>

#include "app/WebEngineSetup.h"
#include "platform/Graphics.h"

#include <QFile>
#include <QTemporaryDir>

// How the console sets up its web views before start: one renderer process for its own pages, added to
// the user's engine switches without overriding theirs; and whether the machine has a graphics processor.
namespace {

TEST(WebEngineSetup, AddsOneRendererToTheUsersSwitchesOnce) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "--renderer-process-limit=1"},
        {"  ", "--renderer-process-limit=1"},
        {"--lang=de", "--lang=de --renderer-process-limit=1"},
        {"--renderer-process-limit=1", "--renderer-process-limit=1"},
        {"--lang=de --renderer-process-limit=4", "--lang=de --renderer-process-limit=4"},
        {"--renderer-process-limit 3", "--renderer-process-limit 3"},
        {"--renderer-process-limits=2", "--renderer-process-limits=2 --renderer-process-limit=1"},
        // The engine reads a switch after one dash as after two.
        {"-renderer-process-limit=4", "-renderer-process-limit=4"},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(WebEngineSetup::chromiumFlags(given, 0), QByteArray(expected)) << '"' << given << '"';
}

// With the relay listening, the engine's every connection goes through it, loopback's too, and WebRTC
// sends no UDP of its own; the user's own switches on where connections go would open another way.
TEST(WebEngineSetup, EveryConnectionOfTheEngineGoesThroughTheRelay) {
    const QByteArray ours = "--renderer-process-limit=1 --proxy-server=socks5://127.0.0.1:40123 "
                            "--proxy-bypass-list=<-loopback> --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
    const std::pair<const char*, QByteArray> cases[] = {
        {"", ours},
        {"--lang=de", "--lang=de " + ours},
        {"--proxy-server=http://proxy.invalid:3128 --lang=de", "--lang=de " + ours},
        {"--no-proxy-server --proxy-pac-url=http://pac.invalid/ --proxy-auto-detect", ours},
        {"--proxy-bypass-list=127.0.0.1 --force-webrtc-ip-handling-policy=default", ours},
        {"--proxy-servers=x", "--proxy-servers=x " + ours},
        // The engine reads a switch after one dash as after two.
        {"-no-proxy-server -proxy-server=http://proxy.invalid:3128 -force-webrtc-ip-handling-policy=default", ours},
        // A lone "--" ends the engine's switches: every word after it is none, so ours go before it.
        {"--lang=de -- --proxy-server=x", "--lang=de " + ours + " -- --proxy-server=x"},
        {"--", ours + " --"},
        // The engine drops double quotes and keeps the blanks between them: a quoted switch is one, and
        // a quoted "--" ends the switches as a plain one does.
        {"\"--no-proxy-server\"", ours},
        {"\"--proxy-auto-detect\" --lang=de", "--lang=de " + ours},
        {"--a \"--proxy-pac-url=http://pac.invalid/\"", "--a " + ours},
        {"--\"no-proxy-server\" -\"-proxy-server=x\"", ours},
        {"\" --no-proxy-server\"", ours},
        {"--NO-PROXY-SERVER", ours},
        {"\"--\" --lang=de", ours + " -- --lang=de"},
        {"--\"\" --proxy-server=x", ours + " -- --proxy-server=x"},
        {"\"\"-- --lang=de", ours + " -- --lang=de"},
        {"--lang=de \"\" --", "--lang=de " + ours + " --"},
        // A quoted stretch with blanks stays one word, and is written back so.
        {"--user-agent=\"Quorvel Console\" --no-proxy-server", "\"--user-agent=Quorvel Console\" " + ours},
        {"\"--renderer-process-limit=4\"", "--renderer-process-limit=4 " + ours.mid(ours.indexOf(' ') + 1)},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(WebEngineSetup::chromiumFlags(given, 40123).toStdString(), expected.toStdString())
            << '"' << given << '"';
}

// Where how the engine reads the user's words is not certain, none of them is kept, and the console
// says why; its own switches still go to the engine.
TEST(WebEngineSetup, WordsTheEngineMayReadOtherwiseAreNotKept) {
    const QByteArray ours = "--renderer-process-limit=1 --proxy-server=socks5://127.0.0.1:40123 "
                            "--proxy-bypass-list=<-loopback> --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
    const std::pair<QByteArray, const char*> cases[] = {
        {"--lang=de \"--no-proxy-server", "a quote is left open"},
        {"--lang=de\\ --no-proxy-server", "it holds a backslash"},
        {"--lang=de\t--no-proxy-server", "it holds a control character"},
        {"--lang=de\n--no-proxy-server", "it holds a control character"},
        {"--lang=\xff --no-proxy-server", "it is not UTF-8"},
    };
    for (const auto& [given, why] : cases) {
        QString dropped;
        EXPECT_EQ(WebEngineSetup::chromiumFlags(given, 40123, &dropped).toStdString(), ours.toStdString())
            << '"' << given.constData() << '"';
        EXPECT_EQ(dropped, why) << '"' << given.constData() << '"';
    }
    QString dropped;
    WebEngineSetup::chromiumFlags("\"--lang=de\"", 40123, &dropped);
    EXPECT_EQ(dropped, "");
}

TEST(Graphics, AGraphicsProcessorIsARenderNodeThisUserMayOpen) {
    const std::pair<QStringList, bool> cases[] = {
        {{}, false},
        {{"card0"}, false},                   // a display adapter without a GPU, as on servers
        {{"card0", "renderD128"}, true},
        {{"renderD129"}, true},
    };
    for (const auto& [nodes, expected] : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        for (const QString& node : nodes) {
            QFile f(dir.filePath(node));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(Platform::hasRenderNode(dir.path()), expected) << nodes.join(' ').toStdString();
    }
    EXPECT_FALSE(Platform::hasRenderNode(QStringLiteral("/nonexistent-device-folder")));
}

}  // namespace
