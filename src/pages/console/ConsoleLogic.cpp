/*
 * Reads the server's Admin API JSON answers into the console's values and keeps the small rules
 * that the panels share. readSnapshot checks a whole answer: the running state, the editor
 * settings through readEditor, and the database list. It rejects the answer when a required group,
 * setting or list member is missing or of the wrong type. Version 17 answers keep the list and the
 * running state in other places than later versions. The remaining functions format and compare
 * sizes, map database commands to statuses and action words, build the tool's arguments, read and
 * group numbers, and write the message shown after a database command is pressed.
 */
#include "pages/console/ConsoleLogic.h"

#include "platform/ServerLayout.h"
#include "ui/GlobalColor.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace ServerConsole {

using Json = nlohmann::json;

namespace {

// A member of an object as text; nothing when the object or the member is missing or unreadable.
std::optional<QString> textOf(const Json& object, const char* member) {
    if (!object.is_object() || !object.contains(member)) return std::nullopt;
    return memberText(object.at(member));
}

// Only a real JSON boolean counts. A string "true" or the number 1 gives none.
std::optional<bool> boolOf(const Json& object, const char* member) {
    if (!object.is_object() || !object.contains(member)) return std::nullopt;
    const Json& v = object.at(member);
    if (!v.is_boolean()) return std::nullopt;
    return v.get<bool>();
}

// Every string value inside a JSON value, member names left out.
bool anyValueContains(const Json& value, const QString& needle) {
    // Recurses through objects and arrays and compares strings ignoring case. Numbers, booleans
    // and null never match.
    switch (value.type()) {
        case Json::value_t::string:
            return QString::fromStdString(value.get<std::string>()).contains(needle, Qt::CaseInsensitive);
        case Json::value_t::object:
        case Json::value_t::array:
            for (const auto& item : value)
                if (anyValueContains(item, needle)) return true;
            return false;
        default: return false;
    }
}

// A setting that must be a number (the limits): its text.
std::optional<QString> numberOf(const Json& object, const char* member) {
    // Requires a JSON number, so a string "100" is refused. memberText then turns 100.0 into
    // "100".
    if (!object.is_object() || !object.contains(member) || !object.at(member).is_number()) return std::nullopt;
    return memberText(object.at(member));
}

std::optional<QString> stringOf(const Json& object, const char* member) {
    // Only a JSON string is accepted; numbers are not converted.
    if (!object.is_object() || !object.contains(member) || !object.at(member).is_string()) return std::nullopt;
    return QString::fromStdString(object.at(member).get<std::string>());
}

// Every setting a server sends must be there with its type; the web publishing groups (null when the
// answer has none) and startup restoration only where the server has them.
std::optional<EditorValues> readEditor(const Json& general, const Json& security, const Json* xml, const Json* php,
                                       int version) {
    EditorValues e;
    const auto cache = numberOf(general, "cacheSize");
    const auto files = numberOf(general, "maxFiles");
    const auto pro = numberOf(general, "maxProConnections");
    const auto psos = numberOf(general, "maxPSOS");
    const auto secure = boolOf(security, "requireSecureDB");
    // A single missing or mistyped required setting fails the whole read, not only that field.
    if (!cache || !files || !pro || !psos || !secure) return std::nullopt;
    e.cacheSize = *cache;
    e.maxFiles = *files;
    e.maxPro = *pro;
    e.maxPSOS = *psos;
    e.requireSecureDB = *secure;
    // A publishing group that is present must carry a boolean "enabled"; otherwise the whole read
    // fails.
    if (xml) {
        const auto xmlOn = boolOf(*xml, "enabled");
        if (!xmlOn) return std::nullopt;
        e.hasXml = true;
        e.xml = *xmlOn;
    }
    // Read only above version 17, and only when the member exists. Once present it must be a
    // boolean.
    if (version > 17 && general.contains("startupRestorationEnabled")) {
        const auto restoration = boolOf(general, "startupRestorationEnabled");
        if (!restoration) return std::nullopt;
        e.hasRestoration = true;
        e.restoration = *restoration;
    }
    if (php) {
        const auto phpOn = boolOf(*php, "enabled");
        const auto encoding = stringOf(*php, "characterEncoding");
        const auto language = stringOf(*php, "errorMessageLanguage");
        const auto validation = boolOf(*php, "dataPreValidation");
        const auto fmPhp = boolOf(*php, "useFileMakerPhp");
        if (!phpOn || !encoding || !language || !validation || !fmPhp) return std::nullopt;
        e.hasPhp = true;
        e.php = *phpOn;
        e.encoding = *encoding;
        e.language = *language;
        e.preValidation = *validation;
        e.fmPhp = *fmPhp;
    }
    return e;
}

}  // namespace

