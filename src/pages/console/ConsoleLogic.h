#pragma once
#include <QColor>
#include <QString>
#include <QStringList>
#include <QVector>
#include <nlohmann/json.hpp>
#include <optional>

#include "server/FmApiController.h"

// What the server console reads from the Admin API's combined answer, and the words and values it
// sends back. No widgets: the page calls these and tests run them alone.
namespace ServerConsole {

// One hosted database, every member as the text the list shows and sorts.
struct DatabaseRow {
    QString id, filename, folder, isEncrypted, size, status, clients;
};

// The twelve settings of the configuration editor, as loaded from the server.
struct EditorValues {
    QString cacheSize, maxFiles, maxPro, maxPSOS;  // whole numbers as text
    // Startup restoration is a setting from 18 until 19.1.2, which made it built in: read when the
    // server's answer carries it.
    bool hasRestoration = false;
    bool restoration = false;
    bool requireSecureDB = false;
    // A Linux server before 19.6 has no XML publishing: read when the answer carries its group.
    bool hasXml = false;
    bool xml = false;
    // A Linux server has no PHP publishing: its settings are read when the answer carries their group.
    bool hasPhp = false;
    bool php = false;
    QString encoding, language;
    bool preValidation = false;
    bool fmPhp = false;
};

// The combined answer, read whole before anything on the page changes.
struct Snapshot {
    std::optional<bool> running;     // nothing when the Status group is unreadable
    EditorValues editor;
    QVector<DatabaseRow> databases;  // every database of the list, in its order
};

// Reads getConfigAndDatabase's JSON text for a server of major version `version`. Nothing (a failure of
// the call) when the text is not a JSON object; when ConfigGeneral or ConfigSecurity is missing, or a
// setting every server sends (the four limits, requireSecureDB); when a setting has the wrong type, or a
// ConfigXML or ConfigPHP group lacks one of its settings; or when the list of databases is missing or
// holds an entry that lacks a member or has one of a type no cell can show: never some of it. ConfigXML,
// ConfigPHP and startupRestorationEnabled may be absent, as some servers lack them; members the console
// does not know are passed over.
std::optional<Snapshot> readSnapshot(const QString& answer, int version);

// A member's text: a string as it is, a number without a fraction when it is whole, a Boolean as
// "true"/"false". Nothing for anything else.
std::optional<QString> memberText(const nlohmann::json& value);

// The server's state: v17 reads the Status group's Boolean `running` when it has one, else searches its
// values for "running"; later versions compare its `status` with "RUNNING". Both ignore letter case.
// Nothing when the group cannot be read.
std::optional<bool> readRunning(const nlohmann::json& status, int version);
// The same from the Status group's JSON text; nothing when it is no JSON object.
std::optional<bool> readStatusText(const QString& status, int version);

// The size cell's display: bytes as whole KB, MB or GB with the unit's colour.
struct SizeDisplay {
    QString text;
    QColor color;
};
SizeDisplay formatSize(const QString& bytesText);

// The size column's numeric order: -1, 0 or 1.
int compareSizes(const QString& a, const QString& b);

// The local folder a folder cell stands for, the server's path form read by the platform layer;
// empty when the form is not one of this machine's.
QString folderPath(const QString& cellText);
// Its last component, which the cell shows.
QString folderName(const QString& cellText);
// True when two folder cells name the same folder (SELECT ALL), by the platform's rule for names.
bool sameFolder(const QString& a, const QString& b);

// Database commands. `command` is "open", "close", "pause" or "resume".
// The word the Admin API takes for a command: lower case for 17, the target state for later versions;
// empty (nothing is sent) for versions without an Admin API.
QString actionWord(const QString& command, int version);
// True when a database in `status` can take the command; the others are left out of it.
bool stateAllows(const QString& command, const QString& status);
// The status a database is in once the server has confirmed the command.
QString stateAfter(const QString& command);

// The server tool's argument list for a server command ("RESTART SERVER", "RESTART FMSE",
// "START SERVER", "STOP SERVER"), answering its question itself.
QStringList serverCommandArgs(const QString& commandWords, const QString& name, const QString& password);

// A number field's value: locale-aware, separators understood, empty or unreadable text is 0.
double fieldNumber(const QString& text);
// A whole number with the locale's thousands separator ("1,024").
QString groupedNumber(const QString& digits);

// The JSON number a limit goes out as: an integer (1024), as every client of the server sends it.
nlohmann::ordered_json limitValue(double value);

// What became of one target of a press: a database, or a group of settings named by what changed in
// it, with the text a refusal of it shows.
struct PressItem {
    QString name;
    FmServerModule::Outcome outcome = FmServerModule::Outcome::NotSent;
    QString refusal;
    bool loginRefused = false;  // not sent because the server refused the login
};
// The one message that ends a press, a line for each kind of outcome; empty when the server confirmed
// everything and the page was read again. While each target was confirmed or refused and the refresh
// after them read the server, only the refusals show, each text once, naming its targets when
// `nameRefusals`. When some target got no answer or was not sent, or the refresh failed, the message
// says what the server confirmed, what it refused (named), what got no answer, what was not sent because
// the server refused the login and what was not sent otherwise. A refresh that failed adds its text last.
QString pressMessage(const QVector<PressItem>& items, bool nameRefusals, const std::optional<QString>& refreshError);

}  // namespace ServerConsole
