#include "app/App.h"
#include "app/WebEngineSetup.h"
#include "platform/WebSandbox.h"

#include <cstdio>

int main(int argc, char** argv) {
    // The engine would end the process at the first web view, saying nothing of what to do.
    if (const std::optional<QString> problem = Platform::webSandboxProblem()) {
        std::fprintf(stderr, "%s\n", problem->toLocal8Bit().constData());
        return 1;
    }
    // WebEngine views in widgets share one GL context; this must precede the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    WebEngineSetup::beforeApplication();
    App app(argc, argv);
    return app.run();
}
