/*
 * Turns the body of the local server's information answer into a Reading. readVersion parses the
 * JSON without exceptions, walks to data.ServerVersion, and renders any scalar as text. It then
 * takes the major number from that text's first two characters with leadingNumber and the minor
 * number from the digits after its first point with minorNumber. For example, "19.4.1" gives 19
 * and 4, the number 19.4 is dumped as "19.4" with the same result, and "9.1" gives 9 and 1.
 */
#include "app/ServerProbe.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace ServerProbe {

int leadingNumber(const QString& text) {
    int i = 0;
    const int n = int(text.size());
    while (i < n && text[i].isSpace()) ++i;
    bool negative = false;
    // A sign with no digits after it still ends in the return of 0 below.
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    double value = 0;
    bool digits = false;
    // The value is built in a double, one digit at a time: "-12abc" gives 1, then 12, then -12.
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i++].unicode() - '0');
        digits = true;
    }
    // Only the whole part survives the truncation, so the digits after a point change nothing.
    if (!digits) return 0;
    return int(std::trunc(negative ? -value : value));
}

int minorNumber(const QString& text) {
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0) return -1;
    qsizetype end = point + 1;
    while (end < text.size() && end - point <= 4 && text[end] >= '0' && text[end] <= '9') ++end;
    // When no digit follows the point at once, as in "19." or "19.x", the result is -1.
    return end == point + 1 ? -1 : text.mid(point + 1, end - point - 1).toInt();
}

Reading readVersion(const QByteArray& body) {
    Reading r;
    if (body.trimmed().isEmpty()) return r;
    // Passing false for exceptions makes bad JSON return a discarded value, which the next line
    // turns into an empty Reading.
    const nlohmann::json doc = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return r;
    auto data = doc.find("data");
    if (data == doc.end() || !data->is_object()) return r;
    auto version = data->find("ServerVersion");
    if (version == data->end()) return r;
    QString text;
    // A JSON null leaves the text empty but still counts as present, so it gives version 0 and
    // minor -1, which never passes.
    if (version->is_string())
        text = QString::fromStdString(version->get<std::string>());
    else if (version->is_number())
        text = QString::fromStdString(version->dump());
    else if (version->is_boolean())
        text = version->get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    else if (!version->is_null())
        return r;  // an object or array has no text form
    r.hasVersion = true;
    // Only two characters are read, so "170.2" gives 17, "5.1" gives 5, and "True" gives 0.
    r.version = leadingNumber(text.left(2));
    r.minor = minorNumber(text);
    return r;
}

}  // namespace ServerProbe
