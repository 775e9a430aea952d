#pragma once
// The simulator's three doors: the server-information endpoint, the Admin API (v1 and v2, chosen by
// the server's major version) with the web console's sign-in page, and the older admin API.
#include "HttpServer.h"
#include "SimState.h"

#include <QHash>
#include <QString>

namespace sim {

class SimServer {
public:
    enum class Door { Info, Admin, Legacy };
    SimServer(const Paths& paths, PathForm pathForm) : paths_(paths), pathForm_(pathForm) {}
    // Records the request, applies any injected fault, and answers.
    HttpReply handle(Door door, const HttpRequest& req);

private:
    struct Answer {
        int status = 200;
        ojson json;                // the answer, when it is JSON
        QByteArray raw;            // otherwise the body as is
        QByteArray contentType = "application/json; charset=utf-8";
        bool isJson = true;
    };
    void record(const HttpRequest& req);
    Answer route(Door door, const HttpRequest& req, bool refuse);
    Answer info(const HttpRequest& req, const ojson& state);
    Answer legacy(const HttpRequest& req, const ojson& state, bool refuse);
    Answer adminV1(const HttpRequest& req, const QString& rest, const ojson& state, bool refuse);
    Answer adminV2(const HttpRequest& req, const QString& rest, const ojson& state, bool refuse);
    Answer signinPage() const;

    // Reads shared by both dialects: the answer's members for one resource, or null when unknown.
    ojson readResource(const QString& resource, const ojson& state) const;
    // Changes one database's status; returns 0 or an error code (with its HTTP status in httpStatus).
    int databaseCommand(const QString& id, const QString& word, int& httpStatus, QString& error);
    // Applies a settings change; returns the group after the change, or null with the error in error.
    // Members the server's version lacks are refused.
    ojson patchSettings(const QString& group, const QByteArray& body, const QString& version, QString& error);
    // The Linux form serves no PHP settings, and no XML settings before 19.6, neither read nor changed.
    bool publishingAbsent(const QString& resource, const QString& version) const;

    QString newToken();
    bool bearerValid(const HttpRequest& req, int dialect) const;

    Paths paths_;
    PathForm pathForm_;  // how folders go out in answers; the state keeps local paths
    QHash<QString, int> tokens_;    // Admin API token -> dialect (1 or 2)
    QHash<QString, bool> sessions_; // older admin API session keys
};

}  // namespace sim
