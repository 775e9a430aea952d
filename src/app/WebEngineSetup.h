#pragma once
#include <QByteArray>
#include <QString>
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
// connection through the relay. The user's words are read as the engine reads them (double quotes
// included); their switches on proxies and WebRTC's routes are dropped, after one dash or two, and the
// console's switches go before any lone "--", after which the engine reads none. Where how the engine
// would read the words is not certain, none of them is kept, and `dropped` says why.
QByteArray chromiumFlags(const QByteArray& given, quint16 relayPort, QString* dropped = nullptr);

}  // namespace WebEngineSetup
