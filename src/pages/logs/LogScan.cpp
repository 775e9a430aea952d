#include "pages/logs/LogScan.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace LogScan {

const QString ErrorWords = QStringLiteral("errorerreurfehlerverwechslungsbagliofel");
const QString WarningWords = QStringLiteral("warningavertissementsavvertimentowarnungvarning");
const QString InformationWords = QStringLiteral("informationsnyheternotizieinformazioniinformazione");

bool foundIn(const QString& type, const QString& words) {
    return !type.isEmpty() && words.contains(type, Qt::CaseInsensitive);
}

QString headerLine() {
    return QStringLiteral("Timestamp\tType\tCode\tComputer\tDescription");
}

int columnCount(const QString& header) { return int(header.count(QLatin1Char('\t'))) + 1; }

QStringList splitLines(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t.split(QLatin1Char('\n'));
}

QStringList searchWords(const QString& searchText) {
    QStringList words = searchText.trimmed().split(QLatin1Char(' '));
    words.removeAll(QString());
    return words;
}

bool matchesAll(const QString& line, const QStringList& words) {
    for (const QString& w : words)
        if (!line.contains(w, Qt::CaseInsensitive)) return false;
    return true;
}

qint64 maxLinesFor(const QString& popupRow) {
    bool ok = false;
    const double n = popupRow.toDouble(&ok);
    if (!ok) return 0;
    return qint64(n / 2.0 - 1.0);
}

namespace {

enum class Read { Ok, Missing, Failed };

// Why a file could not be opened or read, in words for the page's message.
QString failureReason(int error) {
    if (error == EACCES || error == EPERM) return QStringLiteral("permission denied");
    return QString::fromLocal8Bit(std::strerror(error)).toLower();
}

Read readLines(const QString& path, QStringList& lines, QString& reason) {
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) return Read::Missing;
    // Opened here so that the system's reason for a refusal is known.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = failureReason(errno);
        return Read::Failed;
    }
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        reason = f.errorString().toLower();
        return Read::Failed;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        reason = f.errorString().toLower();
        return Read::Failed;
    }
    lines = splitLines(QString::fromUtf8(bytes));
    return Read::Ok;
}

