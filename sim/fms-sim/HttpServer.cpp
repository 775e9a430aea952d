/*
 * A small HTTP/1.x server whose answers can be shaped by fault settings. HttpServer accepts
 * sockets and makes each one an HttpConnection child that owns it. The connection buffers bytes,
 * parses a head and then a fixed-length or chunked body, and hands the complete request to the
 * handler synchronously. It then delivers the reply, possibly after a hold or delay, or as a
 * stall, trickle or endless stream. A connection's state moves Head, Body, Waiting, then back to
 * Head on keep-alive or to Closed; pipelined bytes wait in the buffer meanwhile.
 */
#include "HttpServer.h"

#include "Faults.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace sim {

namespace {
// A head still unterminated beyond 64 KiB gets 431; bodies above 64 MiB, declared or chunked, are
// refused.
constexpr qsizetype kMaxHead = 64 * 1024;
constexpr qint64 kMaxBody = 64LL * 1024 * 1024;

QByteArray reason(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}
}  // namespace

// Repeated headers are joined with ", "; the name must be given in lower case because parseHead
// stores names lowered. An absent header and an empty one both give an empty result, and hasHeader
// tells them apart.
QByteArray HttpRequest::header(const QByteArray& lowerName) const {
    QByteArray out;
    for (const auto& [name, value] : headers) {
        if (name != lowerName) continue;
        if (!out.isEmpty()) out += ", ";
        out += value;
    }
    return out;
}

bool HttpRequest::hasHeader(const QByteArray& lowerName) const {
    for (const auto& h : headers)
        if (h.first == lowerName) return true;
    return false;
}

HttpServer::HttpServer(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {
    connect(&server_, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

bool HttpServer::listen(const QHostAddress& address, quint16 port) { return server_.listen(address, port); }

void HttpServer::closeConnections() {
    for (HttpConnection* c : findChildren<HttpConnection*>(Qt::FindDirectChildrenOnly)) c->close();
}

void HttpServer::onNewConnection() {
    while (QTcpSocket* s = server_.nextPendingConnection()) new HttpConnection(s, port(), handler_, this);
}

HttpConnection::HttpConnection(QTcpSocket* socket, int port, HttpServer::Handler handler, QObject* parent)
    : QObject(parent), socket_(socket), port_(port), handler_(std::move(handler)) {
    // The connection takes ownership of the socket; on disconnect it marks itself closed and
    // deletes itself later, taking the socket along.
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        state_ = State::Closed;
        deleteLater();
    });
    // Bytes that arrived before the readyRead connection was made raise no signal, so they are
    // read on the next event-loop turn.
    if (socket_->bytesAvailable() > 0) QTimer::singleShot(0, this, &HttpConnection::onReadyRead);
}

void HttpConnection::close() {
    if (state_ == State::Closed) return;
    state_ = State::Closed;
    socket_->close();
    deleteLater();
}

void HttpConnection::onReadyRead() {
    if (state_ == State::Closed) return;
    buffer_ += socket_->readAll();
    process();
}

void HttpConnection::process() {
    // Several pipelined requests already buffered are handled in one call; parseHead and parseBody
    // return false when more bytes are needed or after fail has closed the connection.
    while (state_ == State::Head || state_ == State::Body) {
        if (state_ == State::Head) {
            if (!parseHead()) return;
        }
        if (state_ == State::Body) {
            if (!parseBody()) return;
            // A whole request: hand it over and wait for its answer before reading the next one.
            state_ = State::Waiting;
            // A copy, because parsing the next pipelined request overwrites current_ while the
            // reply may still be pending.
            HttpRequest req = current_;
            deliver(req, handler_(req));
        }
    }
}

bool HttpConnection::parseHead() {
    // Tolerate stray line ends between pipelined requests.
    while (buffer_.startsWith("\r\n")) buffer_.remove(0, 2);
    qsizetype end = buffer_.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer_.size() > kMaxHead) fail(431, "header too large");
        return false;
    }
    QByteArray head = buffer_.left(end);
    buffer_.remove(0, end + 4);
    QList<QByteArray> lines = head.split('\n');
    for (auto& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    // The request line must split on single spaces into exactly three parts, the last starting
    // HTTP/1.; "GET /x?a=1 HTTP/1.1" gives path "/x", with the query kept in target.
    QList<QByteArray> parts = lines.value(0).split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || !parts[2].startsWith("HTTP/1.")) {
        fail(400, "bad request line");
        return false;
    }
    current_ = HttpRequest{};
    current_.port = port_;
    current_.method = parts[0];
    current_.target = parts[1];
    current_.version = parts[2];
    qsizetype q = current_.target.indexOf('?');
    current_.path = q < 0 ? current_.target : current_.target.left(q);
    for (int i = 1; i < lines.size(); ++i) {
        qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) {
            fail(400, "bad header line");
            return false;
        }
        current_.headers.append({lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed()});
    }
    // A chunked body wins over Content-Length. Two Content-Length headers are joined as "10, 10",
    // which does not parse, so they get 400.
    chunked_ = current_.header("transfer-encoding").toLower().contains("chunked");
    contentLength_ = 0;
    if (!chunked_ && current_.hasHeader("content-length")) {
        bool ok = false;
        contentLength_ = current_.header("content-length").toLongLong(&ok);
        if (!ok || contentLength_ < 0) {
            fail(400, "bad content length");
            return false;
        }
        if (contentLength_ > kMaxBody) {
            fail(413, "body too large");
            return false;
        }
    }
    continueSent_ = false;
    state_ = State::Body;
    return true;
}

