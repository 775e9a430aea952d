// Times the server layer's heaviest routine against the simulator and a full preferences round trip.
#include <benchmark/benchmark.h>

#include "SimHarness.h"
#include "TestEnv.h"
#include "server/FmApiController.h"
#include "server/PreferencesModule.h"
#include "server/ServerContext.h"

#include <QCoreApplication>

namespace {

// Login, seven reads and logout on loopback: nine requests per iteration.
void BM_GetConfigAndDatabase(benchmark::State& state, const char* version, int major) {
    testenv::FmsSim::Options options;
    options.version = version;
    testenv::FmsSim sim(options);
    // When the simulator does not start, the benchmark reports an error and runs no iterations.
    if (!sim.started()) {
        state.SkipWithError("fms-sim did not start");
        return;
    }
    // The version lives in the process-wide singleton and is set before any request; it outlasts
    // this benchmark, so each capture sets its own value.
    FmServerModule::ServerContext::instance().FMVersion = major;
    FmServerModule::FmApiController api("127.0.0.1", sim.adminPort(), sim.legacyPort(), 10);
    for (auto _ : state) {
        const QString result = api.getConfigAndDatabase("admin", "pw");
        // A failure is signalled by the literal string "error", and the first one ends the loop.
        if (result == "error") {
            state.SkipWithError("getConfigAndDatabase failed");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    // kIsRate divides by the measured time, which is real time here; for example, 50 iterations in
    // 2 s give 450 requests/s.
    state.counters["requests/s"] = benchmark::Counter(9.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
// Each capture passes the simulator's full version string together with its major number.
BENCHMARK_CAPTURE(BM_GetConfigAndDatabase, v1, "17.0.4", 17)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_GetConfigAndDatabase, v2, "19.6.3", 19)->Unit(benchmark::kMillisecond)->UseRealTime();

// Save then load a store of 100 keys: encipher, atomic write, read, decipher, parse.
void BM_PreferencesSaveLoad100(benchmark::State& state) {
    testenv::XdgGuard xdg;
    PreferencesModule::Prefs prefs("quorvel-console");
    prefs.Load();
    // Every tenth key holds a bool, true for multiples of 20 (key20) and false otherwise (key10).
    // The rest hold strings with a non-ASCII character, such as key3 → "value 3 é".
    for (int i = 0; i < 100; ++i)
        prefs.Set(QStringLiteral("key%1").arg(i), i % 10 == 0 ? QVariant(i % 20 == 0) : QVariant(QStringLiteral("value %1 \u00e9").arg(i)));
    for (auto _ : state) {
        if (!prefs.Save()) {
            state.SkipWithError("save failed");
            break;
        }
        // A new object is built each time, so the load fills an empty store instead of the one
        // that saved.
        PreferencesModule::Prefs reread("quorvel-console");
        if (!reread.Load()) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(reread.mPreferences().size());
    }
}
BENCHMARK(BM_PreferencesSaveLoad100)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the simulator harness runs a QProcess
    benchmark::Initialize(&argc, argv);
    // Unknown flags end the program with 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
