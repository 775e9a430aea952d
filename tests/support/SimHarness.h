#pragma once
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>

namespace testenv {

// One HTTP exchange: curlCode is non-zero when the transport failed or timed out; status is 0 when no
// status line arrived, and body holds whatever arrived before a failure.
struct HttpResult {
    long status = 0;
    QByteArray body;
    int curlCode = 0;
    // Response headers with lower-case names, in arrival order (interim 100 answers included).
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray header(const QByteArray& lowerName) const;
};

// A small blocking HTTP client for tests (libcurl on 127.0.0.1). headers are "Name: value" lines;
// body is sent when it is not null; timeoutMs bounds the whole exchange.
HttpResult httpRequest(int port, const QByteArray& method, const QByteArray& path,
                       const QList<QByteArray>& headers = {}, const QByteArray& body = QByteArray(),
                       int timeoutMs = 5000);

struct ToolResult {
    int exit = -1;      // -1 when it did not finish in time or failed to start
    QString output;     // standard output and error, merged
};

// Runs build/fms-sim on a fresh temporary root for the lifetime of the object.
// By default it listens on ephemeral ports, so suites can run in parallel; fixedPorts uses the
// server's real ports (1895, 16001, 16002) for whole-application tests.
class FmsSim {
public:
    struct Options;
    // A server as the macOS one answers: folders in the filemac form and, below 19.1.2, startup
    // restoration among its settings beside PHP publishing (the default is a Linux server with neither).
    static Options macServer(const QString& version = "19.1.1");
    struct Options {
        QString version = "19.6.3";
        QString user = "admin";
        QString password = "pw";
        int interval = 0;          // seconds between Stats.log lines; 0 keeps the simulator's default
        bool fixedPorts = false;
        QString rootSuffix = "";   // appended to the root folder name, e.g. " with blank"
        QString root;              // the root folder itself; empty: a fresh temporary one
        QStringList extraArgs;
        // Another user runs it (a uid; needs root), with a fresh root folder of that user's own and the
        // simulator's programs copied where that user may run them.
        int runAsUid = -1;
    };
    FmsSim();
    explicit FmsSim(const Options& options);
    ~FmsSim();
    FmsSim(const FmsSim&) = delete;
    FmsSim& operator=(const FmsSim&) = delete;

    bool started() const { return started_; }
    // The simulator running on the server's own ports in this test, if one does: the whole-console
    // tests find their server's install folder there.
    static const FmsSim* onServerPorts();
    QString root() const { return root_; }
    // "<root>/FileMaker Server/" and the fake tool inside it.
    QString installFolder() const;
    QString fmsadminPath() const;
    QString logsFolder() const;
    int infoPort() const { return infoPort_; }
    int adminPort() const { return adminPort_; }
    int legacyPort() const { return legacyPort_; }
    QString output() const;

    // Every request the simulator received, oldest first (method, path, headers, body).
    nlohmann::json requests() const;
    // Every run of the fake fmsadmin, oldest first (argv, stdin, exit).
    nlohmann::json fmsadminRuns() const;
    nlohmann::json state() const;
    // Replaces DIR/state.json whole, as a change made on the server by someone else; false when it
    // could not be written. The simulator reads it at every request.
    bool writeState(const nlohmann::json& state) const;
    // Replaces DIR/faults.json; the simulator reads it at every request.
    void setFaults(const nlohmann::json& faults) const;
    // Runs the installed fake fmsadmin with an argument list (no shell); stdinData, when not null, is
    // written to its standard input, which is then closed.
    ToolResult runTool(const QStringList& args, const QByteArray& stdinData = QByteArray(),
                       int timeoutMs = 10000) const;
    // Lets every run of the tool and answer held by {"holdUntil": name} go on (creates <root>/name).
    void release(const QString& name) const;
    void clearRecords() const;
    void stop();
    // Asks it to stop (SIGTERM) and returns at once: its listeners close, then its open connections,
    // held by a {"stop": {"holdUntil": name}} fault until the test releases it. stop() still waits for its end.
    void beginStop() const;

private:
    static nlohmann::json readJsonLines(const QString& path);
    std::unique_ptr<QTemporaryDir> tmp_;
    QString root_;
    std::unique_ptr<QProcess> proc_;
    bool started_ = false;
    int infoPort_ = 0, adminPort_ = 0, legacyPort_ = 0;
};

}  // namespace testenv
