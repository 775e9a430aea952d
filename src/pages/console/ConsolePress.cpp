/*
 * Turns the editor's values into the settings groups an APPLY sends, and writes a sent group back
 * into editor values. One table, kSettings, gives for each setting its group, its member name, its
 * caption and the EditorValues member that holds it. changedGroups walks the groups in kGroups
 * order and, within each group, walks the table in its own order, so a group's JSON object keeps
 * the table's member order. applyGroup reads the same table the other way, from member name back
 * to EditorValues member, so a group made by changedGroups writes back into the very fields it was
 * read from.
 */
#include "pages/console/ConsolePress.h"

namespace ServerConsole {

namespace {

// One setting of the editor: the group and member it goes out as, its caption, and where the editor
// holds it (a limit or a picked text, or a switch).
struct Setting {
    const char* group;
    const char* member;
    const char* caption;
    // Each entry sets exactly one of text and flag. limit marks the four numbers, whose text is
    // compared and sent as a number rather than as a string.
    QString EditorValues::*text = nullptr;
    bool EditorValues::*flag = nullptr;
    bool limit = false;
};

// In the order the members go out.
const Setting kSettings[] = {
    {"general", "cacheSize", "Cache size", &EditorValues::cacheSize, nullptr, true},
    {"general", "maxFiles", "Maximum Files", &EditorValues::maxFiles, nullptr, true},
    {"general", "maxProConnections", "Max Pro Connections", &EditorValues::maxPro, nullptr, true},
    {"general", "maxPSOS", "Max PSoS Sessions", &EditorValues::maxPSOS, nullptr, true},
    {"general", "startupRestorationEnabled", "Startup Restoration", nullptr, &EditorValues::restoration},
    {"php", "characterEncoding", "Encoding", &EditorValues::encoding},
    {"php", "dataPreValidation", "Data Pre Validation", nullptr, &EditorValues::preValidation},
    {"php", "enabled", "Enable PHP", nullptr, &EditorValues::php},
    {"php", "errorMessageLanguage", "Language", &EditorValues::language},
    {"php", "useFileMakerPhp", "Use FileMaker PHP", nullptr, &EditorValues::fmPhp},
    {"security", "requireSecureDB", "Secured files only", nullptr, &EditorValues::requireSecureDB},
    {"xml", "enabled", "Enable XML", nullptr, &EditorValues::xml},
};

// The groups in the order they go out, with what a refusal of each shows.
const std::pair<const char*, const char*> kGroups[] = {{"general", "unknow error config"},
                                                       {"php", "unknow error config"},
                                                       {"security", "unknow error Password"},
                                                       {"xml", "unknow error XML"}};

// Startup restoration is matched by its flag rather than its group, because it travels in general.
// Every other general setting and the security setting always count.
bool carried(const Setting& s, const SettingsCarried& by) {
    if (s.flag == &EditorValues::restoration) return by.restoration;
    if (qstrcmp(s.group, "php") == 0) return by.php;
    if (qstrcmp(s.group, "xml") == 0) return by.xml;
    return true;
}

// Limits compare by value, so "1,024" against "1024" is no change under a locale whose thousands
// separator is a comma. Texts ignore case, so "utf-8" against "UTF-8" is no change either.
bool differs(const Setting& s, const EditorValues& a, const EditorValues& b) {
    if (s.flag) return a.*s.flag != b.*s.flag;
    if (s.limit) return fieldNumber(a.*s.text) != fieldNumber(b.*s.text);
    return (a.*s.text).compare(b.*s.text, Qt::CaseInsensitive) != 0;
}

// The JSON type chosen here is the one applyGroup accepts back: a Boolean for a switch, an integer
// for a limit and a string for a picked text.
nlohmann::ordered_json valueOf(const Setting& s, const EditorValues& v) {
    if (s.flag) return v.*s.flag;
    if (s.limit) return limitValue(fieldNumber(v.*s.text));
    return (v.*s.text).toStdString();
}

}  // namespace

QVector<SettingsGroup> changedGroups(const EditorValues& held, const EditorValues& baseline,
                                     const SettingsCarried& carriedBy) {
    QVector<SettingsGroup> out;
    for (const auto& [operation, refusal] : kGroups) {
        SettingsGroup group{QString::fromLatin1(operation), nlohmann::ordered_json::object(),
                            QString::fromLatin1(refusal), QString()};
        QStringList captions;
        for (const Setting& s : kSettings) {
            // Example: with held maxFiles "125", baseline "100" and nothing else changed, only the
            // general group survives, as {"maxFiles":125} labelled "Maximum Files".
            if (qstrcmp(s.group, operation) != 0 || !carried(s, carriedBy) || !differs(s, held, baseline)) continue;
            group.members[s.member] = valueOf(s, held);
            captions << QString::fromLatin1(s.caption);
        }
        // A group with no changed member is left out entirely, so an empty result means there is
        // nothing to send.
        if (captions.isEmpty()) continue;
        group.label = captions.join(QStringLiteral(", "));
        out.push_back(group);
    }
    return out;
}

void applyGroup(EditorValues& values, const SettingsGroup& group) {
    for (const Setting& s : kSettings) {
        // Only members present in the group are written. A member whose value has a different type
        // from the setting's kind is passed over, and the field keeps what it held.
        if (group.operation != QLatin1String(s.group) || !group.members.contains(s.member)) continue;
        const nlohmann::ordered_json& value = group.members[s.member];
        if (s.flag && value.is_boolean()) values.*s.flag = value.get<bool>();
        else if (s.limit && value.is_number_integer()) values.*s.text = QString::number(value.get<qint64>());
        else if (s.text && !s.limit && value.is_string()) values.*s.text = QString::fromStdString(value.get<std::string>());
    }
}

}  // namespace ServerConsole
