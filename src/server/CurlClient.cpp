#include "server/CurlClient.h"

#include "platform/LocalTrust.h"
#include "platform/SocketTraffic.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <chrono>
#include <mutex>

namespace FmServerModule {

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The answer's body, up to the bound: a longer answer ends the transfer as a failure.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<QByteArray*>(user);
    const size_t bytes = size * count;
    if (bytes > size_t(CurlClient::kMaxAnswerBytes - body->size())) {
        body->clear();
        body->squeeze();
        return CURL_WRITEFUNC_ERROR;
    }
    body->append(data, qsizetype(bytes));
    return bytes;
}

using Clock = CurlClient::Clock;

// How long one request may go on: the time since the last byte in either direction, and in all.
// libcurl's own low-speed limit averages over a window, so a stall would be seen seconds late.
struct Watch {
    curl_socket_t socket = CURL_SOCKET_BAD;  // the request's connection, once made
    Clock::time_point start, lastByte;
    Clock::duration stall, overall;
    std::optional<Clock::time_point> deadline;
    const std::atomic<bool>* abort = nullptr;
    const std::atomic<bool>* kill = nullptr;
    curl_off_t bodyBytes = 0;
    quint64 socketBytes = 0;  // each request has a connection of its own

    void arrived() { lastByte = Clock::now(); }
    // Bytes the client has not passed on yet (a header line still coming) count through the socket.
    void look(curl_off_t up, curl_off_t down) {
        if (up + down != bodyBytes) {
            bodyBytes = up + down;
            arrived();
        }
        if (socket == CURL_SOCKET_BAD) return;
        const std::optional<quint64> received = Platform::socketBytesReceived(qintptr(socket));
        if (received && *received != socketBytes) {
            socketBytes = *received;
            arrived();
        }
    }
    bool expired() const {
        const Clock::time_point now = Clock::now();
        return (abort && abort->load()) || (kill && kill->load()) || now - lastByte >= stall ||
               now - start >= overall || (deadline && now >= *deadline);
    }
};

int progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* watch = static_cast<Watch*>(user);
    watch->look(up, down);
    return watch->expired() ? 1 : 0;
}

int socketMade(void* user, curl_socket_t socket, curlsocktype) {
    static_cast<Watch*>(user)->socket = socket;
    return CURL_SOCKOPT_OK;
}

// Called once connected, before the request goes out: whoever holds the server's side of this very
// connection must be trusted with it. The verdict goes into the answer.
int listenerChecked(void* user, char* serverIp, char* localIp, int serverPort, int localPort) {
    auto* answer = static_cast<CurlClient::Answer*>(user);
    const Platform::LocalTrust::PortCheck check = Platform::LocalTrust::checkConnection(
        {QHostAddress(QString::fromLatin1(localIp)), quint16(localPort)},
        {QHostAddress(QString::fromLatin1(serverIp)), quint16(serverPort)});
    if (check.trusted) {
        answer->sent = true;
        return CURL_PREREQFUNC_OK;
    }
    answer->untrustedListener = true;
    answer->listenerOwner = check.stranger;
    return CURL_PREREQFUNC_ABORT;
}

size_t headerArrived(char*, size_t size, size_t count, void* user) {
    static_cast<Watch*>(user)->arrived();
    return size * count;
}

// How often a waiting request looks at its watch.
constexpr int kPollMs = 50;

// A header line curl is told about: "Name: value", or "Name:" to keep curl from sending its own.
std::string line(const QByteArray& name, const QByteArray& value) {
    return (name + ": " + value).toStdString();
}

}  // namespace

CurlClient::CurlClient(int stallSeconds, int overallSeconds)
    : stallSeconds_(stallSeconds), overallSeconds_(overallSeconds) {
    globalInit();
}

CurlClient::~CurlClient() {
    for (auto& [name, value] : headers_) wipeSecret(value);
    wipeSecret(content_);
}

void CurlClient::setHeader(const QByteArray& name, const QByteArray& value) {
    // The content's type is one header, however it was set.
    if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
        contentType_ = value;
        return;
    }
    for (auto& [n, v] : headers_) {
        if (n.compare(name, Qt::CaseInsensitive) == 0) {
            wipeSecret(v);
            v = value;
            return;
        }
    }
    headers_.emplace_back(name, value);
}

void CurlClient::setContent(const QByteArray& content, const QByteArray& contentType) {
    wipeSecret(content_);
    content_ = content;
    contentType_ = contentType;
}

bool CurlClient::stopped() const {
    return (abort_ && abort_->load()) || (kill_ && kill_->load()) || (deadline_ && Clock::now() >= *deadline_);
}

CurlClient::Answer CurlClient::send(const QByteArray& method, const QByteArray& url) {
    Answer answer;
    if (stopped()) return answer;
    CURL* curl = curl_easy_init();
    if (!curl) return answer;

    std::vector<std::string> lines;
    for (const auto& [name, value] : headers_) lines.push_back(line(name, value));
    if (contentType_)
        lines.push_back(line("Content-Type", *contentType_));
    else
        lines.push_back("Content-Type:");  // no form type on a body-less POST
    lines.push_back("Accept:");
    lines.push_back("Expect:");
    curl_slist* list = nullptr;
    for (const std::string& l : lines) list = curl_slist_append(list, l.c_str());

    const std::string target = url.toStdString();
    curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(stallSeconds_));
    Watch watch;
    watch.start = watch.lastByte = Clock::now();
    watch.stall = std::chrono::seconds(stallSeconds_);
    watch.overall = std::chrono::seconds(overallSeconds_);
    watch.deadline = deadline_;
    watch.abort = abort_.get();
    watch.kill = kill_.get();
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, headerArrived);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &watch);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, socketMade);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, &watch);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, listenerChecked);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);

    if (method == "GET" && content_.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        // Every other request carries the current content; an empty one goes as Content-Length: 0.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(content_.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, content_.constData());
        if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
    }

    // The multi interface wakes up every kPollMs, so the watch is looked at that often also while
    // nothing arrives (the plain blocking call would look only about once a second).
    CURLcode rc = CURLE_FAILED_INIT;
    if (CURLM* multi = curl_multi_init()) {
        if (curl_multi_add_handle(multi, curl) == CURLM_OK) {
            int running = 1;
            while (curl_multi_perform(multi, &running) == CURLM_OK && running)
                if (curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) break;
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left))
                if (message->msg == CURLMSG_DONE && message->easy_handle == curl) rc = message->data.result;
            curl_multi_remove_handle(multi, curl);
        }
        curl_multi_cleanup(multi);
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.transferred = rc == CURLE_OK;
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    for (std::string& l : lines) wipeSecret(l);
    return answer;
}

void wipeSecret(QByteArray& bytes) {
    if (!bytes.isEmpty() && bytes.isDetached()) OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

void wipeSecret(QString& text) {
    if (!text.isEmpty() && text.isDetached()) OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

void wipeSecret(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace FmServerModule
