#include "app/ConsoleMain.h"

#include "app/App.h"
#include "app/WebEngineSetup.h"
#include "platform/SingleInstance.h"
#include "platform/WebSandbox.h"

#include <cstdio>

int consoleMain(int argc, char** argv) {
    // With a TMPDIR that names no folder, Qt's temporary path is empty or a file's: its runtime folder, the
    // lock and the generated pages would be made at the root, or nowhere. Such a TMPDIR is set aside for
    // /tmp, as the C library's temporary files do.
    if (const QString problem = Platform::temporaryFolderProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "quorvel-console: %s; using /tmp\n", problem.toLocal8Bit().constData());
        qunsetenv("TMPDIR");
    }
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
