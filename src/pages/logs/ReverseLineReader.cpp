#include "pages/logs/ReverseLineReader.h"

#include "pages/logs/LineEnds.h"
#include "platform/LogFile.h"

#include <algorithm>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using LineEnds::isEnd;

// The length of the first `limit` bytes of a longer line, less a character's bytes cut by the limit.
qsizetype clippedLength(const char* data, qsizetype limit) {
    qsizetype lead = limit;
    while (lead > 0 && limit - lead < 3 && (static_cast<unsigned char>(data[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead == 0) return limit;
    const unsigned char c = static_cast<unsigned char>(data[lead - 1]);
    const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return limit - (lead - 1) < length ? lead - 1 : limit;
}

// As the whole file decodes: a byte order mark is dropped only at the file's very start.
QString decode(const char* data, qsizetype size, bool fileStart) {
    QString text = QString::fromUtf8(data, size);
    if (!fileStart && size >= 3 && data[0] == '\xEF' && data[1] == '\xBB' && data[2] == '\xBF')
        text.prepend(QChar(0xFEFF));
    return text;
}

}  // namespace

ReverseLineReader::ReverseLineReader(const QString& path, qint64 blockSize, std::function<void()> checkpoint)
    : file_(path), blockSize_(std::max<qint64>(1, blockSize)), checkpoint_(std::move(checkpoint)) {
    // Opened here so that the system's reason for a refusal is known; a pipe or device is refused.
    const Platform::OpenedLog opened = Platform::openLog(path);
    if (opened.status != Platform::OpenedLog::Status::Ok) {
        status_ = opened.status == Platform::OpenedLog::Status::Missing ? Status::Missing : Status::Failed;
        reason_ = opened.reason;
        done_ = true;
        return;
    }
    const int fd = opened.fd;
    struct stat st {};
    if (::fstat(fd, &st) == 0) modified_ = qint64(st.st_mtime);
    // Blocks go straight into block_, not through a buffer of the device's own.
    if (!file_.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        reason_ = file_.errorString().toLower();
        status_ = Status::Failed;
        done_ = true;
        return;
    }
    blockStart_ = file_.size();
}

bool ReverseLineReader::readBlock() {
    if (blockStart_ == 0 || status_ != Status::Ok) return false;
    if (checkpoint_) checkpoint_();
    const qint64 start = std::max<qint64>(0, blockStart_ - blockSize_);
    const qint64 size = blockStart_ - start;
    block_.resize(qsizetype(size));
    if (!file_.seek(start) || file_.read(block_.data(), size) != size) {
        reason_ = Platform::readFailureReason(file_);
        status_ = Status::Failed;
        done_ = true;
        block_.clear();
        cursor_ = 0;
        return false;
    }
    bytesRead_ += size;
    blockStart_ = start;
    cursor_ = block_.size();
    return true;
}

bool ReverseLineReader::skipNuls() {
    bool any = false;
    while (peekBack() == 0) {
        --cursor_;
        any = true;
    }
    return any;
}

int ReverseLineReader::peekBack() {
    while (cursor_ == 0)
        if (!readBlock()) return -1;
    return static_cast<unsigned char>(block_[cursor_ - 1]);
}

bool ReverseLineReader::previous(QString& line) {
    atStart_ = false;
    if (done_) return false;
    if (!started_) {
        // The text after the last line ending is no line: pass over it without keeping it.
        started_ = true;
        for (;;) {
            while (cursor_ > 0 && !isEnd(block_[cursor_ - 1])) --cursor_;
            if (cursor_ > 0) break;
            if (!readBlock()) {
                done_ = true;
                return false;
            }
        }
    }
    // The line ending of the line to give: CR LF, LF or CR with the NULs around it, or a run of NULs
    // alone. A run of NULs at the file's start ends an empty first line.
    const bool nul = skipNuls();
    const int end = peekBack();
    if (end == '\n' || end == '\r') {
        --cursor_;
        if (end == '\n') {
            skipNuls();
            if (peekBack() == '\r') --cursor_;
        }
        skipNuls();
    } else if (!nul) {
        done_ = true;
        return false;
    }
    if (status_ != Status::Ok) return false;

    // Of a line that spans blocks only its first kLineLimit bytes are kept, so a line of megabytes
    // costs no more memory than a short one.
    QByteArray kept;    // the first bytes of the line's part after the cursor
    qint64 length = 0;  // the bytes of the line's part after the cursor
    for (;;) {
        qsizetype p = cursor_;
        while (p > 0 && !isEnd(block_[p - 1])) --p;
        const char* part = block_.constData() + p;
        const qsizetype size = cursor_ - p;
        const bool alone = length == 0;  // nothing of the line lies after this part
        const bool found = p > 0 || blockStart_ == 0;
        length += size;
        if (!(alone && found))
            kept = size >= kLineLimit ? QByteArray(part, kLineLimit) : (QByteArray(part, size) + kept).left(kLineLimit);
        if (found) {
            const bool fileStart = p == 0 && blockStart_ == 0;
            const char* data = alone ? part : kept.constData();
            const qsizetype keep = length > kLineLimit ? clippedLength(data, kLineLimit) : qsizetype(length);
            line = decode(data, keep, fileStart);
            cursor_ = p;
            if (fileStart) {
                atStart_ = true;
                done_ = true;
            }
            return true;
        }
        cursor_ = 0;
        if (!readBlock()) return false;
    }
}
