#pragma once
// Helpers for the server-access tests that run against the simulator.
#include "SimHarness.h"
#include "server/FmApiController.h"
#include "server/ServerContext.h"

#include <QFile>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace serversim {

using nlohmann::json;

// A recorded request's header (names are recorded lower-case); "<none>" when it was not sent.
inline std::string header(const json& request, const std::string& name) {
    const json& h = request["headers"];
    return h.contains(name) ? h[name].get<std::string>() : std::string("<none>");
}

// "METHOD path" of every recorded request, oldest first.
inline std::vector<std::string> lines(const json& requests) {
    std::vector<std::string> out;
    for (const json& r : requests) out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
    return out;
}

// The token a recorded request carried as "Bearer <token>"; empty when none.
inline std::string bearer(const json& request) {
    const std::string auth = header(request, "authorization");
    return auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : std::string();
}

// Edits the simulator's state file; it re-reads the file at every request.
template <typename Edit>
void editState(const testenv::FmsSim& sim, Edit edit) {
    json state = sim.state();
    ASSERT_TRUE(state.is_object());
    edit(state);
    ASSERT_TRUE(sim.writeState(state));
}

inline std::string databaseStatus(const testenv::FmsSim& sim, const std::string& id) {
    const json state = sim.state();
    for (const json& db : state["databases"])
        if (db["id"] == id) return db["status"].get<std::string>();
    return "<missing>";
}

// A loopback port that nothing listens on.
inline int unusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

const std::string kV1 = "/fmi/admin/api/v1/";
const std::string kV2 = "/fmi/admin/api/v2/";

// The Admin API client against a simulator of one version.
class ApiSim : public ::testing::Test {
protected:
    // Starts a simulator of the given version and tells the client layer the major version.
    void start(const QString& version, int fmVersion, testenv::FmsSim::Options options = {}) {
        options.version = version;
        sim = std::make_unique<testenv::FmsSim>(options);
        ASSERT_TRUE(sim->started());
        FmServerModule::ServerContext::instance().FMVersion = fmVersion;
        FmServerModule::ServerContext::instance().folderURL.clear();
    }
    FmServerModule::FmApiController api(int timeoutSeconds = 2) const {
        return FmServerModule::FmApiController("127.0.0.1", sim->adminPort(), sim->legacyPort(), timeoutSeconds);
    }
    std::unique_ptr<testenv::FmsSim> sim;
};

}  // namespace serversim
