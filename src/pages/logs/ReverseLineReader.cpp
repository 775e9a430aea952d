#include "pages/logs/ReverseLineReader.h"

#include "platform/LogFile.h"

#include <algorithm>

#include <unistd.h>

namespace {

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// As the whole file decodes: a byte order mark is dropped only at the file's very start.
QString decode(const char* data, qsizetype size, bool fileStart) {
    QString text = QString::fromUtf8(data, size);
    if (!fileStart && size >= 3 && data[0] == '\xEF' && data[1] == '\xBB' && data[2] == '\xBF')
        text.prepend(QChar(0xFEFF));
    return text;
}

}  // namespace

ReverseLineReader::ReverseLineReader(const QString& path, qint64 blockSize)
    : file_(path), blockSize_(std::max<qint64>(1, blockSize)) {
    // Opened here so that the system's reason for a refusal is known; a pipe or device is refused.
    const Platform::OpenedLog opened = Platform::openLog(path);
    if (opened.status != Platform::OpenedLog::Status::Ok) {
        status_ = opened.status == Platform::OpenedLog::Status::Missing ? Status::Missing : Status::Failed;
        reason_ = opened.reason;
        done_ = true;
        return;
    }
    const int fd = opened.fd;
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
    const qint64 start = std::max<qint64>(0, blockStart_ - blockSize_);
    const qint64 size = blockStart_ - start;
    block_.resize(qsizetype(size));
    if (!file_.seek(start) || file_.read(block_.data(), size) != size) {
        reason_ = file_.errorString().toLower();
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
            while (cursor_ > 0 && !isLineEnd(block_[cursor_ - 1])) --cursor_;
            if (cursor_ > 0) break;
            if (!readBlock()) {
                done_ = true;
                return false;
            }
        }
    }
    // The line ending of the line to give: CR LF, LF or CR.
    if (peekBack() < 0) {
        done_ = true;
        return false;
    }
    const char end = block_[--cursor_];
    if (end == '\n' && peekBack() == '\r') --cursor_;
    if (status_ != Status::Ok) return false;

    pieces_.clear();
    for (;;) {
        qsizetype p = cursor_;
        while (p > 0 && !isLineEnd(block_[p - 1])) --p;
        if (p > 0 || blockStart_ == 0) {
            const bool fileStart = p == 0 && blockStart_ == 0;
            if (pieces_.empty()) {
                line = decode(block_.constData() + p, cursor_ - p, fileStart);
            } else {
                QByteArray whole(block_.constData() + p, cursor_ - p);
                for (auto it = pieces_.rbegin(); it != pieces_.rend(); ++it) whole += *it;
                pieces_.clear();
                line = decode(whole.constData(), whole.size(), fileStart);
            }
            cursor_ = p;
            if (fileStart) {
                atStart_ = true;
                done_ = true;
            }
            return true;
        }
        // The line began in an earlier block.
        pieces_.emplace_back(block_.constData(), cursor_);
        cursor_ = 0;
        if (!readBlock()) {
            pieces_.clear();
            return false;
        }
    }
}
