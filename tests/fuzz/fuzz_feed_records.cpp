// The update feed's records, read from one item of the feed (a JSON object, the input) through the
// record base's member tables. An item is read or refused with the updater's own exception. One that
// reads:
//  - copies: the copy has the same members, validity and reason, and binary entries of its own that
//    are the same;
//  - each binary entry's JSON reads back as the same entry;
//  - when valid, has a version the updater can order and a stage code it knows;
//  - answers for each public member by name, or refuses with the updater's own exception.
#include "FuzzSupport.h"

#include "update/UpdateInformation.h"
#include "update/UpdaterLocale.h"
#include "update/Versions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <memory>

using Updater::UpdateInformation;
using Updater::UpdaterException;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::startQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QJsonDocument doc = QJsonDocument::fromJson(fuzz::bytes(data, size));
    if (!doc.isObject()) return 0;
    std::unique_ptr<UpdateInformation> item;
    try {
        item = std::make_unique<UpdateInformation>(doc.object());
    } catch (const UpdaterException&) {
        return 0;
    }

    const QJsonObject out = item->ConvertToJSON();
    const bool valid = item->IsValid();
    std::unique_ptr<UpdateInformation> copy = item->Clone();
    FUZZ_CHECK(copy->ConvertToJSON() == out);
    FUZZ_CHECK(copy->IsValid() == valid && copy->InvalidReason() == item->InvalidReason());
    // A hash's keys come in no set order, so the copy's are compared as a set.
    const QStringList ours = item->Binaries().keys(), theirs = copy->Binaries().keys();
    FUZZ_CHECK(QSet<QString>(theirs.cbegin(), theirs.cend()) == QSet<QString>(ours.cbegin(), ours.cend()));
    FUZZ_CHECK(theirs.size() == ours.size());
    for (auto it = item->Binaries().cbegin(); it != item->Binaries().cend(); ++it) {
        const auto& theirs = copy->Binaries()[it.key()];
        FUZZ_CHECK(theirs && theirs != it.value());
        FUZZ_CHECK(theirs->ToJSON() == it.value()->ToJSON());
        const QJsonObject json = it.value()->ToJSON();
        Updater::BinaryInformation again(UpdateInformation::BinaryNeedsExecutableName(it.key()), json);
        FUZZ_CHECK(again.ToJSON() == json);
    }

    if (valid) {
        try {
            Updater::VersionToDouble(item->Version);
        } catch (const UpdaterException&) {
            FUZZ_CHECK(!"a valid item's version cannot be ordered");
        }
        FUZZ_CHECK(item->StageCode() >= 0 && item->StageCode() <= 3);
    }
    for (const Updater::Member& m : item->Members()) {
        // The picture's first read starts a download.
        if (!m.isPublic || m.name == QLatin1String("Image")) continue;
        try {
            item->GetByName(m.name);
        } catch (const UpdaterException&) {
        }
    }
    return 0;
}
