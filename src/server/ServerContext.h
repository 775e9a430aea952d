#pragma once
#include <QString>

// State the server layer shares with the main window: the server's major version and its install
// folder in escaped form (a backslash before each blank). The main window exposes the same values.
namespace FmServerModule {

struct ServerContext {
    int FMVersion = 0;   // 0 until the server-information answer arrives
    // The number after the version's point (19.4.1: 4): what some Linux servers have depends on it.
    int FMMinorVersion = -1;  // -1 until the answer tells it
    QString folderURL;   // empty until the first login reaches the older admin API

    static ServerContext& instance();
};

}  // namespace FmServerModule
