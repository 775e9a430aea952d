#pragma once
#include <QString>
#include <QVector>
#include <nlohmann/json.hpp>
#include <variant>

#include "pages/console/ConsoleLogic.h"

// A press on the server console as a value made at the press: what it does and what it acts on. What
// is selected or typed afterwards is no part of it, however long it waits to go out.
namespace ServerConsole {

// A database as a press takes it: the server's id for it, its file name and its folder as the server
// writes it. Two files of one name may lie in two folders.
struct DatabaseTarget {
    QString id;
    QString name;
    QString folder;
    bool operator==(const DatabaseTarget&) const = default;
};

// OPEN, CLOSE, PAUSE or RESUME: the command ("open", "close", "pause", "resume"), the Admin API's word for
// it, and the databases it was pressed on, in the list's order.
struct CommandPress {
    QString command;
    QString word;
    QVector<DatabaseTarget> targets;
    bool operator==(const CommandPress&) const = default;
};

// One settings group an APPLY sends: the members the administrator changed, with their new values.
struct SettingsGroup {
    QString operation;               // "general", "php", "security" or "xml"
    nlohmann::ordered_json members;  // an object
    QString refusal;                 // what a refusal of it shows
    QString label;                   // the captions of the settings changed in it
    bool operator==(const SettingsGroup&) const = default;
};

// APPLY CHANGES: its groups in the order they go out, and the startup restoration it asks a restart for.
struct SettingsPress {
    QVector<SettingsGroup> groups;
    bool restartAsked = false;
    bool wantedRestoration = false;
    bool operator==(const SettingsPress&) const = default;
};

using Press = std::variant<CommandPress, SettingsPress>;

// The settings the server's last answer carried beside the ones every server sends: only these count,
// show and go out.
struct SettingsCarried {
    bool restoration = false;
    bool php = false;
    bool xml = false;
};

// The groups an APPLY sends, in the order general, PHP, security, XML: in each only the settings whose
// value in `held` differs from `baseline` (numbers compared as numbers, texts without letter case), the
// limits as JSON integers. A group with nothing changed is left out.
QVector<SettingsGroup> changedGroups(const EditorValues& held, const EditorValues& baseline,
                                     const SettingsCarried& carried);
// Writes the values a group sends into `values`, as the editor holds them.
void applyGroup(EditorValues& values, const SettingsGroup& group);

}  // namespace ServerConsole
