// The server-information answer that decides whether the console may go on.
#include "FuzzSupport.h"

#include "app/ServerProbe.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzz::bytes(data, size);
    const ServerProbe::Reading r = ServerProbe::readVersion(body);
    if (!r.hasVersion) FUZZ_CHECK(!r.passes());
    // Two characters hold at most two digits.
    FUZZ_CHECK(r.version >= -9 && r.version <= 99);
    return 0;
}
