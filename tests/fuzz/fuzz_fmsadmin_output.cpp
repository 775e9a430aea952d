// The values the console cuts from the server tool's GET SERVERCONFIG output.
#include "FuzzSupport.h"

#include "server/FmServerController.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString output = QString::fromUtf8(fuzz::bytes(data, size));
    for (const char* marker : {"LogSize = ", "StatsInterval = "}) {
        const QString m = QLatin1String(marker);
        const std::optional<QString> value = FmServerModule::cutSetting(output, m);
        if (!value) continue;
        // A whole number, on a line that starts with the marker.
        FUZZ_CHECK(!value->isEmpty());
        for (const QChar c : *value) FUZZ_CHECK(c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        FUZZ_CHECK(output.startsWith(m) || output.contains(QLatin1Char('\n') + m));
    }
    return 0;
}
