#include "app/WebEngineSetup.h"

#include "platform/Graphics.h"

#include <QList>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace WebEngineSetup {
namespace {
// The console's own profile holds only pages it generated (the seven charts, the busy indicators, the
// analysis chart): one renderer process serves them all instead of one each. Pages from elsewhere (the
// web console, the release notes) have profiles of their own, whose processes are never shared.
const QByteArray kRendererLimit = QByteArrayLiteral("--renderer-process-limit");
const QByteArray kOneRenderer = kRendererLimit + QByteArrayLiteral("=1");
}  // namespace

QByteArray chromiumFlags(const QByteArray& given) {
    for (const QByteArray& word : given.simplified().split(' '))
        if (word == kRendererLimit || word.startsWith(kRendererLimit + '=')) return given;
    const QByteArray trimmed = given.trimmed();
    return trimmed.isEmpty() ? kOneRenderer : trimmed + ' ' + kOneRenderer;
}

void beforeApplication() {
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", chromiumFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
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
