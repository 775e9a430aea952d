#pragma once
// A small HTTP/1.1 server on QTcpServer: request line, headers, Content-Length or chunked bodies,
// "Expect: 100-continue", keep-alive and "Connection: close", any method. One request per connection
// is handled at a time; the answer can be delayed, stalled or dropped, without blocking other connections.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

namespace sim {

struct HttpRequest {
    int port = 0;
    QByteArray method;
    QByteArray target;  // as received: path and query
    QByteArray path;    // target without its query
    QByteArray version;
    QList<QPair<QByteArray, QByteArray>> headers;  // names lower-cased, in arrival order
    QByteArray body;
    // The header's value (repeated headers joined by ", "); empty when absent.
    QByteArray header(const QByteArray& lowerName) const;
    bool hasHeader(const QByteArray& lowerName) const;
};

// What to send back, and how.
struct HttpReply {
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;          // wait before answering
    bool dropConnection = false;  // close without answering
    int stallMs = -1;         // >= 0: send stallPart, stay silent this long, then close
    enum class Part { None, Headers, Partial } stallPart = Part::Headers;
    int trickleMs = 0;        // > 0: the answer goes out one byte at a time, this far apart
    bool endless = false;     // the head, then chunks without end while the client reads
    QString holdGate;         // non-empty: answer only once this file exists (before delayMs)
    QString holdWhile;        // ... and stop waiting once this folder is gone
};

class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    HttpServer(Handler handler, QObject* parent = nullptr);
    // Listens on `address` (127.0.0.1 by default); port 0 picks a free one.
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return server_.serverPort(); }
    QString errorString() const { return server_.errorString(); }
    // A graceful stop, as a server does it: first no new connection, then the open ones closed, their
    // requests, held or not, unanswered.
    void stopListening() { server_.close(); }
    void closeConnections();

private:
    void onNewConnection();
    QTcpServer server_;
    Handler handler_;
};

// One client connection: parses requests and writes answers.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, int port, HttpServer::Handler handler, QObject* parent);
    // Closes the connection; an answer not yet sent is not sent.
    void close();

private:
    void onReadyRead();
    void process();
    bool parseHead();
    bool parseBody();
    void deliver(const HttpRequest& req, const HttpReply& reply);
    QByteArray head(const HttpReply& reply, bool keepAlive) const;
    void fail(int status, const QByteArray& text);
    void finishRequest(bool keepAlive);

    QTcpSocket* socket_;
    int port_;
    HttpServer::Handler handler_;
    QByteArray buffer_;
    HttpRequest current_;
    enum class State { Head, Body, Waiting, Closed } state_ = State::Head;
    bool chunked_ = false;
    qint64 contentLength_ = 0;
    bool continueSent_ = false;
};

}  // namespace sim