bool isStamp(const QString& line) {
    if (line.size() < 19) return false;
    static const char pattern[] = "dddd-dd-dd dd:dd:dd";
    for (int i = 0; i < 19; ++i) {
        const QChar c = line[i];
        if (pattern[i] == 'd') {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        } else if (c != QLatin1Char(pattern[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

Outcome scanLogs(const QString& logsFolder, const Filter& filter, const std::function<void()>& yield) {
    Outcome out;
    struct Step {
        QString name;
        int family;  // 0 Event, 1 Access
        bool current;
    };
    const Step steps[] = {{QStringLiteral("Event.log"), 0, true},
                          {QStringLiteral("Access.log"), 1, true},
                          {QStringLiteral("Access-old.log"), 1, false},
                          {QStringLiteral("Event-old.log"), 0, false}};
    bool cut[2] = {false, false};
    const bool searching = !filter.searchText.isEmpty();
    const QStringList words = searchWords(filter.searchText);
    const bool anySwitch = filter.showError || filter.showInformation || filter.showWarning;
    const qsizetype window = filter.maxLines > 1000 ? 50000 : 10000;
    QStringList taken;

    for (const Step& step : steps) {
        if (!step.current && cut[step.family]) {
            yield();
            continue;
        }
        QStringList lines;
        const QString path = logsFolder + step.name;
        const Read r = readLines(path, lines, out.reason);
        if (r == Read::Missing) {
            if (step.name == QLatin1String("Event.log")) {
                out.status = Outcome::Status::EventLogMissing;
                out.file = path;
                return out;
            }
            yield();
            continue;
        }
        if (r == Read::Failed) {
            out.status = Outcome::Status::ReadFailed;
            out.file = path;
            return out;
        }
        const qsizetype last = lines.size() - 1;  // the piece after the final line end is never read
        qsizetype lowest = 0;
        if (searching && last >= window) {
            lowest = last - window;
            if (step.current) cut[step.family] = true;
        }
        qint64 count = 0;
        for (qsizetype i = last - 1; i >= lowest; --i) {
            const QString& line = lines[i];
            bool take = false;
            // A line without a tab has no Type field: it is no log record.
            const qsizetype tab = line.indexOf(QLatin1Char('\t'));
            const bool skip = tab < 0;
            if (anySwitch && !skip) {
                const qsizetype next = line.indexOf(QLatin1Char('\t'), tab + 1);
                const QString type = line.mid(tab + 1, next < 0 ? -1 : next - tab - 1);
                take = (filter.showError && foundIn(type, ErrorWords)) ||
                       (filter.showInformation && foundIn(type, InformationWords)) ||
                       (filter.showWarning && foundIn(type, WarningWords));
            }
            if (!skip && searching) take = matchesAll(line, words) && (take || !anySwitch);
            if (!skip && take) {
                taken.append(line);
                ++count;
                if (filter.maxLines != 0 && count > filter.maxLines) {
                    if (step.current) cut[step.family] = true;
                    break;
                }
            }
            yield();
        }
        yield();
    }
    taken.prepend(headerLine());
    out.listing = taken.join(kLineEnd);
    return out;
}

QDateTime lineTime(const QString& line) {
    if (!isStamp(line)) return {};
    return QDateTime::fromString(line.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

Outcome scanSpan(const QString& logsFolder, const QDateTime& from, const QDateTime& to, const QString& searchText,
                 const std::function<void()>& yield) {
    Outcome out;
    // Stamps in the logs' own clock sort as text, which spares a date parse per line.
    const QString fromText = from.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString toText = to.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QStringList words = searchWords(searchText);
    const bool searching = !searchText.isEmpty();
    QStringList perFile[2];
    const QString names[2] = {QStringLiteral("Event.log"), QStringLiteral("Access.log")};
    for (int f = 0; f < 2; ++f) {
        QStringList lines;
        const QString path = logsFolder + names[f];
        const Read r = readLines(path, lines, out.reason);
        if (r == Read::Missing) {
            if (f == 0) {
                out.status = Outcome::Status::EventLogMissing;
                out.file = path;
                return out;
            }
            continue;
        }
        if (r == Read::Failed) {
            out.status = Outcome::Status::ReadFailed;
            out.file = path;
            return out;
        }
        bool inSpan = false;
        for (qsizetype i = lines.size() - 2; i >= 0; --i) {
            const QString& line = lines[i];
            if (isStamp(line)) {
                const QStringView stamp = QStringView(line).left(19);
                // The walk goes back in time: a line from before the span ends this file.
                if (stamp <= QStringView(fromText)) break;
                const bool inside = stamp < QStringView(toText);
                if (!inside && inSpan) break;
                if (inside) {
                    inSpan = true;
                    if (!searching || matchesAll(line, words)) {
                        perFile[f].append(line);
                        if (perFile[f].size() > kSpanLimit) break;
                    }
                }
            }
            yield();
        }
    }
    // Both lists run newest first; merge them the same way.
    QStringList taken;
    taken.reserve(perFile[0].size() + perFile[1].size() + 1);
    taken.append(headerLine());
    qsizetype a = 0, b = 0;
    while ((a < perFile[0].size() || b < perFile[1].size()) && taken.size() <= kSpanLimit + 1) {
        const bool fromEvent =
            b >= perFile[1].size() ||
            (a < perFile[0].size() && QStringView(perFile[0][a]).left(19) >= QStringView(perFile[1][b]).left(19));
        taken.append(fromEvent ? perFile[0][a++] : perFile[1][b++]);
    }
    out.listing = taken.join(kLineEnd);
    return out;
}

}  // namespace LogScan