bool HttpConnection::parseBody() {
    bool expectsBody = chunked_ || contentLength_ > 0;
    // 100 Continue goes out at most once, and only when a body is expected and none of it is
    // buffered yet.
    if (expectsBody && !continueSent_ && current_.header("expect").toLower() == "100-continue" && buffer_.isEmpty()) {
        socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
        continueSent_ = true;
    }
    if (!chunked_) {
        if (buffer_.size() < contentLength_) return false;
        current_.body = buffer_.left(contentLength_);
        buffer_.remove(0, contentLength_);
        return true;
    }
    // Chunked: decode only once the whole body (with its last chunk and trailers) has arrived.
    QByteArray body;
    qsizetype pos = 0;
    while (true) {
        qsizetype eol = buffer_.indexOf("\r\n", pos);
        if (eol < 0) return false;
        bool ok = false;
        // The buffer is rescanned from its start on every call and consumed only once the last
        // chunk and trailers are in, so a partial body stays intact. The size is hex before any
        // ';' extension: "1a;x=y" means 26.
        qint64 size = buffer_.mid(pos, eol - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0 || body.size() + size > kMaxBody) {
            fail(400, "bad chunk");
            return false;
        }
        pos = eol + 2;
        if (size == 0) {
            // Trailers end with an empty line.
            while (true) {
                qsizetype tEnd = buffer_.indexOf("\r\n", pos);
                if (tEnd < 0) return false;
                bool empty = tEnd == pos;
                pos = tEnd + 2;
                if (empty) break;
            }
            break;
        }
        if (buffer_.size() < pos + size + 2) return false;
        body += buffer_.mid(pos, size);
        pos += size + 2;
    }
    buffer_.remove(0, pos);
    current_.body = body;
    return true;
}

QByteArray HttpConnection::head(const HttpReply& reply, bool keepAlive) const {
    QByteArray h = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reason(reply.status) + "\r\n";
    if (!reply.contentType.isEmpty()) h += "Content-Type: " + reply.contentType + "\r\n";
    // Content-Length always states the body's size, also for HEAD, where the body itself is left
    // out.
    h += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto& [name, value] : reply.headers) h += name + ": " + value + "\r\n";
    h += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    h += "\r\n";
    return h;
}