// Integers print as decimals. A whole float under 1e15 prints without a fraction, so 512.0 gives
// "512", while 1.5 gives "1.5" with up to 15 significant digits. Non-finite floats give none.
// Booleans give "true" or "false". Null, objects and arrays give none.
std::optional<QString> memberText(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: return QString::fromStdString(value.get<std::string>());
        case Json::value_t::number_integer: return QString::number(value.get<qint64>());
        case Json::value_t::number_unsigned: return QString::number(value.get<quint64>());
        case Json::value_t::number_float: {
            const double d = value.get<double>();
            if (!std::isfinite(d)) return std::nullopt;
            if (d == std::floor(d) && std::fabs(d) < 1e15) return QString::number(qint64(d));
            return QString::number(d, 'g', 15);
        }
        case Json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        default: return std::nullopt;
    }
}

// Version 17 uses a boolean "running" when there is one. Otherwise any string value containing
// "running" counts. Other versions compare the "status" member's text with RUNNING ignoring case,
// so a numeric status such as 1 reads as "1" and gives false, not none.
std::optional<bool> readRunning(const Json& status, int version) {
    if (!status.is_object()) return std::nullopt;
    if (version == 17) {
        // A real version 17 answers {"result":0,"running":true}.
        if (const auto running = boolOf(status, "running")) return running;
        return anyValueContains(status, QStringLiteral("running"));
    }
    const auto text = textOf(status, "status");
    if (!text) return std::nullopt;
    return text->compare(QLatin1String("RUNNING"), Qt::CaseInsensitive) == 0;
}

std::optional<bool> readStatusText(const QString& status, int version) {
    const QByteArray bytes = status.toUtf8();
    // Parses without exceptions. Malformed text comes back as discarded and gives none.
    const Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return readRunning(parsed, version);
}

std::optional<Snapshot> readSnapshot(const QString& answer, int version) {
    const QByteArray bytes = answer.toUtf8();
    // An empty or blank answer becomes an empty object. That object then fails the group check
    // below, so it also gives none.
    Json root = bytes.trimmed().isEmpty() ? Json::object() : Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    for (const char* group : {"ConfigGeneral", "ConfigSecurity"})
        if (!root.contains(group)) return std::nullopt;

    Snapshot s;
    // A missing Status leaves running unknown rather than false.
    s.running = root.contains("Status") ? readRunning(root["Status"], version) : std::nullopt;
    // The settings are the server's word as much as its list: all of them, or a failed read.
    auto optionalGroup = [&root](const char* name) -> const Json* { return root.contains(name) ? &root[name] : nullptr; };
    const std::optional<EditorValues> editor = readEditor(root["ConfigGeneral"], root["ConfigSecurity"],
                                                          optionalGroup("ConfigXML"), optionalGroup("ConfigPHP"), version);
    if (!editor) return std::nullopt;
    s.editor = *editor;

    const Json* list = nullptr;
    // Version 17 keeps the list at Database.files.files; other versions keep it at
    // Database.databases.
    if (root.contains("Database") && root["Database"].is_object()) {
        const Json& group = root["Database"];
        if (version == 17) {
            if (group.contains("files") && group["files"].is_object() && group["files"].contains("files"))
                list = &group["files"]["files"];
        } else if (group.contains("databases")) {
            list = &group["databases"];
        }
    }
    // The list is the server's word on what it hosts: all of it, or none.
    if (!list || !list->is_array()) return std::nullopt;
    // Every element must give all seven members as text, with numbers and booleans turned into
    // text by memberText. One incomplete element, or one that is not an object, fails the whole
    // snapshot.
    for (const Json& element : *list) {
        const auto id = textOf(element, "id");
        const auto filename = textOf(element, "filename");
        const auto folder = textOf(element, "folder");
        const auto encrypted = textOf(element, "isEncrypted");
        const auto size = textOf(element, "size");
        const auto status = textOf(element, "status");
        const auto clients = textOf(element, "clients");
        if (!id || !filename || !folder || !encrypted || !size || !status || !clients) return std::nullopt;
        s.databases.append({*id, *filename, *folder, *encrypted, *size, *status, *clients});
    }
    return s;
}

