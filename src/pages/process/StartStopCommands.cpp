/*
 * Holds the fixed table of rows for the start/stop sheet and builds the argument list for the
 * server's command-line tool. rows() builds its static table once for the life of the process.
 * Because of that, rowOf can return pointers into the table that stay valid, and the sheet reads
 * each row's key, caption and button positions through them.
 */
#include "pages/process/StartStopCommands.h"

namespace StartStop {

const std::vector<Row>& rows() {
    // The HTTP server is the third row on screen, yet its buttons are numbered 8.
    static const std::vector<Row> table = {
        {kServiceKey, "LBL_filemakerService", "FileMaker Service", 1, 138, 137},
        {"ADMINSERVER", "LBL_adminserver", "Admin Server", 2, 170, 169},
        {"HTTPSERVER", "LBL_httpserver", "HTTP Server", 8, 202, 201},
        {"FMSE", "LBL_fmse", "FileMaker Script Engine", 3, 276, 275},
        {"FMSIB", "LBL_serverProgressive", "Server Progressive Backup", 4, 309, 308},
        {"XDBC", "LBL_xdbc", "ODBC/JDBC listener", 5, 341, 341},
        {"WPE", "LBL_wpe", "Web Publishing", 6, 373, 373},
        {"FMDAPI", "LBL_dataapi", "FileMaker Data API", 7, 405, 405},
    };
    return table;
}

const Row* rowOf(const QString& key) {
    // Linear search over the eight rows that returns the first match. An unknown or empty key
    // gives null.
    for (const Row& row : rows())
        if (row.key == key) return &row;
    return nullptr;
}

QStringList componentArguments(const QString& action, const QString& key, const QString& name,
                               const QString& password) {
    // The order is fixed. For example, ("STOP", "FMSE", "admin", "pw") gives {"STOP", "FMSE",
    // "-y", "-u", "admin", "-p", "pw"}.
    return {action, key, QStringLiteral("-y"), QStringLiteral("-u"), name, QStringLiteral("-p"), password};
}

}  // namespace StartStop
