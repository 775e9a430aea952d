/*
 * Defines every UpdaterLocale text function through one macro, along with the members of
 * UpdaterException. Each function asks Trad::GetLocalizedString for a key made of a prefix and its
 * own name, passing its English default and the requested language. UpdaterException keeps its
 * message both as a QString and as a std::string, so what() can return a pointer that lives as
 * long as the exception does.
 */
#include "update/UpdaterLocale.h"

#include "ui/Trad.h"

// #name turns the function's name into a string literal, so kCancelButton looks up
// UpdaterLocale.kCancelButton. The English text is decoded as UTF-8, which keeps characters such
// as the curly apostrophe in kExplain64bitMessage.
#define QC_UPDATER_TEXT(name, english)                                                                     \
    QString name(const QString& language) {                                                                \
        return Trad::GetLocalizedString(QStringLiteral("UpdaterLocale." #name), QString::fromUtf8(english), \
                                        language);                                                         \
    }

namespace UpdaterLocale {

// Placeholders such as <<Version>> stay in the text for the caller to replace. In a Qt button
// caption && shows as one literal &, while a single & marks the shortcut letter, as in &Cancel.
QC_UPDATER_TEXT(kBadDownloadMessage, "The downloaded file appears to be corrupted.")
QC_UPDATER_TEXT(kBinaryInfoInvalidReason, "Binary information is not valid")
QC_UPDATER_TEXT(kCancelButton, "&Cancel")
QC_UPDATER_TEXT(kCannotSkipVersionsMessage,
                "You cannot skip versions until you have updated to version <<Version>> or beyond.")
QC_UPDATER_TEXT(kChoose64bitMessage, "The update is only available as 64-bit. Proceed?")
QC_UPDATER_TEXT(kChooseBetweenBitsMessage, "This update is also available as 64-bit. Which would you prefer?")
QC_UPDATER_TEXT(kCurrenlyUsing32bitMessage, "You are currently using the 32-bit version.")
QC_UPDATER_TEXT(kDownloadingMessage, "Downloading...")
QC_UPDATER_TEXT(kDryRunMessage, "(Dry run, not really installing)")
QC_UPDATER_TEXT(kErrorBadUpdateData, "The update data cannot be read.")
QC_UPDATER_TEXT(kErrorIncorrectPacketMarker, "The update packet signature marker was incorrect.")
QC_UPDATER_TEXT(kErrorIncorrectPacketSignature, "The RSA signature of the update packet cannot be verified.")
QC_UPDATER_TEXT(kErrorNoUpdateData, "No update data was available.")
QC_UPDATER_TEXT(kExplain64bitMessage,
                "Your system may not be able to run the 64-bit version. If you\u2019re not sure, do not select it.")
QC_UPDATER_TEXT(kGenericErrorMessage, "An error has occurred.")
QC_UPDATER_TEXT(kInstallButton, "Install Update")
QC_UPDATER_TEXT(kMainNotice, "A new version of <<AppName>> is available!")
QC_UPDATER_TEXT(kMissingAppNameReason, "Missing app name")
QC_UPDATER_TEXT(kMissingReason, "Missing")
QC_UPDATER_TEXT(kNoUpdateInfoMessage, "NO UPDATE INFORMATION")
QC_UPDATER_TEXT(kPaymentRequiredMessage, "This update is not free and will require payment. Proceed anyway?")
QC_UPDATER_TEXT(kProceedButton, "Proceed")
QC_UPDATER_TEXT(kProcessingFileMessage, "Processing file...")
QC_UPDATER_TEXT(kQuitButton, "Quit && Install")
QC_UPDATER_TEXT(kReadyMessage, "Ready to install")
QC_UPDATER_TEXT(kReleaseNotesLabel, "Release Notes:")
QC_UPDATER_TEXT(kRemindMeLaterButton, "Remind Me Later")
QC_UPDATER_TEXT(kSecondaryNoticeMultiple,
                "You have version <<ThisVersion>> and there are multiple updates available. Install one?")
QC_UPDATER_TEXT(kSecondaryNoticeOne,
                "You have version <<ThisVersion>>. Would you like to install version <<NewVersion>>?")
QC_UPDATER_TEXT(kSkipVersionButton, "Skip Version")
QC_UPDATER_TEXT(kStopButton, "Stop")
QC_UPDATER_TEXT(kThisApplication, "this application")
QC_UPDATER_TEXT(kTimedOutMessage, "The operation has timed out.")
QC_UPDATER_TEXT(kTryLaterButton, "Try Later")
QC_UPDATER_TEXT(kUse32bitLabel, "Stay With 32-bit")
QC_UPDATER_TEXT(kUse64bitLabel, "Switch To 64-bit")
QC_UPDATER_TEXT(kVersionMustBeInFormReason, "Version must be in one of these forms")
QC_UPDATER_TEXT(kVersionsLabel, "Available Versions:")
QC_UPDATER_TEXT(kWindowTitle, "Update Available")

}  // namespace UpdaterLocale

namespace Updater {

// The runtime_error base and what_ both get the message as std::string, and the location becomes
// the only entry of the stack list.
UpdaterException::UpdaterException(const QString& message, const QString& location)
    : std::runtime_error(message.toStdString()), message_(message), stack_{location}, what_(message.toStdString()) {}

void UpdaterException::appendToMessage(const QString& text) {
    message_ += text;
    // what_ is rebuilt from the whole message, so what() reports the appended text; the
    // runtime_error base keeps the original message.
    what_ = message_.toStdString();
}

// Unlike the macro's texts, these keys use the prefix UpdaterException.
QString UpdaterException::kErrorCantFindLibsFolder(const QString& language) {
    return Trad::GetLocalizedString(QStringLiteral("UpdaterException.kErrorCantFindLibsFolder"),
                                    QString::fromUtf8("Can\u2019t locate this applications Libs folder."), language);
}

QString UpdaterException::kErrorImproperFunction(const QString& language) {
    return Trad::GetLocalizedString(QStringLiteral("UpdaterException.kErrorImproperFunction"),
                                    QStringLiteral("This function cannot be used on this platform."), language);
}

QString UpdaterException::kErrorMissingUpdateURL(const QString& language) {
    return Trad::GetLocalizedString(QStringLiteral("UpdaterException.kErrorMissingUpdateURL"),
                                    QStringLiteral("The update URL is missing."), language);
}

}  // namespace Updater
