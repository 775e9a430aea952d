/*
 * Implements the table-driven work shared by all of the feed's records. Each routine walks the
 * record's Members() table and acts only through each entry's getter and setter, so it never needs
 * to know the record's class. JSONToProperties reads scalars through fromJSON, and ConvertToJSON
 * writes them back. CopyFrom copies every writable member through CloneValue, and IsValid runs the
 * IsInvalid hook and keeps its reason. Failures throw UpdaterException with a source tag naming
 * the routine.
 */
#include "update/Information.h"

#include "update/UpdaterLocale.h"

#include <QColor>
#include <QJsonValue>

#include <optional>
#include <typeinfo>

namespace Updater {

namespace {

[[noreturn]] void typeMismatch(const QString& name) {
    throw UpdaterException(QStringLiteral("Type mismatch: ") + name, QStringLiteral("Updater.JSONToProperties"));
}

[[noreturn]] void cannotClone(const char* message) {
    throw UpdaterException(QString::fromLatin1(message), QStringLiteral("Updater.Information.CloneValue"));
}

// A JSON scalar as a value of the member's kind; none when it cannot take it.
std::optional<QVariant> fromJSON(Member::Kind kind, const QJsonValue& v) {
    switch (kind) {
    case Member::Kind::Text:
        if (v.isString()) return QVariant(v.toString());
        // A number sent for a text member becomes its text with up to 17 significant digits,
        // enough to read back the same double; 1.5 gives "1.5", 0.1 gives "0.10000000000000001".
        if (v.isDouble()) return QVariant(QString::number(v.toDouble(), 'g', 17));
        return std::nullopt;
    case Member::Kind::Boolean:
        if (v.isBool()) return QVariant(v.toBool());
        return std::nullopt;
    case Member::Kind::Integer: {
        // Only a number inside the 64-bit range converts; anything else is no integer.
        const double d = v.toDouble();
        // The lower bound -2^63 is exact and included, while 2^63 itself does not fit a qint64 and
        // is excluded. NaN fails both comparisons. The cast truncates toward zero, so 2.7 becomes
        // 2 and -2.7 becomes -2.
        if (v.isDouble() && d >= -9223372036854775808.0 && d < 9223372036854775808.0) return QVariant(qint64(d));
        return std::nullopt;
    }
    case Member::Kind::Double:
        if (v.isDouble()) return QVariant(v.toDouble());
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

bool isScalarKind(Member::Kind kind) {
    return kind == Member::Kind::Text || kind == Member::Kind::Integer || kind == Member::Kind::Double ||
           kind == Member::Kind::Boolean;
}

}  // namespace

Information::~Information() = default;

bool Information::IsInvalid(QString&) { return false; }

bool Information::IsValid() {
    QString reason;
    const bool invalid = IsInvalid(reason);
    mInvalidReason = reason;
    return !invalid;
}

// IsValid has no setter, so reading, copying and writing JSON all skip it. mInvalidReason is
// private but stored, so JSON reading and copying fill it, while ConvertToJSON leaves it out.
MemberTable Information::BaseMembers() {
    return {
        ComputedMember<Information>("IsValid", Member::Kind::Boolean, [](Information& r) { return QVariant(r.IsValid()); }),
        StoredMember("mInvalidReason", &Information::mInvalidReason, false),
    };
}

QVariant Information::CloneValue(const QVariant& value) {
    if (!value.isValid()) return value;
    // A null record pointer stays null; otherwise CloneRecord makes the copy, and a class without
    // one throws.
    if (value.metaType() == QMetaType::fromType<InformationPtr>()) {
        const InformationPtr record = value.value<InformationPtr>();
        if (!record) return value;
        InformationPtr copy = record->CloneRecord();
        if (!copy) cannotClone("Can't find constructor");
        return QVariant::fromValue(copy);
    }
    if (value.metaType() == QMetaType::fromType<QImage>()) {
        const QImage picture = value.value<QImage>();
        return QVariant::fromValue(picture.copy());  // a picture of its own, same size
    }
    if (value.metaType() == QMetaType::fromType<InformationDictionary>()) {
        InformationDictionary copy;
        // Entries keep their order, and each value is cloned recursively, so records and pictures
        // inside a dictionary are copied too.
        for (const auto& [key, item] : value.value<InformationDictionary>()) copy.append({key, CloneValue(item)});
        return QVariant::fromValue(copy);
    }
    switch (value.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QColor:
        return value;
    default:
        cannotClone("Can't clone property");
    }
}

void Information::CopyFrom(const Information& source) {
    // typeid compares the dynamic classes, so copying from a base-class or sibling record throws.
    if (typeid(*this) != typeid(source))
        throw UpdaterException(QStringLiteral("Must clone from like types"), QStringLiteral("Updater.Information.Constructor"));
    // Copying only reads the source; the getters take a record as computed members may run code.
    Information& from = const_cast<Information&>(source);
    // Stored members are written last, so if a computed setter touched a stored field, that field
    // still ends with the source's own value.
    for (const bool computedPass : {true, false}) {
        for (const Member& m : Members()) {
            if (m.computed != computedPass || !m.get || !m.writable()) continue;
            try {
                m.set(*this, CloneValue(m.get(from)));
            } catch (UpdaterException& e) {
                // The member's name is added in brackets to the message before it is rethrown.
                e.appendToMessage(QStringLiteral(" (") + m.name + QLatin1Char(')'));
                throw;
            }
        }
    }
}

QJsonObject Information::ConvertToJSON() {
    QJsonObject out;
    for (const Member& m : Members()) {
        // This leaves out private members, read-only ones such as IsValid, and picture, dictionary
        // and object kinds.
        if (!m.isPublic || !m.get || !m.writable() || !isScalarKind(m.kind)) continue;
        const QVariant v = m.get(*this);
        switch (m.kind) {
        case Member::Kind::Text: out.insert(m.name, v.toString()); break;
        case Member::Kind::Boolean: out.insert(m.name, v.toBool()); break;
        // A JSON number is a double, so integers are exact only up to 2^53 in magnitude.
        case Member::Kind::Integer: out.insert(m.name, double(v.toLongLong())); break;
        default: out.insert(m.name, v.toDouble()); break;
        }
    }
    return out;
}

void JSONToProperties(const QJsonObject& data, Information& target) {
    for (const Member& m : target.Members()) {
        if (!m.writable()) continue;
        const auto found = data.constFind(m.name);
        if (found == data.constEnd()) continue;
        const QJsonValue v = found.value();
        // Nested structures are the record's own business; a null changes nothing.
        if (v.isObject() || v.isArray() || v.isNull() || v.isUndefined()) continue;
        const std::optional<QVariant> value = fromJSON(m.kind, v);
        // A scalar sent for a picture, dictionary or object member always lands here, since
        // fromJSON takes none.
        if (!value) typeMismatch(m.name);
        m.set(target, *value);
    }
}

QVariant ConvertForMember(const Member& member, const QVariant& value) {
    switch (member.kind) {
    case Member::Kind::Text: return QVariant(value.toString());
    case Member::Kind::Integer: return QVariant(value.toLongLong());
    case Member::Kind::Double: return QVariant(value.toDouble());
    case Member::Kind::Boolean:
        // Only "yes" counts as true here; the texts "true" or "1" give false.
        if (value.typeId() == QMetaType::QString)
            return QVariant(value.toString().compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0);
        return QVariant(value.toBool());
    default: return value;
    }
}

}  // namespace Updater
