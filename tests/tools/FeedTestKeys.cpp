// Makes the tests' update feed at build time: a signing key, a TLS certificate for 127.0.0.1 and the
// headers the tests' console is built with. Usage: qc-feed-test-keys OUTPUT_FOLDER FEED_URL
// Written into OUTPUT_FOLDER (in the build folder, never in the tree): signing-key.pem, tls-certificate.pem,
// tls-key.pem, FeedValues.h (the feed's address and public key) and FeedTrust.h (the certificate).
#include "TestCrypto.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

namespace {

bool write(const QString& path, const QByteArray& data, bool secret) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (secret) file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(data);
    return file.commit();
}

// The body of a macro that is a C string literal of `text`, one source line per line of text.
QByteArray literal(const QByteArray& text) {
    QList<QByteArray> lines;
    for (const QByteArray& line : text.trimmed().split('\n')) lines << "    \"" + line + "\\n\"";
    return lines.join(" \\\n") + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER FEED_URL\n", argv[0]);
        return 2;
    }
    const QString folder = QFile::decodeName(argv[1]);
    const QByteArray url = argv[2];
    if (!QDir().mkpath(folder)) return 1;
    const QByteArray signingKey = testenv::newRsaKeyPem();
    const testenv::CertificatePem tls = testenv::newLocalCertificate(3650);
    const QByteArray values = "// Generated at build time by qc-feed-test-keys: the tests' feed, never the console's.\n"
                              "#pragma once\n#define QC_FEED_URL \"" + url + "\"\n#define QC_FEED_PUBLIC_KEY \"" +
                              testenv::publicKeyHex(signingKey).toLatin1() + "\"\n";
    const QByteArray trust = "// Generated at build time by qc-feed-test-keys: the certificate of the tests' feed.\n"
                             "#pragma once\n#define QC_TEST_FEED_CA_PEM \\\n" + literal(tls.certificate);
    const bool ok = write(folder + "/signing-key.pem", signingKey, true) &&
                    write(folder + "/tls-certificate.pem", tls.certificate, false) &&
                    write(folder + "/tls-key.pem", tls.key, true) && write(folder + "/FeedValues.h", values, false) &&
                    write(folder + "/FeedTrust.h", trust, false);
    return ok ? 0 : 1;
}
