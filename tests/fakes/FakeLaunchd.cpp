// Stand-ins for the system's sudo and service managers (systemctl, launchctl), for tests of the server's
// service row. Copies of this program named "sudo", "systemctl" and "launchctl" sit in one folder, and a
// test hands the sheet their paths in place of the system's. Each records its runs in runs.jsonl there,
// with its arguments and what came on its standard input. sudo -S takes the first line of its standard
// input as the password, compares it with the folder's "password" file, and then runs the rest of its
// arguments (the service manager by its path).
// A service manager NAME answers with NAME.output and NAME.exit, after NAME.delay milliseconds.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

QByteArray readFile(const QString& path, bool* exists = nullptr) {
    QFile f(path);
    const bool ok = f.open(QIODevice::ReadOnly);
    if (exists) *exists = ok;
    return ok ? f.readAll() : QByteArray();
}

QByteArray readAllStdin() {
    QByteArray data;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) break;
        data.append(buf, n);
    }
    return data;
}

}  // namespace

int main(int argc, char** argv) {
    const QFileInfo self(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    const QString dir = self.absolutePath();
    const QString role = self.fileName();

    // sudo reads the password; a service manager's input shows whether anything more leaked to it.
    const QByteArray input = readAllStdin();
    QJsonArray args;
    for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    QJsonObject record{{"program", role}, {"argv", args}, {"stdin", QString::fromUtf8(input)}};
    QFile runs(dir + QStringLiteral("/runs.jsonl"));
    if (runs.open(QIODevice::Append)) runs.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
    runs.close();

    if (role == QLatin1String("sudo")) {
        std::fputs("Password:", stderr);
        const QByteArray expected = readFile(dir + QStringLiteral("/password"));
        const qsizetype end = input.indexOf('\n');
        if (argc < 3 || QByteArray(argv[1]) != "-S" || end < 0 || input.left(end) != expected) {
            std::fputs("\nSorry, try again.\nsudo: 1 incorrect password attempt\n", stderr);
            return 1;
        }
        std::fputs("\n", stderr);
        std::fflush(stderr);
        ::execvp(argv[2], argv + 2);
        std::perror("sudo");
        return 1;
    }

    bool delayed = false;
    const QString answers = dir + QLatin1Char('/') + role;
    const int delayMs = readFile(answers + QStringLiteral(".delay"), &delayed).trimmed().toInt();
    if (delayed && delayMs > 0) QThread::msleep(delayMs);
    const QByteArray output = readFile(answers + QStringLiteral(".output"));
    std::fwrite(output.constData(), 1, output.size(), stdout);
    return readFile(answers + QStringLiteral(".exit")).trimmed().toInt();
}
