#pragma once
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>

namespace testenv {

// Runs build/fms-sim on a fresh temporary root for the lifetime of the object.
// By default it listens on ephemeral ports, so suites can run in parallel; fixedPorts uses the
// server's real ports (1895, 16001, 16002) for whole-application tests.
class FmsSim {
public:
    struct Options {
        QString version = "19.6.3";
        QString user = "admin";
        QString password = "pw";
        int interval = 0;          // seconds between Stats.log lines; 0 keeps the simulator's default
        bool fixedPorts = false;
        QString rootSuffix = "";   // appended to the root folder name, e.g. " with blank"
        QStringList extraArgs;
    };
    FmsSim();
    explicit FmsSim(const Options& options);
    ~FmsSim();
    FmsSim(const FmsSim&) = delete;
    FmsSim& operator=(const FmsSim&) = delete;

    bool started() const { return started_; }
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
    // Replaces DIR/faults.json; the simulator reads it at every request.
    void setFaults(const nlohmann::json& faults) const;
    void clearRecords() const;
    void stop();

private:
    static nlohmann::json readJsonLines(const QString& path);
    std::unique_ptr<QTemporaryDir> tmp_;
    QString root_;
    std::unique_ptr<QProcess> proc_;
    bool started_ = false;
    int infoPort_ = 0, adminPort_ = 0, legacyPort_ = 0;
};

}  // namespace testenv
