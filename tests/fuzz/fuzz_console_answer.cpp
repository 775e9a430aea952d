// The server console's reading of the Admin API's combined answer, for a version 17 server and a later
// one, and the cells it then shows (size, folder) and compares.
#include "FuzzSupport.h"

#include "pages/console/ConsoleLogic.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString answer = QString::fromUtf8(fuzz::bytes(data, size));
    for (const int version : {17, 19}) {
        const std::optional<ServerConsole::Snapshot> s = ServerConsole::readSnapshot(answer, version);
        if (!s || !s->databases) continue;
        const QVector<ServerConsole::DatabaseRow>& rows = *s->databases;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const ServerConsole::DatabaseRow& r = rows[i];
            ServerConsole::formatSize(r.size);
            ServerConsole::folderPath(r.folder);
            ServerConsole::folderName(r.folder);
            for (const char* command : {"open", "close", "pause", "resume"})
                ServerConsole::stateAllows(QLatin1String(command), r.status);
            if (i > 0) {
                const int order = ServerConsole::compareSizes(rows[i - 1].size, r.size);
                FUZZ_CHECK(order == -ServerConsole::compareSizes(r.size, rows[i - 1].size));
                ServerConsole::sameFolder(rows[i - 1].folder, r.folder);
            }
        }
    }
    return 0;
}
