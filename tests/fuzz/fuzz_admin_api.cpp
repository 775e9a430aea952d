// The Admin API client (FmApiController) against a server whose answers are the input. The first line
// names the call and the server's version ("actions 19", "settings 17", "read 18", "folder"); then
// come the answers, one per request, separated by form feeds, each a status line ("0": no answer
// arrived) and the body. Whatever the answers hold:
//  - no header, header name or address that goes out holds a control character;
//  - an accepted login (the next request carries a bearer token) always ends with one logout, the last
//    request; a refused one is followed by nothing; an empty token or session key is never accepted;
//  - the password goes out with the login only;
//  - the call's result is one the callers know, and each database's outcome matches it; a read holds
//    every group, the PHP settings only when they were asked for; the status is read first, and the
//    status kept beside the call is the one the read holds.
#include "FuzzSupport.h"

#include "server/CurlClient.h"
#include "server/FmApiController.h"
#include "server/InstallFolder.h"

#include <QList>
#include <QStringList>
#include <nlohmann/json.hpp>

#include <algorithm>

using FmServerModule::CurlClient;
using FmServerModule::FmApiController;
using FmServerModule::Outcome;

namespace {

const QString kName = QStringLiteral("admin");
const QString kPassword = QStringLiteral("pw-Zq7");

struct Request {
    QByteArray method, url, content;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    bool carries(const QByteArray& text) const {
        if (content.contains(text)) return true;
        for (const auto& [name, value] : headers)
            if (value.contains(text)) return true;
        return false;
    }
    bool bearer() const {
        for (const auto& [name, value] : headers)
            if (name == "Authorization" && value.startsWith("Bearer ")) return true;
        return false;
    }
    QByteArray header(const QByteArray& wanted) const {
        for (const auto& [name, value] : headers)
            if (name == wanted) return value;
        return {};
    }
};

bool plain(const QByteArray& text) {
    for (const char c : text)
        if (uchar(c) < 0x20 || uchar(c) == 0x7f) return false;
    return true;
}

// Answers each request with the next of the input's answers, and keeps what each request carried.
class ScriptedClient : public CurlClient {
public:
    ScriptedClient(QList<Answer>& answers, QList<Request>& sent) : CurlClient(1, 1), answers_(answers), sent_(sent) {}

