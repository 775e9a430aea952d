// The analysis page's history of Stats.log: the first byte picks the block size and the row limit, the
// rest is the file. Whatever the file holds, the data text must be what the chart page can read: after
// its quotes become double quotes and its final ",]" becomes "]", a JSON array of objects whose values
// are numbers (the record's offset among them), the date a string.
#include "FuzzSupport.h"

#include "pages/analysis/StatsHistory.h"

#include <QRegularExpression>
#include <cmath>
#include <nlohmann/json.hpp>

namespace {

const QRegularExpression& jsonNumber() {
    static const QRegularExpression rx(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"));
    return rx;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const qint64 blockSize = 1 + data[0] % 64;
    const int limit = 1 + (data[0] >> 6) * 3;
    const QByteArray content = fuzz::bytes(data + 1, size - 1);
    const QString path = fuzz::writeFile(QStringLiteral("Stats.log"), content);

    // Each value the page gets is a JSON number that a chart can draw: 0, or from 1e-300 to 1e300 either
    // way (a script reads what is below a double's range as 0).
    for (const QByteArray& line : content.split('\n'))
        for (const QByteArray& field : line.split('\t')) {
            const QString n = StatsHistory::numberText(QString::fromUtf8(field));
            if (n.isEmpty()) continue;
            FUZZ_CHECK(jsonNumber().match(n).hasMatch());
            const double size = std::fabs(n.toDouble());
            FUZZ_CHECK(size == 0 || (size >= 1e-300 && size <= 1e300));
        }

    QString text = StatsHistory::CreateJsonFromStats(path, limit, {}, blockSize);
    FUZZ_CHECK(text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')));
    text.replace(QLatin1Char('\''), QLatin1Char('"'));
    // Numbers beyond a double's range are still JSON; the parser below would refuse them.
    static const QRegularExpression anyNumber(jsonNumber().pattern().mid(1).chopped(1));
    text.replace(anyNumber, QStringLiteral("0"));
    if (text.endsWith(QLatin1String(",]"))) text.replace(text.size() - 2, 2, QStringLiteral("]"));
    const QByteArray page = text.toUtf8();
    const nlohmann::json rows = nlohmann::json::parse(page.constData(), page.constData() + page.size(), nullptr, false);
    FUZZ_CHECK(rows.is_array());
    FUZZ_CHECK(rows.size() <= size_t(limit));
    for (const auto& row : rows) {
        FUZZ_CHECK(row.is_object() && row.size() == 13);
        for (const auto& [key, value] : row.items()) FUZZ_CHECK(key == "date" ? value.is_string() : value.is_number());
    }
    return 0;
}
