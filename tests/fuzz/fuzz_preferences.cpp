// The preferences file as the console loads it. An even first byte hands the rest over as the file
// itself (its hex and cipher); an odd one as the plain text, enciphered with the build's key first, so
// the JSON reading and its depth limit are reached. What loads must save and load again the same.
#include "FuzzSupport.h"

#include "server/PreferencesModule.h"

#include <QDir>
#include <QFile>

using PreferencesModule::Prefs;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    qputenv("XDG_DATA_HOME", fuzz::folder().toUtf8());
    QDir().mkpath(fuzz::folder() + QStringLiteral("fuzz"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    QByteArray file = fuzz::bytes(data + 1, size - 1);
    if (data[0] & 1) file = PreferencesModule::Cipher::transform(file, PreferencesModule::Cipher::buildKey()).toHex();
    fuzz::writeFile(QStringLiteral("fuzz/fuzz.pref"), file);

    Prefs prefs(QStringLiteral("fuzz"));
    const bool loaded = prefs.Load();
    // A file that cannot be read is moved aside; one that can stays.
    FUZZ_CHECK(loaded == QFile::exists(prefs.fileName()));
    if (!loaded) return 0;
    FUZZ_CHECK(prefs.mPreferences().is_object());
    for (const auto& member : prefs.mPreferences().items()) prefs.Get(QString::fromStdString(member.key()));
    if (!prefs.Save()) return 0;  // a store with text that is no UTF-8 cannot be written back
    Prefs again(QStringLiteral("fuzz"));
    FUZZ_CHECK(again.Load());
    FUZZ_CHECK(again.mPreferences() == prefs.mPreferences());
    return 0;
}
