#pragma once
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <string>

// The updater's translatable texts. Each returns the translation of "UpdaterLocale." + its name for
// `language` (empty: the user's), else its English default. Placeholders such as <<AppName>> are left
// for the caller to fill.
namespace UpdaterLocale {

QString kBadDownloadMessage(const QString& language = QString());
QString kBinaryInfoInvalidReason(const QString& language = QString());
QString kCancelButton(const QString& language = QString());
QString kCannotSkipVersionsMessage(const QString& language = QString());
QString kChoose64bitMessage(const QString& language = QString());
QString kChooseBetweenBitsMessage(const QString& language = QString());
QString kCurrenlyUsing32bitMessage(const QString& language = QString());
QString kDownloadingMessage(const QString& language = QString());
QString kDryRunMessage(const QString& language = QString());
QString kErrorBadUpdateData(const QString& language = QString());
QString kErrorIncorrectPacketMarker(const QString& language = QString());
QString kErrorIncorrectPacketSignature(const QString& language = QString());
QString kErrorNoUpdateData(const QString& language = QString());
QString kExplain64bitMessage(const QString& language = QString());
QString kGenericErrorMessage(const QString& language = QString());
QString kInstallButton(const QString& language = QString());
QString kMainNotice(const QString& language = QString());
QString kMissingAppNameReason(const QString& language = QString());
QString kMissingReason(const QString& language = QString());
QString kNoUpdateInfoMessage(const QString& language = QString());
QString kPaymentRequiredMessage(const QString& language = QString());
QString kProceedButton(const QString& language = QString());
QString kProcessingFileMessage(const QString& language = QString());
QString kQuitButton(const QString& language = QString());
QString kReadyMessage(const QString& language = QString());
QString kReleaseNotesLabel(const QString& language = QString());
QString kRemindMeLaterButton(const QString& language = QString());
QString kSecondaryNoticeMultiple(const QString& language = QString());
QString kSecondaryNoticeOne(const QString& language = QString());
QString kSkipVersionButton(const QString& language = QString());
QString kStopButton(const QString& language = QString());
QString kThisApplication(const QString& language = QString());
QString kTimedOutMessage(const QString& language = QString());
QString kTryLaterButton(const QString& language = QString());
QString kUse32bitLabel(const QString& language = QString());
QString kUse64bitLabel(const QString& language = QString());
QString kVersionMustBeInFormReason(const QString& language = QString());
QString kVersionsLabel(const QString& language = QString());
QString kWindowTitle(const QString& language = QString());

}  // namespace UpdaterLocale

namespace Updater {

// Raised by the updater for misuse and malformed data. The message is what catchers read; the
// location (the raising routine's dotted name) only ends the stack list.
class UpdaterException : public std::runtime_error {
public:
    UpdaterException(const QString& message, const QString& location);
    QString message() const { return message_; }
    QStringList Stack() const { return stack_; }
    const char* what() const noexcept override { return what_.c_str(); }
    // For a catcher that names where the failure came from before passing it on.
    void appendToMessage(const QString& text);

    static QString kErrorCantFindLibsFolder(const QString& language = QString());
    static QString kErrorImproperFunction(const QString& language = QString());
    static QString kErrorMissingUpdateURL(const QString& language = QString());

private:
    QString message_;
    QStringList stack_;
    std::string what_;
};

}  // namespace Updater
