#include "server/CurlClient.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <mutex>

namespace FmServerModule {

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * count));
    return size * count;
}

// A header line curl is told about: "Name: value", or "Name:" to keep curl from sending its own.
std::string line(const QByteArray& name, const QByteArray& value) {
    return (name + ": " + value).toStdString();
}

}  // namespace

CurlClient::CurlClient(int timeoutSeconds) : timeoutSeconds_(timeoutSeconds) { globalInit(); }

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

CurlClient::Answer CurlClient::send(const QByteArray& method, const QByteArray& url) {
    Answer answer;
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
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(timeoutSeconds_));
    // Ten seconds without a byte ends the request; each arrival starts the wait again.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(timeoutSeconds_));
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

    const CURLcode rc = curl_easy_perform(curl);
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
