#pragma once
#include <QByteArray>

// How the console's web views run, set once before the application object exists.
namespace WebEngineSetup {

// The engine's switches, and without a graphics processor the drawing path. The user's own settings
// (QTWEBENGINE_CHROMIUM_FLAGS, QT_QUICK_BACKEND, QT_XCB_GL_INTEGRATION) stand.
void beforeApplication();

// The drawing path alone: without a graphics processor, the views draw in software.
void chooseDrawing();

// The engine's switches with the console's own added to `given` (the user's), each at most once.
QByteArray chromiumFlags(const QByteArray& given);

}  // namespace WebEngineSetup
