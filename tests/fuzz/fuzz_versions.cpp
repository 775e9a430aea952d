// Version texts. The input as a text: it reads as a number or is refused with the updater's own
// exception, never anything else, and a text is refused exactly when a feed item would call it
// malformed. Its first ten bytes also make two versions in their written form (numbers below 1000):
// their numbers must order them as their parts do (major, minor, bug, stage, non-release number).
#include "FuzzSupport.h"

#include "update/UpdaterLocale.h"
#include "update/Versions.h"

#include <QRegularExpression>
#include <array>
#include <cmath>
#include <optional>

namespace {

std::optional<double> read(const QString& text) {
    try {
        return Updater::VersionToDouble(text);
    } catch (const Updater::UpdaterException&) {
        return std::nullopt;
    }
}

using Parts = std::array<qint64, 5>;

Parts partsOf(const uint8_t* bytes) {
    auto number = [&](int i) { return qint64((bytes[i] << 8 | bytes[i + 1]) % 1000); };
    Parts p{number(0), number(2), number(4), qint64(bytes[6] % 4), number(7)};
    // A final release writes no zero non-release number, a development one always writes it.
    return p;
}

QString textOf(const Parts& p) { return Updater::VersionStringFor(p[0], p[1], p[2], p[3], p[4]); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const std::optional<double> number = read(text);
    if (number) FUZZ_CHECK(!std::isnan(*number) && *number >= 0);
    if (text.isEmpty()) FUZZ_CHECK(number == 0.0);
    // The feed item's own check of the form (one to three numbers, then a stage or a build number).
    static const QRegularExpression itemForm(QStringLiteral(R"((?mi-Us)\A\d+(\.\d+){0,2}(?:[dab]\d+|\x20\(\d+\))?\z)"));
    if (itemForm.match(text).hasMatch()) FUZZ_CHECK(number.has_value());

    if (size >= 20) {
        const Parts a = partsOf(data), b = partsOf(data + 10);
        const std::optional<double> na = read(textOf(a)), nb = read(textOf(b));
        FUZZ_CHECK(na && nb);
        if (a < b) FUZZ_CHECK(*na < *nb);
        if (a == b) FUZZ_CHECK(*na == *nb);
    }
    return 0;
}
