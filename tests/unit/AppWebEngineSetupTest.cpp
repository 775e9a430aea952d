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
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(WebEngineSetup::chromiumFlags(given), QByteArray(expected)) << '"' << given << '"';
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
