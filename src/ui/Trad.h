#pragma once
#include <QString>

// The user-interface texts that can be shown in the user's language. Each function returns the
// translation of its key ("Trad." + the function's name) for `language`, or its English default.
// The empty language asks for the user's current language.
namespace Trad {

QString about(const QString& language = QString());
QString analyse(const QString& language = QString());
QString authentication(const QString& language = QString());
QString darkmode(const QString& language = QString());
QString dend(const QString& language = QString());
QString errorauthenticate(const QString& language = QString());
QString errorpasswordmissing(const QString& language = QString());
QString errorusermissing(const QString& language = QString());
QString login(const QString& language = QString());
QString maxgraphticks(const QString& language = QString());
QString maxlogsize(const QString& language = QString());
QString nofilemakerserverfound(const QString& language = QString());
QString password(const QString& language = QString());
QString start(const QString& language = QString());
QString statsinterval(const QString& language = QString());
QString systemstats(const QString& language = QString());
QString user(const QString& language = QString());

// The lookup behind every function: the translation of `key` for `language` (empty: the current
// locale's), else `englishDefault`.
QString GetLocalizedString(const QString& key, const QString& englishDefault, const QString& language);
// Registers a translation; a language is a locale name ("fr_FR") or a bare language code ("fr").
void addTranslation(const QString& language, const QString& key, const QString& text);
// Forgets every registered translation.
void clearTranslations();

}  // namespace Trad
