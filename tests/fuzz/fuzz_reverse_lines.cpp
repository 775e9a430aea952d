// The backward line reader against the whole file read forwards: the first byte picks the block size,
// the rest is the file. Its lines, newest first, must be the whole file's lines (decoded as UTF-8 and
// split at CR LF, CR, LF or a run of NULs) without the text after the last line ending; of a line longer than
// kLineLimit bytes only a start of at most kLineLimit characters.
#include "FuzzSupport.h"

#include "pages/logs/ReverseLineReader.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

QStringList wholeFileLines(const QByteArray& content) {
    // A run of NULs ends a line; NULs next to a CR or LF belong to that line end.
    static const QRegularExpression nulsAtABreak(QStringLiteral("\\x{0}+(?=[\\r\\n])|(?<=[\\r\\n])\\x{0}+"));
    static const QRegularExpression nuls(QStringLiteral("\\x{0}+"));
    QString text = QString::fromUtf8(content);
    text.remove(nulsAtABreak);
    text.replace(nuls, QStringLiteral("\n"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    lines.removeLast();  // the text after the last line ending is no line
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const qint64 blockSize = 1 + data[0] % 64;
    const QByteArray content = fuzz::bytes(data + 1, size - 1);
    const QString path = fuzz::writeFile(QStringLiteral("Event.log"), content);

    const QStringList expected = wholeFileLines(content);
    ReverseLineReader reader(path, blockSize);
    FUZZ_CHECK(reader.status() == ReverseLineReader::Status::Ok);
    qsizetype index = expected.size();
    QString line;
    while (reader.previous(line)) {
        FUZZ_CHECK(index > 0);
        --index;
        FUZZ_CHECK(line == expected[index] || (expected[index].toUtf8().size() > ReverseLineReader::kLineLimit &&
                                               line.size() <= ReverseLineReader::kLineLimit &&
                                               expected[index].startsWith(line)));
        FUZZ_CHECK(reader.atStart() == (index == 0));
    }
    FUZZ_CHECK(reader.status() == ReverseLineReader::Status::Ok);
    FUZZ_CHECK(index == 0);
    FUZZ_CHECK(reader.bytesRead() <= content.size());
    return 0;
}
