#pragma once
#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A blocking HTTP client on libcurl for the server's local APIs. Like the client the server layer
// was designed around, it keeps its request headers and its content (with the content's type) from
// one request to the next until they are replaced. It never uses a proxy and never follows a
// redirect. A request is given up after `stallSeconds` without a byte in either direction (each byte
// starts the wait again) and after `overallSeconds` in all, so a server that trickles cannot hold it;
// an answer longer than kMaxAnswerBytes is refused, so one that never ends cannot fill the memory.
// It sends exactly the headers it is given: libcurl's own Accept, Expect and form Content-Type are
// suppressed. Every request carries credentials, so once connected it goes out only when the server's
// side of that connection belongs to an account the console trusts (Platform::LocalTrust::checkConnection).
namespace FmServerModule {

class CurlClient {
public:
    static constexpr int kOverallSeconds = 60;
    // Far above any answer of the server's APIs; a longer one is refused as a failed transfer.
    static constexpr qsizetype kMaxAnswerBytes = 16 * 1024 * 1024;

    struct Answer {
        bool transferred = false;  // false on a refused connection, a time-out or a broken transfer
        bool sent = false;         // the request went out (to a trusted listener): the server may have acted
        long status = 0;           // HTTP status, 0 when none arrived
        QByteArray body;           // what arrived, also after a failure; nothing of one past the bound
        // The server's side of the connection is not one the console trusts (or is gone): nothing was sent.
        bool untrustedListener = false;
        std::optional<uint> listenerOwner;  // its account, when that is why
        bool success2xx() const { return transferred && status >= 200 && status < 300; }
    };

    explicit CurlClient(int stallSeconds, int overallSeconds = kOverallSeconds);
    virtual ~CurlClient();
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    using Clock = std::chrono::steady_clock;

    // Once the flag is set, the request under way and every later one end at once (shutting down).
    void setAbortFlag(std::shared_ptr<const std::atomic<bool>> flag) { abort_ = std::move(flag); }
    // A second such flag (a run's kill), which the owner may take back for a last request.
    void setKillFlag(std::shared_ptr<const std::atomic<bool>> flag) { kill_ = std::move(flag); }
    // No request goes on past this moment, whatever its own limits (one limit for a whole exchange).
    void setDeadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }
    // A set flag or a passed deadline: a request would end before it began, so none is sent.
    bool stopped() const;

    // Sets or replaces a header; it keeps its first place among the headers.
    void setHeader(const QByteArray& name, const QByteArray& value);
    // The body of every later request and its Content-Type. Once a type is set it goes with every
    // request, also when the content is empty; an empty content sends no body.
    void setContent(const QByteArray& content, const QByteArray& contentType);

    // method: "GET", "POST", "PUT", "PATCH", "DELETE". A stand-in for the server overrides it.
    virtual Answer send(const QByteArray& method, const QByteArray& url);

protected:
    // What the next request carries, for a stand-in that answers without a server.
    const std::vector<std::pair<QByteArray, QByteArray>>& headers() const { return headers_; }
    const QByteArray& content() const { return content_; }
    const std::optional<QByteArray>& contentType() const { return contentType_; }

private:
    int stallSeconds_;
    int overallSeconds_;
    std::shared_ptr<const std::atomic<bool>> abort_;
    std::shared_ptr<const std::atomic<bool>> kill_;
    std::optional<Clock::time_point> deadline_;
    std::vector<std::pair<QByteArray, QByteArray>> headers_;
    QByteArray content_;
    std::optional<QByteArray> contentType_;
};

// Clears a buffer that held a secret before it is released (no-op for a shared copy).
void wipeSecret(QByteArray& bytes);
void wipeSecret(QString& text);
void wipeSecret(std::string& text);

}  // namespace FmServerModule
