#include "platform/Graphics.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace Platform {

bool hasRenderNode(const QString& deviceFolder) {
    // A GPU driver offers render nodes (renderD128...); a display-only adapter (a server's management
    // controller) offers a card node only.
    const QDir dir(deviceFolder);
    for (const QString& name : dir.entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files)) {
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        if (::access(path.constData(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

}  // namespace Platform