// "5368709120" becomes 5242880 KB, then 5120 MB, then "5 GB" in red. Each step divides only when
// the value is strictly above 1024, so exactly 1024 KB stays "1024 KB". Unreadable text shows as
// "0 KB". The clamp keeps the cast to qint64 within range.
SizeDisplay formatSize(const QString& bytesText) {
    bool ok = false;
    double raw = bytesText.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(raw)) raw = 0;
    qint64 n = qint64(std::trunc(std::clamp(raw, -9.0e18, 9.0e18)));
    n /= 1024;
    QString unit = QStringLiteral(" KB");
    GlobalColor::Color color = GlobalColor::green;
    if (n > 1024) {
        n /= 1024;
        unit = QStringLiteral(" MB");
        color = GlobalColor::jaune;
    }
    if (n > 1024) {
        n /= 1024;
        unit = QStringLiteral(" GB");
        color = GlobalColor::red;
    }
    return {QString::number(n) + unit, GlobalColor::color(color)};
}

int compareSizes(const QString& a, const QString& b) {
    // Text that is not a number reads as 0, so such texts sort together with zero.
    const double x = a.trimmed().toDouble();
    const double y = b.trimmed().toDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
}

QString folderPath(const QString& cellText) {
    return Platform::ServerLayout::localPath(cellText).value_or(QString());
}

QString folderName(const QString& cellText) {
    // A form this machine cannot open still shows its last component.
    QString path = Platform::ServerLayout::localPath(cellText).value_or(cellText);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return QFileInfo(path).fileName();
}

bool sameFolder(const QString& a, const QString& b) { return Platform::ServerLayout::sameFolder(a, b); }

// Version 17 passes the command through unchanged: ("pause", 17) gives "pause", while ("pause",
// 18) gives "PAUSED". Other versions below 18, and unknown commands, give an empty string.
QString actionWord(const QString& command, int version) {
    if (version == 17) return command;
    if (version < 18) return {};
    if (command == QLatin1String("open")) return QStringLiteral("OPENED");
    if (command == QLatin1String("close")) return QStringLiteral("CLOSED");
    if (command == QLatin1String("pause")) return QStringLiteral("PAUSED");
    if (command == QLatin1String("resume")) return QStringLiteral("RESUMED");
    return {};
}

// Status is compared ignoring case. For example, close applies from NORMAL or PAUSED but not from
// CLOSED. An unknown command never applies.
bool stateAllows(const QString& command, const QString& status) {
    auto is = [&](const char* s) { return status.compare(QLatin1String(s), Qt::CaseInsensitive) == 0; };
    if (command == QLatin1String("open")) return is("CLOSED");
    if (command == QLatin1String("close")) return is("NORMAL") || is("PAUSED");
    if (command == QLatin1String("pause")) return is("NORMAL");
    if (command == QLatin1String("resume")) return is("PAUSED");
    return false;
}

// Open, resume and any other command lead to NORMAL.
QString stateAfter(const QString& command) {
    if (command == QLatin1String("close")) return QStringLiteral("CLOSED");
    if (command == QLatin1String("pause")) return QStringLiteral("PAUSED");
    return QStringLiteral("NORMAL");
}

