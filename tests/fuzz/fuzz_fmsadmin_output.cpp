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
        // The value stands between the marker's first place and the next " [default".
        FUZZ_CHECK(output.contains(m + *value + QLatin1String(" [default")));
        FUZZ_CHECK(!value->contains(QLatin1String(" [default")));
    }
    return 0;
}
