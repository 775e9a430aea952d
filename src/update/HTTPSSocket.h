#pragma once
#include <QByteArray>
#include <QString>

// The updater's blocking HTTPS client (libcurl): each request waits at most its time-out. HTTPS only,
// certificate checks always on, the same no-cache headers as the event-driven client.
namespace Updater {

class HTTPSSocket {
public:
    // GET; the body, also of an error answer. HTTPStatusCode() tells the status (0 when none came).
    // A body longer than maxBytes (when above 0) ends the request, and nothing of it is returned.
    QByteArray Get(const QString& url, int timeoutSeconds, qint64 maxBytes = 0);
    long HTTPStatusCode() const { return status_; }
    // Follows "Location" answers to HEAD requests, at most hopLimit steps and never to a plain address;
    // the address reached, trimmed.
    QString GetRedirectAddress(const QString& url, int timeoutSeconds, int hopLimit);

    // Certificates trusted besides the system's (a PEM file); for tests.
    static void setExtraCaFileForTests(const QString& pemFile);

private:
    long status_ = 0;
};

}  // namespace Updater
