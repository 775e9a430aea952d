#pragma once
#include "update/Information.h"

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

// The update feed's records: one downloadable archive (BinaryInformation) and one offered update
// (UpdateInformation). Each declares its members' table; reading from the feed's JSON, validation, copies
// and the generic JSON output come from the base (Information).
namespace Updater {

class HTTPSocketAsync;

class BinaryInformation final : public Information {
public:
    explicit BinaryInformation(bool executableNameRequired = false);
    // Fills the entry from the feed's object; a member of the wrong type throws UpdaterException.
    BinaryInformation(bool executableNameRequired, const QJsonObject& data);
    // A deep copy; throws UpdaterException unless `source` is a binary entry.
    explicit BinaryInformation(const Information& source);
    BinaryInformation(const BinaryInformation& source) : BinaryInformation(static_cast<const Information&>(source)) {}

    QString ExecutableName;
    QString Hash;  // hexadecimal digest of the archive (64 digits SHA-256, 32 digits MD5)
    QString URL;

    // The archive's file name: the address's last segment, percent escapes decoded.
    QString FileName() const;
    // Hash, URL, then ExecutableName when it is not empty.
    QJsonObject ToJSON() const;

    const MemberTable& Members() const override;
    InformationPtr CloneRecord() const override;

protected:
    bool IsInvalid(QString& reason) override;

private:
    bool IsExecutableNameRequired = false;
};

class UpdateInformation final : public QObject, public Information {
    Q_OBJECT
public:
    UpdateInformation();
    // Fills the update from one element of the feed; a member of the wrong type throws UpdaterException.
    explicit UpdateInformation(const QJsonObject& data);
    // A deep copy: its own binary entries and picture, no fetch in flight. Throws UpdaterException unless
    // `source` is an update item.
    explicit UpdateInformation(const Information& source);
    ~UpdateInformation() override;

    QString AppName;
    QString Version;
    QString MinimumRequiredVersion;
    QString ImageURL;
    qint64 ImageScale = 1;
    bool UseTransparency = true;
    bool RequiresPayment = false;

    // Stored notes; notes that open with an address have that address fetched (https only). Notes and a
    // picture larger than the feed's own bound are left out, and the notes to show say so.
    QString ReleaseNotes() const { return mReleaseNotes; }
    void setReleaseNotes(const QString& notes);
    QString ReleaseNotesFromURL() const { return mReleaseNotesFromURL; }
    QString DisplayReleaseNotes() const;

    // The picture; the first read starts its fetch and returns none until it has arrived.
    QImage Image();

    static QStringList BinaryNames();
    static bool BinaryNeedsExecutableName(const QString& name);
    QHash<QString, std::shared_ptr<BinaryInformation>>& Binaries() { return mBinaries; }
    std::shared_ptr<BinaryInformation> FetchBinary(const QString& name);
    void RemoveBinary(const QString& name);
    // The entry this build installs: the Linux 64-bit one on Linux, the Mac one on macOS.
    std::shared_ptr<BinaryInformation> PlatformBinarySameBitness() const;

    int StageCode() const;
    double VersionAsDouble() const;
    // The generic output, then each binary entry's own.
    QJsonObject ToJSON();

    // A public member by its name; an unknown name throws UpdaterException. The text "yes" sets a flag.
    QVariant GetByName(const QString& name);
    void SetByName(const QString& name, const QVariant& value);
    std::unique_ptr<UpdateInformation> Clone() const;

    const MemberTable& Members() const override;
    InformationPtr CloneRecord() const override;

signals:
    void ImageReceived(Updater::UpdateInformation* sender);
    void ReleaseNotesReceived(Updater::UpdateInformation* sender);

protected:
    bool IsInvalid(QString& reason) override;

private:
    void ReleaseNotesSocket_PageReceived(const QString& url, int status, const QByteArray& content);
    void ImageSocket_PageReceived(const QString& url, int status, const QByteArray& content);
    void ReleaseNotesSocket_Error(const QString& message, int errorNumber);
    void ImageSocket_Error(const QString& message, int errorNumber);
    InformationDictionary binariesDictionary() const;
    void setBinariesDictionary(const InformationDictionary& entries);

    QString mReleaseNotes;
    QString mReleaseNotesFromURL;
    QImage mImage;
    bool mReleaseNotesTooLarge = false;
    QString mImageTooLargeURL;  // a picture refused for its size is not asked for again
    QHash<QString, std::shared_ptr<BinaryInformation>> mBinaries;
    HTTPSocketAsync* ImageSocket = nullptr;
    HTTPSocketAsync* ReleaseNotesSocket = nullptr;
};

}  // namespace Updater