void HttpConnection::deliver(const HttpRequest& req, const HttpReply& reply) {
    // send may run after a delay or hold, when the connection may be gone; the QPointer makes it
    // do nothing then.
    QPointer<HttpConnection> self(this);
    auto send = [self, req, reply] {
        if (!self || self->state_ == State::Closed) return;
        HttpConnection* c = self.data();
        if (reply.dropConnection) {
            c->state_ = State::Closed;
            c->socket_->abort();
            c->deleteLater();
            return;
        }
        QByteArray connection = req.header("connection").toLower();
        // HTTP/1.1 stays open unless the client says close; HTTP/1.0 stays open only with an
        // explicit keep-alive.
        bool keepAlive = req.version == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
        const bool headOnly = req.method == "HEAD";
        QByteArray h = c->head(reply, keepAlive);
        if (reply.stallMs >= 0) {
            // Send part of the answer, then go silent so the client's time-out is what ends the exchange.
            if (reply.stallPart == HttpReply::Part::Headers) c->socket_->write(h);
            // Partial sends the head and the first half of the body (5 of 10 bytes); None sends
            // nothing. finishRequest is never called, so later requests on this connection stay
            // unread until the abort.
            if (reply.stallPart == HttpReply::Part::Partial) c->socket_->write(h + reply.body.left(reply.body.size() / 2));
            c->socket_->flush();
            QTimer::singleShot(reply.stallMs, c, [c] {
                c->state_ = State::Closed;
                c->socket_->abort();
                c->deleteLater();
            });
            return;
        }
        if (reply.endless && !headOnly) {
            // A body without end: the next chunk goes out whenever the socket has room for it.
            QByteArray endlessHead = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reason(reply.status) + "\r\n";
            if (!reply.contentType.isEmpty()) endlessHead += "Content-Type: " + reply.contentType + "\r\n";
            endlessHead += "Transfer-Encoding: chunked\r\n\r\n";
            // There is no Content-Length: a first one-byte chunk "[" goes out, then chunks of
            // repeated array items, each a little over 64 KiB, with their sizes in hex.
            c->socket_->write(endlessHead + "1\r\n[\r\n");
            QByteArray items;
            while (items.size() < 64 * 1024) items += "{\"id\":\"1\",\"filename\":\"Endless.fmp12\"},";
            const QByteArray chunk = QByteArray::number(items.size(), 16) + "\r\n" + items + "\r\n";
            auto more = [c, chunk] {
                // Tops up after each write, keeping fewer than four chunks queued, so memory stays
                // bounded while the client reads as fast as it can.
                if (c->state_ == State::Closed || c->socket_->state() != QAbstractSocket::ConnectedState) return;
                while (c->socket_->bytesToWrite() < 4 * chunk.size()) c->socket_->write(chunk);
            };
            QObject::connect(c->socket_, &QTcpSocket::bytesWritten, c, more);
            more();
            return;
        }
        if (reply.trickleMs > 0) {
            // A byte now and then: the client always hears something, yet the answer takes its time.
            const QByteArray all = headOnly ? h : h + reply.body;
            auto* timer = new QTimer(c);
            auto sent = std::make_shared<qsizetype>(0);
            // The counter is shared because the lambda is copied into the connection; the direct
            // step() call sends the first byte without waiting for a tick.
            auto step = [c, timer, all, sent, keepAlive] {
                if (c->state_ == State::Closed) {
                    timer->stop();
                    return;
                }
                c->socket_->write(all.mid(*sent, 1));
                c->socket_->flush();
                if (++*sent < all.size()) return;
                timer->stop();
                timer->deleteLater();
                c->finishRequest(keepAlive);
            };
            QObject::connect(timer, &QTimer::timeout, c, step);
            timer->start(reply.trickleMs);
            step();
            return;
        }
        c->socket_->write(headOnly ? h : h + reply.body);
        c->finishRequest(keepAlive);
    };
    auto afterDelay = [self, send, delayMs = reply.delayMs] {
        if (!self) return;
        if (delayMs > 0)
            QTimer::singleShot(delayMs, self.data(), send);
        else
            send();
    };
    if (reply.holdGate.isEmpty()) {
        afterDelay();
        return;
    }
    auto* poll = new QTimer(this);
    // The gate is polled every 20 ms, and the ten-minute limit counts from when this lambda is
    // made. The timer belongs to the connection and goes with it.
    QObject::connect(poll, &QTimer::timeout, this, [poll, limit = QDeadlineTimer(kHoldLimitMs), afterDelay,
                                                    gate = reply.holdGate, root = reply.holdWhile] {
        if (gateShut(gate, root, limit)) return;
        poll->stop();
        poll->deleteLater();
        afterDelay();
    });
    poll->start(20);
}

void HttpConnection::finishRequest(bool keepAlive) {
    if (!keepAlive) {
        state_ = State::Closed;
        // disconnectFromHost sends queued bytes before closing; the disconnected signal then
        // deletes the connection.
        socket_->disconnectFromHost();
        return;
    }
    state_ = State::Head;
    // Buffered pipelined bytes are handled on the next event-loop turn rather than by a recursive
    // call.
    if (!buffer_.isEmpty()) QTimer::singleShot(0, this, &HttpConnection::process);
}

void HttpConnection::fail(int status, const QByteArray& text) {
    HttpReply r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = text + "\n";
    // Error answers always close the connection, and the Closed state makes later bytes ignored.
    socket_->write(head(r, false) + r.body);
    state_ = State::Closed;
    socket_->disconnectFromHost();
}

}  // namespace sim
