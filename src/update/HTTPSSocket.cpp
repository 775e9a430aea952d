/*
 * Fetches over HTTPS only, with libcurl, using one easy handle per request in perform. Get returns
 * a body, optionally bounded in size, and keeps the response status. GetRedirectAddress follows
 * Location headers itself using HEAD requests. Every request checks the peer's certificate and
 * host name, against the file set by setExtraCaFileForTests when one is set, else against
 * libcurl's default authorities.
 */
#include "update/HTTPSSocket.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace Updater {

namespace {

QString& extraCaFile() {
    static QString file;
    return file;
}

struct Body {
    QByteArray bytes;
    qint64 limit = 0;  // 0: no bound
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    // The test subtracts rather than adds so it cannot overflow. With a limit of 100, 90 bytes
    // held and a chunk of 20, 20 > 10, so the body is dropped and the write error aborts the
    // transfer, leaving `transferred` false.
    if (body->limit > 0 && qint64(n) > body->limit - body->bytes.size()) {
        body->bytes.clear();
        body->bytes.squeeze();
        return CURL_WRITEFUNC_ERROR;
    }
    body->bytes.append(data, qsizetype(n));
    return n;
}

size_t collectHeader(char* data, size_t size, size_t count, void* user) {
    const QByteArray line(data, qsizetype(size * count));
    const int colon = line.indexOf(':');
    // Only a "Location" header is kept, its name matched in any case, its value trimmed of spaces
    // and the line end; a later one replaces an earlier one.
    if (colon > 0 && line.left(colon).trimmed().compare("location", Qt::CaseInsensitive) == 0)
        *static_cast<QByteArray*>(user) = line.mid(colon + 1).trimmed();
    // Returning the full size lets the transfer go on; a smaller count would abort it.
    return size * count;
}

bool isHttps(const QString& url) { return url.trimmed().left(8).compare(QLatin1String("https://"), Qt::CaseInsensitive) == 0; }

struct Answer {
    bool transferred = false;
    long status = 0;
    QByteArray body;
    QByteArray location;
};

Answer perform(const QString& url, int timeoutSeconds, bool head, qint64 maxBytes = 0) {
    static std::once_flag once;
    // call_once runs the global init only once, even when the first requests come from several
    // threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Answer answer;
    // Refused before any connection is made: transferred stays false and status stays 0.
    if (!isHttps(url)) return answer;
    CURL* curl = curl_easy_init();
    if (!curl) return answer;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Cache-Control: private, no-cache, max-age=0");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    const QByteArray target = url.trimmed().toUtf8();
    const QByteArray ca = QFile::encodeName(extraCaFile());
    curl_easy_setopt(curl, CURLOPT_URL, target.constData());
    // This also limits libcurl to https. With FOLLOWLOCATION off, a redirect comes back to the
    // caller instead of being followed.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.constData());
    // Keeps libcurl from using signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(timeoutSeconds));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    Body body{{}, maxBytes};
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.location);
    if (head) curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    answer.transferred = curl_easy_perform(curl) == CURLE_OK;
    answer.body = std::move(body.bytes);
    // Read even after a failed transfer, so a response cut off by the size bound still reports its
    // status; it is 0 when no response came.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

}  // namespace

void HTTPSSocket::setExtraCaFileForTests(const QString& pemFile) { extraCaFile() = pemFile; }

QByteArray HTTPSSocket::Get(const QString& url, int timeoutSeconds, qint64 maxBytes) {
    const Answer answer = perform(url, timeoutSeconds, false, maxBytes);
    status_ = answer.status;
    return answer.body;
}

QString HTTPSSocket::GetRedirectAddress(const QString& url, int timeoutSeconds, int hopLimit) {
    QString current = url;
    if (current.isEmpty()) return current;
    // Walks at least one hop. With hopLimit 3, A→B→C→D asks A, B and C and returns D without
    // asking D. A failed request, a missing Location or a non-https target stops the walk at the
    // last address.
    for (int hops = std::max(hopLimit, 1); hops > 0;) {
        const Answer answer = perform(current, timeoutSeconds, true);
        // A Location header is taken whatever the response status.
        if (!answer.transferred || answer.location.isEmpty()) break;
        // A relative address is taken against the one that sent it; a plain one ends the walk.
        const QString next = QUrl(current.trimmed()).resolved(QUrl(QString::fromUtf8(answer.location))).toString();
        if (!isHttps(next)) break;
        current = next;
        if (--hops == 0) break;
    }
    // Trimmed here; an empty address was returned as it came.
    return current.trimmed();
}

}  // namespace Updater
