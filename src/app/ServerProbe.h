#pragma once
#include <QByteArray>
#include <QString>

// Reading of the local server's information answer, apart from the network, so its rules stay testable.
namespace ServerProbe {

constexpr int kMinimumVersion = 17;
constexpr int kPort = 1895;
constexpr int kTimeoutMs = 10000;

struct Reading {
    bool hasVersion = false;  // data.ServerVersion was present and could be read as text
    int version = 0;          // the major version taken from it
    int minor = -1;           // the number after its first point (19.4.1: 4); -1 when it has none
    // The console goes on only beside a server of the minimum version or later.
    bool passes() const { return hasVersion && version >= kMinimumVersion; }
};

// The major version in an answer body: the number that the first two characters of
// data.ServerVersion begin with. A body that is empty or white space reads as an empty object; a body
// that is not a JSON object, a `data` that is no object, or a version that is no scalar gives no version.
Reading readVersion(const QByteArray& body);

// The number that a text begins with, truncated toward zero; 0 when it begins with no number.
int leadingNumber(const QString& text);

// The digits right after a version text's first point ("19.4.1": 4); -1 when there are none.
int minorNumber(const QString& text);

}  // namespace ServerProbe
