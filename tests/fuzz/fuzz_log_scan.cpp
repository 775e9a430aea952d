// The log page's scan and the analysis page's span scan over four log files. The input's first line is
// the search text; its second line sets the rest: the letters i, w and e turn on the severity switches,
// "m<digits>" is the line budget's popup row, "b<digits>" the block size, "s<digits>" the span's start
// as seconds after 2019-06-12 00:00:00 and "l<digits>" its length. The files follow, separated by form
// feeds: Event.log, Access.log, Access-old.log, Event-old.log.
#include "FuzzSupport.h"

#include "pages/logs/LogScan.h"

#include <QDir>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype firstEnd = input.indexOf('\n');
    const QString searchText = QString::fromUtf8(firstEnd < 0 ? input : input.left(firstEnd));
    const QByteArray rest = firstEnd < 0 ? QByteArray() : input.mid(firstEnd + 1);
    const qsizetype secondEnd = rest.indexOf('\n');
    const QString settings = QString::fromLatin1(secondEnd < 0 ? rest : rest.left(secondEnd));
    const QList<QByteArray> files = secondEnd < 0 ? QList<QByteArray>() : rest.mid(secondEnd + 1).split('\f');

    auto setting = [&](char letter, qint64 fallback) {
        const qsizetype at = settings.indexOf(QLatin1Char(letter));
        if (at < 0) return fallback;
        qsizetype end = at + 1;
        while (end < settings.size() && end - at <= 9 && settings[end].isDigit()) ++end;
        return end > at + 1 ? settings.mid(at + 1, end - at - 1).toLongLong() : fallback;
    };
    LogScan::Filter filter;
    filter.searchText = searchText;
    filter.showInformation = settings.contains(QLatin1Char('i'));
    filter.showWarning = settings.contains(QLatin1Char('w'));
    filter.showError = settings.contains(QLatin1Char('e'));
    const qsizetype row = settings.indexOf(QLatin1Char('m'));
    filter.maxLines = LogScan::maxLinesFor(row < 0 ? QStringLiteral("100") : settings.mid(row + 1).section(QLatin1Char(' '), 0, 0));
    const qint64 blockSize = 1 + setting('b', 64) % 4096;

    const QString logs = fuzz::folder() + QStringLiteral("Logs/");
    QDir(logs).removeRecursively();
    QDir().mkpath(logs);
    const char* names[] = {"Event.log", "Access.log", "Access-old.log", "Event-old.log"};
    for (qsizetype i = 0; i < files.size() && i < 4; ++i)
        fuzz::writeFile(QStringLiteral("Logs/") + QLatin1String(names[i]), files[i]);

    const LogScan::Outcome all = LogScan::scanLogs(logs, filter, [] {}, blockSize);
    if (files.isEmpty()) FUZZ_CHECK(all.status == LogScan::Outcome::Status::EventLogMissing);
    if (all.status == LogScan::Outcome::Status::Ok) FUZZ_CHECK(all.listing.startsWith(LogScan::headerLine()));

    const QDateTime base(QDate(2019, 6, 12), QTime(0, 0));
    const QDateTime from = base.addSecs(setting('s', 0));
    const QDateTime to = from.addSecs(setting('l', 86400));
    const LogScan::Outcome span = LogScan::scanSpan(logs, from, to, searchText, [] {}, blockSize);
    if (span.status == LogScan::Outcome::Status::Ok) {
        const QStringList lines = span.listing.split(LogScan::kLineEnd);
        FUZZ_CHECK(lines.first() == LogScan::headerLine());
        FUZZ_CHECK(lines.size() <= LogScan::kSpanLimit + 2);
    }
    for (const QByteArray& file : files)
        for (const QByteArray& line : file.split('\n')) LogScan::lineTime(QString::fromUtf8(line));
    return 0;
}
