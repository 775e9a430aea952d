#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>
#include <limits>

// A text file's lines from its end, newest first, read a block at a time backwards as `tail` does, so
// a reader that wants the newest lines never loads the whole file. The lines are the ones the whole
// file would give when decoded as UTF-8 and split at every line ending (CR LF, CR, LF or a run of NULs,
// as LineEnds.h tells): only lines ended by a line ending are given, so the text after the last one, if
// any, never is. Of a line longer than kLineLimit bytes only its start is kept, cut where a character
// begins; it is still one line, and the rest is walked past without being held.
class ReverseLineReader {
public:
    static constexpr qint64 kBlockSize = 64 * 1024;
    // What is kept of one line, in bytes: a log line may be megabytes long, and no list shows more.
    static constexpr qsizetype kLineLimit = 4096;

    enum class Status { Ok, Missing, Failed };

    // `checkpoint`, when given, runs before every block is read and may throw to stop the reading: one
    // line may span gigabytes, and a killed task's checkpoint then ends the walk through it at once.
    explicit ReverseLineReader(const QString& path, qint64 blockSize = kBlockSize,
                               std::function<void()> checkpoint = {});

    // Missing: no such file. Failed: it exists but cannot be opened, is not a regular file (a pipe, a
    // device, a folder), or a read failed.
    Status status() const { return status_; }

    // Why the file could not be opened or read, in words for a message ("permission denied").
    QString failureReason() const { return reason_; }

    // The next line towards the file's start, without its line ending, at most its first kLineLimit
    // bytes. False at the start of the file or after a failed read (status() then says Failed).
    bool previous(QString& line);

    // True when the line just given is the file's first.
    bool atStart() const { return atStart_; }

    // Bytes read from the file so far.
    qint64 bytesRead() const { return bytesRead_; }

    // When the file was last changed, in seconds since the epoch, as it was opened; no line of a log is
    // newer. The largest number when not known.
    qint64 modified() const { return modified_; }

private:
    // Reads the block before the bytes already read; false at the start of the file or on failure.
    bool readBlock();
    // The byte before the unread position, reading a block when needed; -1 at the start of the file.
    int peekBack();
    // Passes over the NULs before the unread position; true when there were any.
    bool skipNuls();

    QFile file_;
    qint64 blockSize_;
    std::function<void()> checkpoint_;
    Status status_ = Status::Ok;
    QString reason_;
    QByteArray block_;     // the bytes from the file offset blockStart_
    qint64 blockStart_ = 0;
    qsizetype cursor_ = 0;  // block_[0, cursor_) is not yet given out
    bool started_ = false;  // the text after the last line ending has been passed over
    bool atStart_ = false;
    bool done_ = false;
    qint64 bytesRead_ = 0;
    qint64 modified_ = std::numeric_limits<qint64>::max();
};
