/*
 * Shared helpers for the simulator tests. They parse JSON without throwing, build start options,
 * log in on the v2 Admin API (Basic auth, token under "response") or the v1 one (JSON body, token
 * at top level), and build bearer and legacy base64 headers. `rawExchange` writes raw bytes on a
 * single connection for tests that need exact framing, while `readFile` and `lines` turn log files
 * into lists of lines.
 */
#pragma once
// Helpers shared by the simulator's own tests.
#include "SimHarness.h"
#include "TestEnv.h"

#include <QFile>
#include <QTcpSocket>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace simtest {

using nlohmann::json;
using testenv::FmsSim;
using testenv::httpRequest;

// With exceptions off, bad input yields a discarded value instead of throwing, so callers test
// `is_object()` before reading.
inline json parse(const QByteArray& body) { return json::parse(body.toStdString(), nullptr, false); }

inline FmsSim::Options withVersion(const QString& version) {
    FmsSim::Options o;
    o.version = version;
    return o;
}

inline QByteArray b64(const QByteArray& s) { return s.toBase64(); }

// Logs in on the Admin API of the sim's dialect and returns the token ("" when refused).
inline QByteArray loginV2(const FmsSim& sim, const QByteArray& user = "admin", const QByteArray& pw = "pw") {
    auto r = httpRequest(sim.adminPort(), "POST", "/fmi/admin/api/v2/user/auth",
                         {"Authorization: Basic " + b64(user + ":" + pw)});
    json j = parse(r.body);
    // Each level is checked, so an error answer or a malformed one gives "" instead of throwing.
    if (!j.is_object() || !j.contains("response") || !j["response"].contains("token")) return "";
    return QByteArray::fromStdString(j["response"]["token"].get<std::string>());
}

inline QByteArray loginV1(const FmsSim& sim, const std::string& user = "admin", const std::string& pw = "pw") {
    json body = {{"username", user}, {"password", pw}};
    auto r = httpRequest(sim.adminPort(), "POST", "/fmi/admin/api/v1/user/login", {"Content-Type: application/json"},
                         QByteArray::fromStdString(body.dump()));
    json j = parse(r.body);
    // The v1 answer carries the token at the top level, not under "response".
    if (!j.is_object() || !j.contains("token")) return "";
    return QByteArray::fromStdString(j["token"].get<std::string>());
}

inline QByteArray bearer(const QByteArray& token) { return "Authorization: Bearer " + token; }

inline QList<QByteArray> legacyHeaders(const QByteArray& user, const QByteArray& pw) {
    // User and password go base64-encoded, and the authentication type is set to 1.
    return {"x-fms-user-name: " + b64(user), "x-fms-password: " + b64(pw), "x-fms-authentication-type: 1"};
}

// Sends raw bytes on one connection and collects what comes back until the peer closes or waitMs pass.
inline QByteArray rawExchange(int port, const QByteArray& bytes, int waitMs = 2000) {
    QTcpSocket s;
    s.connectToHost("127.0.0.1", quint16(port));
    // A failed connect returns empty, the same as a server that answered nothing.
    if (!s.waitForConnected(testenv::scaled(2000))) return {};
    s.write(bytes);
    s.flush();
    QByteArray got;
    QDeadlineTimer deadline(waitMs);
    // `waitMs` is not scaled here, so callers scale it. The loop ends when the peer closes or the
    // deadline passes.
    while (!deadline.hasExpired() && s.state() == QAbstractSocket::ConnectedState) {
        if (s.waitForReadyRead(50)) got += s.readAll();
    }
    // This last read picks up bytes that arrived together with the close.
    got += s.readAll();
    return got;
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QList<QByteArray> lines(const QByteArray& text) {
    QList<QByteArray> out = text.split('\n');
    // Only the one empty piece after a final newline is dropped. Empty text gives an empty list,
    // and blank lines inside the text are kept.
    if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
}

}  // namespace simtest
