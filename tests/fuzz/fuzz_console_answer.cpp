// The server console's reading of the Admin API's combined answer, for a version 17 server and a later
// one, and the cells it then shows (size, folder) and compares.
// Promises: an answer gives every database its list holds, in order and member for member, and the
// settings every server sends, or it is a failure (nothing); never some of them.
#include "FuzzSupport.h"

#include "pages/console/ConsoleLogic.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// The list of databases where the answer keeps it for the version; null when it has none.
const Json* listOf(const Json& root, int version) {
    if (!root.is_object() || !root.contains("Database")) return nullptr;
    const Json& group = root["Database"];
    if (!group.is_object()) return nullptr;
    if (version == 17) {
        if (!group.contains("files") || !group["files"].is_object() || !group["files"].contains("files")) return nullptr;
        return &group["files"]["files"];
    }
    return group.contains("databases") ? &group["databases"] : nullptr;
}

// The cell a member gives: the text as the list shows it; nothing when the member is missing or unreadable.
std::optional<QString> cellOf(const Json& entry, const char* member) {
    if (!entry.is_object() || !entry.contains(member)) return std::nullopt;
    return ServerConsole::memberText(entry[member]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    const QString answer = QString::fromUtf8(input);
    const QByteArray utf8 = answer.toUtf8();
    const Json root = Json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
    for (const int version : {17, 19}) {
        const std::optional<ServerConsole::Snapshot> s = ServerConsole::readSnapshot(answer, version);
        if (!s) continue;
        // A reading holds the settings every server sends, each of its type, and XML's and PHP's where the
        // answer has them.
        const Json& general = root["ConfigGeneral"];
        FUZZ_CHECK(general.is_object() && general.contains("cacheSize") && general["cacheSize"].is_number());
        FUZZ_CHECK(ServerConsole::memberText(general["cacheSize"]) == s->editor.cacheSize);
        FUZZ_CHECK(s->editor.hasPhp == root.contains("ConfigPHP"));
        FUZZ_CHECK(s->editor.hasXml == root.contains("ConfigXML"));
        FUZZ_CHECK(!s->editor.hasRestoration || version > 17);
        // A reading holds the whole list: every entry, every member.
        const Json* list = listOf(root, version);
        FUZZ_CHECK(list && list->is_array());
        const QVector<ServerConsole::DatabaseRow>& rows = s->databases;
        FUZZ_CHECK(size_t(rows.size()) == list->size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const ServerConsole::DatabaseRow& r = rows[i];
            const Json& entry = (*list)[size_t(i)];
            FUZZ_CHECK(cellOf(entry, "id") == r.id);
            FUZZ_CHECK(cellOf(entry, "filename") == r.filename);
            FUZZ_CHECK(cellOf(entry, "folder") == r.folder);
            FUZZ_CHECK(cellOf(entry, "isEncrypted") == r.isEncrypted);
            FUZZ_CHECK(cellOf(entry, "size") == r.size);
            FUZZ_CHECK(cellOf(entry, "status") == r.status);
            FUZZ_CHECK(cellOf(entry, "clients") == r.clients);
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
