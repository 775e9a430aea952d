/*
 * Keeps translations registered at run time in a language → key → text table and looks them up for
 * the generated Trad functions. The exact locale is tried first, then its bare language, then the
 * caller's English default.
 */
#include "ui/Trad.h"

#include <QHash>
#include <QLocale>

namespace Trad {

namespace {
// language -> key -> text. The console ships English only; translations are registered at run time.
QHash<QString, QHash<QString, QString>>& catalogue() {
    static QHash<QString, QHash<QString, QString>> c;
    return c;
}

QString find(const QString& language, const QString& key) {
    const auto& c = catalogue();
    auto lang = c.constFind(language);
    if (lang != c.constEnd()) {
        auto text = lang->constFind(key);
        if (text != lang->constEnd()) return *text;
    }
    return QString();
}
}  // namespace

QString GetLocalizedString(const QString& key, const QString& englishDefault, const QString& language) {
    const QString locale = language.isEmpty() ? QLocale().name() : language;
    QString text = find(locale, key);
    // A null result means nothing is registered; a translation registered as an empty but non-null
    // string is returned as it stands.
    if (text.isNull()) {
        // "fr_CA" falls back to "fr".
        const qsizetype cut = locale.indexOf(QLatin1Char('_'));
        // With cut > 0, a name with nothing before its '_' (such as "_CA") is not split.
        if (cut > 0) text = find(locale.left(cut), key);
    }
    return text.isNull() ? englishDefault : text;
}

void addTranslation(const QString& language, const QString& key, const QString& text) {
    // A later registration for the same language and key replaces the earlier text.
    catalogue()[language].insert(key, text);
}

void clearTranslations() { catalogue().clear(); }

// Each use defines one function whose key is "Trad." followed by its name: QC_TRAD(login, "LOGIN")
// looks up "Trad.login" and falls back to "LOGIN".
#define QC_TRAD(name, english)                                                           \
    QString name(const QString& language) {                                              \
        return GetLocalizedString(QStringLiteral("Trad." #name), QStringLiteral(english), language); \
    }

QC_TRAD(about, "About Quorvel Console")
QC_TRAD(analyse, "ANALYSIS")
QC_TRAD(authentication, "Authentication...")
QC_TRAD(darkmode, "Dark Mode")
QC_TRAD(dend, "END")
QC_TRAD(errorauthenticate, "Authenticate error")
QC_TRAD(errorpasswordmissing, "Password is required")
QC_TRAD(errorusermissing, "User is required")
QC_TRAD(login, "LOGIN")
QC_TRAD(maxgraphticks, "Max Graph Ticks")
QC_TRAD(maxlogsize, "Max Log Size (MB)")
QC_TRAD(nofilemakerserverfound,
        "No valid FileMaker installation were found. FileMaker Server 17 or above is required.")
QC_TRAD(password, "Password")
QC_TRAD(start, "START")
QC_TRAD(statsinterval, "Stats Interval (Sec)")
QC_TRAD(systemstats, "SYSTEM STATISTICS")
QC_TRAD(user, "Console admin account name")

#undef QC_TRAD

}  // namespace Trad
