#include "platform/SystemStats.h"

#include <QFile>
#include <QStringList>
#include <algorithm>

namespace Platform {
namespace {

QString readProcFile(const char* path) {
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    // /proc files report no size: read until the end.
    return QString::fromLatin1(f.readAll());
}

// The first line only: the rest of /proc/stat (a line per processor, the interrupt counts) is long and
// it is read every second.
QString readFirstLine(const char* path) {
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readLine(4096));
}

// Sampled every second, so without splitting the whole file into lines.
std::optional<double> meminfoKb(const QString& memInfo, const QString& key) {
    const QString head = key + QLatin1Char(':');
    qsizetype from = 0;
    if (!memInfo.startsWith(head)) {
        from = memInfo.indexOf(QLatin1Char('\n') + head);
        if (from < 0) return std::nullopt;
        ++from;
    }
    from += head.size();
    const qsizetype end = memInfo.indexOf(QLatin1Char('\n'), from);
    const QStringList parts =
        memInfo.mid(from, end < 0 ? -1 : end - from).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = parts.first().toDouble(&ok);
    if (!ok) return std::nullopt;
    return v;
}

}  // namespace

std::optional<SystemSample> sampleFromText(const QString& procStat, const QString& memInfo) {
    // The first line: "cpu  user nice system idle iowait irq softirq steal ...".
    const QString first = procStat.section(QLatin1Char('\n'), 0, 0);
    const QStringList f = first.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.size() < 5 || f.first() != QLatin1String("cpu")) return std::nullopt;
    quint64 v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8 && i + 1 < f.size(); ++i) {
        bool ok = false;
        v[i] = f.at(i + 1).toULongLong(&ok);
        if (!ok) return std::nullopt;
    }
    SystemSample s;
    s.ticksUser = v[0];
    s.ticksNice = v[1];
    s.ticksSystem = v[2] + v[5] + v[6] + v[7];
    s.ticksIdle = v[3] + v[4];

    const auto total = meminfoKb(memInfo, QStringLiteral("MemTotal"));
    const auto available = meminfoKb(memInfo, QStringLiteral("MemAvailable"));
    if (!total || !available || *total <= 0) return std::nullopt;
    s.memoryUsed = 1.0 - *available / *total;
    // Virtual memory is physical memory and swap together; a kernel without swap lists none.
    auto swapTotal = meminfoKb(memInfo, QStringLiteral("SwapTotal"));
    auto swapFree = meminfoKb(memInfo, QStringLiteral("SwapFree"));
    if (!swapTotal || !swapFree) swapTotal = swapFree = 0.0;
    s.virtualUsed = std::clamp(1.0 - (*available + *swapFree) / (*total + *swapTotal), 0.0, 1.0);
    return s;
}

std::optional<SystemSample> takeSystemSample() {
    return sampleFromText(readFirstLine("/proc/stat"), readProcFile("/proc/meminfo"));
}

}  // namespace Platform
