// The analysis chart page's messages (its document title), read strictly: a known series and
// "true"/"false", or two time stamps of the exact form. Whatever it accepts must hold that.
#include "FuzzSupport.h"

#include "pages/analysis/StatsHistory.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString title = QString::fromUtf8(fuzz::bytes(data, size));
    const StatsHistory::Message m = StatsHistory::parseTitle(title);
    switch (m.kind) {
        case StatsHistory::Message::Kind::Series: {
            FUZZ_CHECK(m.value == QLatin1String("true") || m.value == QLatin1String("false"));
            bool known = false;
            for (const StatsHistory::Series& s : StatsHistory::kSeries)
                known = known || (m.preference == QLatin1String(s.preference) &&
                                  title == QLatin1String(s.name) + QLatin1Char('#') + m.value);
            FUZZ_CHECK(known);
            break;
        }
        case StatsHistory::Message::Kind::Zoom:
            FUZZ_CHECK(StatsHistory::utcTime(m.datefrom).isValid());
            FUZZ_CHECK(StatsHistory::utcTime(m.dateto).isValid());
            StatsHistory::isSpan(m.datefrom, m.dateto);
            break;
        case StatsHistory::Message::Kind::None: break;
    }
    StatsHistory::utcTime(title);
    FUZZ_CHECK(StatsHistory::visibility(title) == QLatin1String(title == QLatin1String("false") ? "false" : "true"));
    return 0;
}
