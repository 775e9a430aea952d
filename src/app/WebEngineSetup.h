#pragma once
#include <QByteArray>
#include <QtGlobal>

// How the console's web views run, set once before the application object exists.
namespace WebEngineSetup {

// The web console's relay (Platform::CheckedRelay, started here, before the engine), the engine's
// switches, and without a graphics processor the drawing path. The user's own settings
// (QTWEBENGINE_CHROMIUM_FLAGS, QT_QUICK_BACKEND, QT_XCB_GL_INTEGRATION) stand, but for where the engine's
// connections go.
void beforeApplication();

// The drawing path alone: without a graphics processor, the views draw in software.
void chooseDrawing();

// The engine's switches with the console's own added to `given` (the user's), each at most once: one
// renderer for the console's pages unless the user set a limit, and, with the relay's port, every
// connection through the relay (the user's own switches on proxies and WebRTC's routes dropped, after one
// dash or two, as the engine reads them). The console's switches go before any lone "--", after which
// the engine reads none.
QByteArray chromiumFlags(const QByteArray& given, quint16 relayPort);

}  // namespace WebEngineSetup
