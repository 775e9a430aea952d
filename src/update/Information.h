#pragma once
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// The base of the update feed's records. Each record class declares a table of its members (name, kind,
// getter, setter); from that table the base reads a record from JSON, validates it, copies it and writes
// it out as JSON, so a record class holds no reading or copying code of its own.
namespace Updater {

class Information;
using InformationPtr = std::shared_ptr<Information>;
// A dictionary member's value: its entries in order; each value a record, a picture, a text, a number...
using InformationDictionary = QList<std::pair<QString, QVariant>>;

struct Member {
    enum class Kind {
        Text,
        Integer,     // 64-bit
        Double,
        Boolean,
        Picture,     // QImage
        Dictionary,  // InformationDictionary
        Object,      // anything else: a JSON value, a list; never copied
    };
    QString name;  // also the JSON key
    Kind kind = Kind::Text;
    bool isPublic = true;
    bool computed = false;  // a pair of accessors rather than a stored field
    std::function<QVariant(Information&)> get;
    std::function<void(Information&, const QVariant&)> set;  // none: read-only
    bool writable() const { return bool(set); }
};
using MemberTable = QList<Member>;

class Information {
public:
    virtual ~Information();

    // Runs the record's validation; the reason it gives is kept for InvalidReason, also when empty.
    bool IsValid();
    QString InvalidReason() const { return mInvalidReason; }
    // The public, writable members of a text, number or Boolean kind.
    QJsonObject ConvertToJSON();
    // The base's members first, then the record's own in alphabetical order of name (case ignored).
    virtual const MemberTable& Members() const = 0;
    // A copy made by the record's class's copy constructor; none when the class has none.
    virtual InformationPtr CloneRecord() const { return nullptr; }

protected:
    Information() = default;
    Information(const Information&) = delete;
    Information& operator=(const Information&) = delete;

    // The copy constructor's work: the source must be of this very class. Computed members with a setter
    // are written first, then the stored ones, each as a copy (CloneValue).
    void CopyFrom(const Information& source);
    // The validation hook: true when invalid, with `reason` set. A record without one is valid.
    virtual bool IsInvalid(QString& reason);
    // IsValid and mInvalidReason, the start of every table.
    static MemberTable BaseMembers();
    // Records through their copy constructor, pictures and dictionaries as new ones, plain values as they
    // are; anything else throws UpdaterException.
    static QVariant CloneValue(const QVariant& value);

    QString mInvalidReason;
};

// Fills the target's writable members, private and computed ones included, from the JSON members of the
// same name (case counts). Objects, arrays and nulls leave a member as it was; a value the member's kind
// cannot take throws UpdaterException, after the members before it were filled.
void JSONToProperties(const QJsonObject& data, Information& target);

// A value given by name converted to the member's kind; the text "yes" (any case) is true for a Boolean.
QVariant ConvertForMember(const Member& member, const QVariant& value);

// Table entries for a stored field of record class R, and for a pair of accessors.
template <class T>
constexpr Member::Kind KindOf() {
    if constexpr (std::is_same_v<T, QString>) return Member::Kind::Text;
    else if constexpr (std::is_same_v<T, qint64>) return Member::Kind::Integer;
    else if constexpr (std::is_same_v<T, double>) return Member::Kind::Double;
    else if constexpr (std::is_same_v<T, bool>) return Member::Kind::Boolean;
    else if constexpr (std::is_same_v<T, QImage>) return Member::Kind::Picture;
    else if constexpr (std::is_same_v<T, InformationDictionary>) return Member::Kind::Dictionary;
    else return Member::Kind::Object;
}

template <class R, class T>
Member StoredMember(const char* name, T R::*field, bool isPublic = true) {
    Member m;
    m.name = QString::fromLatin1(name);
    m.kind = KindOf<T>();
    m.isPublic = isPublic;
    m.get = [field](Information& record) { return QVariant::fromValue(static_cast<R&>(record).*field); };
    m.set = [field](Information& record, const QVariant& value) { static_cast<R&>(record).*field = value.value<T>(); };
    return m;
}

template <class R>
Member ComputedMember(const char* name, Member::Kind kind, std::function<QVariant(R&)> get,
                      std::function<void(R&, const QVariant&)> set = {}, bool isPublic = true) {
    Member m;
    m.name = QString::fromLatin1(name);
    m.kind = kind;
    m.isPublic = isPublic;
    m.computed = true;
    m.get = [get](Information& record) { return get(static_cast<R&>(record)); };
    if (set) m.set = [set](Information& record, const QVariant& value) { set(static_cast<R&>(record), value); };
    return m;
}

}  // namespace Updater

Q_DECLARE_METATYPE(Updater::InformationPtr)
Q_DECLARE_METATYPE(Updater::InformationDictionary)
