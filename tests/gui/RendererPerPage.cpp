#include <QByteArray>
#include <QtGlobal>

// Each web page of these tests gets its own renderer, started from this process's environment as it is
// when the page first loads, so a test that moves the process to another time zone reaches the pages it
// opens afterwards. (Renderers forked from a helper started once would keep the first zone.)
namespace {
const bool qcRendererPerPage = [] {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--no-zygote")) flags += flags.isEmpty() ? "--no-zygote" : " --no-zygote";
    return qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}();
}  // namespace