    Answer send(const QByteArray& method, const QByteArray& url) override {
        Request r{method, url, content(), headers()};
        if (contentType()) r.headers.emplace_back("Content-Type", *contentType());
        FUZZ_CHECK(plain(url) && !url.contains(' '));
        for (const auto& [name, value] : r.headers) FUZZ_CHECK(plain(name) && plain(value));
        sent_.append(r);
        return answers_.isEmpty() ? Answer{} : answers_.takeFirst();
    }

private:
    QList<Answer>& answers_;
    QList<Request>& sent_;
};

QList<CurlClient::Answer> answersOf(const QByteArray& text) {
    QList<CurlClient::Answer> answers;
    for (const QByteArray& part : text.split('\f')) {
        const qsizetype end = part.indexOf('\n');
        CurlClient::Answer a;
        a.status = (end < 0 ? part : part.left(end)).trimmed().left(4).toLong();
        a.transferred = a.status != 0;
        a.sent = a.transferred;
        a.body = end < 0 ? QByteArray() : part.mid(end + 1);
        answers.append(a);
    }
    return answers;
}

// The Admin API's rules for the requests of one call.
void checkSession(const QList<Request>& sent, int version) {
    FUZZ_CHECK(!sent.isEmpty());
    const QByteArray base = version == 17 ? "http://127.0.0.1:16001/fmi/admin/api/v1/"
                                          : "http://127.0.0.1:16001/fmi/admin/api/v2/";
    for (const Request& r : sent) FUZZ_CHECK(r.url.startsWith(base));
    FUZZ_CHECK(sent[0].method == "POST");
    FUZZ_CHECK(sent[0].url == base + (version == 17 ? "user/login" : "user/auth"));
    const QByteArray basic = (kName + QLatin1Char(':') + kPassword).toUtf8().toBase64();
    for (qsizetype i = 1; i < sent.size(); ++i)
        FUZZ_CHECK(!sent[i].carries(kPassword.toUtf8()) && !sent[i].carries(basic));

    const bool accepted = sent.size() > 1 && sent[1].bearer();
    if (!accepted) {
        FUZZ_CHECK(sent.size() == 1);
        return;
    }
    auto isLogout = [&](const Request& r) {
        if (version == 17) return r.method == "POST" && r.url == base + "user/logout";
        const QByteArray token = r.url.mid(base.size() + 10);
        return r.method == "DELETE" && r.url.startsWith(base + "user/auth/") &&
               !token.contains('/') && !token.contains('?') && !token.contains('#');
    };
    for (qsizetype i = 1; i < sent.size(); ++i) {
        FUZZ_CHECK(sent[i].bearer());
        FUZZ_CHECK(!sent[i].header("Authorization").mid(7).trimmed().isEmpty());
        FUZZ_CHECK(isLogout(sent[i]) == (i == sent.size() - 1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype end = input.indexOf('\n');
    if (end < 0) return 0;
    const QList<QByteArray> call = input.left(end).split(' ');
    const int version = call.size() > 1 ? call[1].left(3).toInt() : 19;
    if (version < 17 || version > 30) return 0;

    QList<CurlClient::Answer> answers = answersOf(input.mid(end + 1));
    QList<Request> sent;
    FmApiController api;
    api.setServerVersion(version);
    api.setClientMaker([&](int, int) { return std::make_unique<ScriptedClient>(answers, sent); });

    if (call[0] == "actions") {
        const QStringList ids{QStringLiteral("1"), QStringLiteral("7")};
        const QString result = api.actionsFiles(kName, kPassword, version == 17 ? QStringLiteral("pause") : QStringLiteral("PAUSED"),
                                                ids);
        FUZZ_CHECK(result == QLatin1String("{}") || result == QLatin1String("error"));
        // One outcome per id, and success only when the server confirmed every one.
        const QVector<Outcome>& outcomes = api.outcomes();
        FUZZ_CHECK(outcomes.size() == ids.size());
        const bool allConfirmed =
            std::all_of(outcomes.begin(), outcomes.end(), [](Outcome o) { return o == Outcome::Confirmed; });
        FUZZ_CHECK(allConfirmed == (result == QLatin1String("{}")));
        checkSession(sent, version);
    } else if (call[0] == "settings") {
        const QString result = api.configServer(kName, kPassword, {{"cacheSize", 512}});
        FUZZ_CHECK(result == QLatin1String("{}") || result == QLatin1String("error"));
        checkSession(sent, version);
    } else if (call[0] == "read") {
        const QString result = api.getConfigAndDatabase(kName, kPassword);
        // The status is the first read; what it gave is what the combined answer holds.
        if (sent.size() > 1 && sent[1].method == "GET") FUZZ_CHECK(sent[1].url.endsWith("server/status"));
        if (result != QLatin1String("error")) {
            const QByteArray text = result.toUtf8();
            const auto combined = nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
            FUZZ_CHECK(combined.is_object());
            FUZZ_CHECK(api.lastStatus() && *api.lastStatus() == combined["Status"]);
            for (const char* member : {"ConfigGeneral", "ConfigSecurity", "Status", "ConfigSchedules", "Database"})
                FUZZ_CHECK(combined.contains(member));
            // The web publishing settings only as answers to their own reads.
            bool askedPhp = false, askedXml = false;
            for (const Request& r : sent) {
                askedPhp |= r.url.endsWith("php/config");
                askedXml |= r.url.endsWith("xml/config");
            }
            FUZZ_CHECK(!combined.contains("ConfigPHP") || askedPhp);
            FUZZ_CHECK(!combined.contains("ConfigXML") || askedXml);
            FUZZ_CHECK(combined.size() == 5u + (combined.contains("ConfigPHP") ? 1u : 0u) +
                                              (combined.contains("ConfigXML") ? 1u : 0u));
        }
        checkSession(sent, version);
    } else if (call[0] == "folder") {
        const QString folder = api.fetchServerFolder(kName, kPassword);
        if (folder != QLatin1String("error")) FUZZ_CHECK(FmServerModule::InstallFolder::isUsable(folder));
        FUZZ_CHECK(!sent.isEmpty() && sent.size() <= 2);
        if (sent.size() == 2) FUZZ_CHECK(!sent[1].header("x-fms-session-key").isEmpty());
    }
    return 0;
}