// "stop server" becomes stop, server, -y, -u, name, -p, password. Repeated spaces yield no empty
// arguments.
QStringList serverCommandArgs(const QString& commandWords, const QString& name, const QString& password) {
    QStringList args = commandWords.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    args << QStringLiteral("-y") << QStringLiteral("-u") << name << QStringLiteral("-p") << password;
    return args;
}

// Tries the system locale first and then the C locale, so in a locale with a decimal comma both
// "1,5" and "1.5" give 1.5. Empty, unreadable or infinite text gives 0.
double fieldNumber(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0;
    bool ok = false;
    double v = QLocale().toDouble(t, &ok);
    if (!ok) v = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(v) ? v : 0;
}

// Text that is not all digits is returned as it is. For "1234567", a separator goes before each
// index whose remaining count (n - i) is a multiple of 3, that is before indexes 1 and 4, giving
// "1,234,567" with a comma separator.
QString groupedNumber(const QString& digits) {
    bool allDigits = !digits.isEmpty();
    for (QChar c : digits) allDigits &= c.isDigit();
    if (!allDigits) return digits;
    const QString sep = QLocale().groupSeparator();
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += sep;
        out += digits[i];
    }
    return out;
}

// Clamps to ±9e15 and then rounds to the nearest integer, so 12.6 is sent as 13.
nlohmann::ordered_json limitValue(double value) {
    return nlohmann::ordered_json(qint64(std::llround(std::clamp(value, -9.0e15, 9.0e15))));
}

// Confirmed names are listed only when something else needs reporting: no answer, not sent, a
// refused login, or a refresh error. A press where every target was confirmed and the refresh
// succeeded gives an empty message. Two targets refused with the same text "X" give one line, "X:
// a, b", when naming is wanted, or just "X" otherwise. Lines are joined by newlines.
QString pressMessage(const QVector<PressItem>& items, bool nameRefusals, const std::optional<QString>& refreshError) {
    using FmServerModule::Outcome;
    auto named = [&items](Outcome outcome, bool loginRefused = false) {
        QStringList names;
        for (const PressItem& item : items)
            if (item.outcome == outcome && item.loginRefused == loginRefused) names << item.name;
        return names;
    };
    const QStringList unanswered = named(Outcome::NoAnswer);
    // loginRefused defaults to false in named, so the plain NotSent list leaves out the targets
    // whose login was refused; those get their own line.
    const QStringList unsent = named(Outcome::NotSent);
    const QStringList loginRefused = named(Outcome::NotSent, true);
    // Only an outcome the server did not tell, or a page not read again after it, needs the whole account.
    const bool account = !unanswered.isEmpty() || !unsent.isEmpty() || !loginRefused.isEmpty() || refreshError;
    const QString list = QStringLiteral(", ");

    QStringList lines;
    const QStringList confirmed = named(Outcome::Confirmed);
    if (account && !confirmed.isEmpty()) lines << QStringLiteral("The server confirmed: %1.").arg(confirmed.join(list));
    // Each refusal's text once, in the order of the targets, with the targets it names.
    QStringList refusals;
    for (const PressItem& item : items)
        if (item.outcome == Outcome::Refused && !refusals.contains(item.refusal)) refusals << item.refusal;
    for (const QString& refusal : refusals) {
        QStringList names;
        for (const PressItem& item : items)
            if (item.outcome == Outcome::Refused && item.refusal == refusal) names << item.name;
        lines << (nameRefusals || account ? QStringLiteral("%1: %2").arg(refusal, names.join(list)) : refusal);
    }
    if (!unanswered.isEmpty())
        lines << QStringLiteral("No answer from the server: %1. It may have been carried out all the same.")
                     .arg(unanswered.join(list));
    if (!loginRefused.isEmpty())
        lines << QStringLiteral("The server refused the login, so nothing was sent: %1.").arg(loginRefused.join(list));
    if (!unsent.isEmpty()) lines << QStringLiteral("Not sent: %1.").arg(unsent.join(list));
    if (refreshError) lines << *refreshError;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace ServerConsole
