#include "app/App.h"
#include "app/WebEngineSetup.h"

int main(int argc, char** argv) {
    // WebEngine views in widgets share one GL context; this must precede the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    WebEngineSetup::beforeApplication();
    App app(argc, argv);
    return app.run();
}
