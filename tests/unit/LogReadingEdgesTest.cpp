#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <functional>

#include "pages/analysis/StatsHistory.h"
#include "pages/logs/LogScan.h"
#include "pages/logs/ReverseLineReader.h"

// The log readers at the edges of what a file may hold: a reading killed inside one line of gigabytes
// ends within one block, and one that becomes shorter while it is read says so.
namespace {

constexpr qint64 kHuge = 40LL * 1024 * 1024 * 1024;

// A Logs folder whose files end in, or hold, one line of gigabytes: a hole in a sparse file, which costs
// no disk, but a reader walks it block by block as any other bytes.
class HugeLines {
public:
    QString path() const { return dir_.path() + "/"; }
    // `head`, then a line of `size` bytes, then `tail` (after the huge line's end, when given).
    bool write(const QString& name, const QByteArray& head, qint64 size, const QByteArray& tail = {}) {
        QFile f(path() + name);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(head) != head.size()) return false;
        if (tail.isEmpty()) return f.resize(head.size() + size);
        return f.seek(head.size() + size) && f.write(tail) == tail.size();
    }

private:
    QTemporaryDir dir_;
};

QByteArray eventLine(int second) {
    return "2024-03-01 10:00:" + QByteArray::number(second).rightJustified(2, '0') + ".000 +0000\tError\t7\thost\tbackup";
}

QByteArray sample(int second) {
    QByteArray line = "2024-03-01 10:00:" + QByteArray::number(second).rightJustified(2, '0');
    for (int f = 1; f < 18; ++f) line += '\t' + QByteArray::number(f);
    return line;
}

struct Killed {};

// A reading's checkpoint: it counts the blocks, and once the test has killed the reading (here after two
// blocks, well inside the huge line) the next one throws, as a killed task's checkpoint does.
struct Kill {
    std::atomic<bool> killed{false};
    int blocks = 0;
    std::function<void()> checkpoint() {
        return [this] {
            if (killed) throw Killed();
            if (++blocks == 2) killed = true;
        };
    }
};

}  // namespace

TEST(LogReadingEdges, AReadingKilledInsideALineOfGigabytesEndsWithinOneBlock) {
    struct Reading {
        const char* what;
        const char* file;
        QByteArray head;  // before the huge line
        std::function<void(const QString& logs, const std::function<void()>& checkpoint)> read;
    };
    const QDateTime from = QDateTime::fromString("2024-03-01 09:00:00", "yyyy-MM-dd HH:mm:ss");
    const QDateTime to = QDateTime::fromString("2024-03-01 11:00:00", "yyyy-MM-dd HH:mm:ss");
    const Reading readings[] = {
        {"the reader", "Event.log", eventLine(1) + "\n",
         [](const QString& logs, const std::function<void()>& checkpoint) {
             ReverseLineReader reader(logs + "Event.log", ReverseLineReader::kBlockSize, checkpoint);
             QString line;
             while (reader.previous(line)) {
             }
         }},
        {"the log page's scan", "Event.log", eventLine(1) + "\n",
         [](const QString& logs, const std::function<void()>& checkpoint) {
             LogScan::Filter filter;
             filter.showError = true;
             filter.maxLines = 49;
             LogScan::scanLogs(logs, filter, [] {}, ReverseLineReader::kBlockSize, checkpoint);
         }},
        {"the span's scan", "Event.log", eventLine(1) + "\n",
         [&](const QString& logs, const std::function<void()>& checkpoint) {
             LogScan::scanSpan(logs, from, to, QString(), [] {}, ReverseLineReader::kBlockSize, checkpoint);
         }},
        {"the history", "Stats.log", "Timestamp\tNetwork KB/sec In\n" + sample(1) + "\n",
         [](const QString& logs, const std::function<void()>& checkpoint) {
             StatsHistory::readHistory(logs + "Stats.log", 10000, [] {}, ReverseLineReader::kBlockSize, checkpoint);
         }},
    };
    // The huge line last and unfinished, or followed by a last line, so the walk goes into it.
    const bool lastLines[] = {false, true};
    for (const Reading& r : readings) {
        for (const bool lastLine : lastLines) {
            SCOPED_TRACE(std::string(r.what) + (lastLine ? ", a line after the huge one" : ", the huge line last"));
            HugeLines logs;
            const QByteArray tail = lastLine ? "\n" + (QByteArray(r.file) == "Stats.log" ? sample(2) : eventLine(2)) + "\n"
                                             : QByteArray();
            ASSERT_TRUE(logs.write(r.file, r.head, kHuge, tail)) << "the file system refused a sparse file";
            Kill kill;
            EXPECT_THROW(r.read(logs.path(), kill.checkpoint()), Killed);
            // Two blocks read, then killed: the third is not read.
            EXPECT_EQ(kill.blocks, 2);
        }
    }
}

// A log cut short while it is read (emptied by hand, or started afresh) says so, as Stats.log's reader
// says it, rather than "unknown error".
TEST(LogReadingEdges, ALogThatBecomesShorterWhileItIsReadSaysSo) {
    struct Reading {
        const char* what;
        const char* file;
        QByteArray line;
        // The message the page shows, when the file is cut short at the first yield.
        std::function<QString(const QString& logs, const std::function<void()>& yield)> read;
    };
    const QDateTime from = QDateTime::fromString("2024-03-01 09:00:00", "yyyy-MM-dd HH:mm:ss");
    const QDateTime to = QDateTime::fromString("2024-03-01 11:00:00", "yyyy-MM-dd HH:mm:ss");
    const Reading readings[] = {
        {"the log page's scan", "Event.log", eventLine(1),
         [](const QString& logs, const std::function<void()>& yield) {
             LogScan::Filter filter;
             filter.showError = true;
             filter.maxLines = 49;
             return LogScan::failureMessage(LogScan::report(LogScan::scanLogs(logs, filter, yield, 256)));
         }},
        {"the span's scan", "Event.log", eventLine(1),
         [&](const QString& logs, const std::function<void()>& yield) {
             return LogScan::failureMessage(LogScan::report(LogScan::scanSpan(logs, from, to, QString(), yield, 256)));
         }},
        {"the history", "Stats.log", sample(1),
         [](const QString& logs, const std::function<void()>& yield) {
             const QString path = logs + "Stats.log";
             return StatsHistory::failureMessage(StatsHistory::readHistory(path, 10000, yield, 256), path);
         }},
    };
    for (const Reading& r : readings) {
        SCOPED_TRACE(r.what);
        QTemporaryDir dir;
        const QString logs = dir.path() + "/";
        QFile f(logs + r.file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 40; ++i) f.write(r.line + "\n");
        f.close();
        // Emptied after the first line, many blocks before the reading is done.
        const QString message = r.read(logs, [&] { f.resize(0); });
        EXPECT_EQ(message.toStdString(),
                  "cannot read " + std::string(r.file) + " (the file became shorter while it was read)");
    }
}
