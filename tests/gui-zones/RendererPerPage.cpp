#include <QByteArray>
#include <QtGlobal>

// Each web page of these tests gets its own renderer, started from this process's environment as it is
// when the page first loads, so a test that moves the process to another time zone reaches the pages it
// opens afterwards. (Renderers forked from a helper started once would keep the first zone, and so would a
// renderer shared with pages opened before.) A limit of 0 is the engine's own: no sharing of renderers.
namespace {
void addFlag(QByteArray& flags, const QByteArray& flag, const QByteArray& name) {
    if (!flags.contains(name)) flags += flags.isEmpty() ? flag : ' ' + flag;
}
const bool qcRendererPerPage = [] {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    addFlag(flags, "--no-zygote", "--no-zygote");
    addFlag(flags, "--renderer-process-limit=0", "--renderer-process-limit");
    return qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}();
}  // namespace
