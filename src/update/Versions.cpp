/*
 * Builds version texts from five numbers and turns a version text back into a number, so that
 * versions can be ordered by comparing numbers. The number keeps major, minor and bug in separate
 * base-1000 positions, then adds a stage offset and the non-release number scaled down by 10,000.
 */
#include "update/Versions.h"

#include "ui/AppContext.h"
#include "update/UpdaterLocale.h"

#include <QRegularExpression>
#include <QStringList>

namespace Updater {

// A bug number of 0 is left out, so (1, 2, 0, 2, 4) gives "1.2b4". A final release shows its
// non-release number in parentheses only when it is above 0, so (1, 2, 3, 3, 5) gives "1.2.3 (5)".
QString VersionStringFor(qint64 major, qint64 minor, qint64 bug, qint64 stage, qint64 nonRelease) {
    QStringList parts{QString::number(major), QString::number(minor)};
    if (bug > 0) parts << QString::number(bug);
    QString text = parts.join(QLatin1Char('.'));
    switch (stage) {
        case 0: return text + QLatin1Char('d') + QString::number(nonRelease);
        case 1: return text + QLatin1Char('a') + QString::number(nonRelease);
        case 2: return text + QLatin1Char('b') + QString::number(nonRelease);
        case 3:
            if (nonRelease > 0) text += QStringLiteral(" (") + QString::number(nonRelease) + QLatin1Char(')');
            return text;
        default: return text;
    }
}

QString AppVersionString() {
    return VersionStringFor(AppContext::MajorVersion, AppContext::MinorVersion, AppContext::BugVersion,
                            AppContext::StageCode, AppContext::NonReleaseVersion);
}

double VersionToDouble(const QString& version) {
    if (version.isEmpty()) return 0;
    // The branch-reset group puts the letter form and the parenthesized form into the same
    // captures 2 and 3. For the parenthesized form, capture 2 is a space.
    static const QRegularExpression rx(QStringLiteral(R"((?mi-Us)^([\d.]+)(?|([dab])(\d+)|( )\((\d+)\))?$)"));
    const QRegularExpressionMatch m = rx.match(version);
    if (!m.hasMatch())
        throw UpdaterException(QStringLiteral("Version is not properly formatted: ") + version,
                               QStringLiteral("Updater.VersionToDouble"));
    QStringList numbers = m.captured(1).split(QLatin1Char('.'));
    while (numbers.size() < 3) numbers << QString();
    double total = 0;
    // Positions past the third are ignored, and missing ones count as 0. So "1.2.3" gives
    // ((1·1000)+2)·1000+3 = 1002003, and "1.2" gives 1002000.
    for (int i = 0; i < 3; ++i) total = total * 1000 + (numbers[i].isEmpty() ? 0.0 : numbers[i].toDouble());
    const QString letter = m.captured(2).toLower();
    const QString digits = m.captured(3);
    const double stageDigits = digits.isEmpty() ? 0.0 : digits.toDouble();
    if (letter == QLatin1String("d")) return total + stageDigits / 10000;
    if (letter == QLatin1String("a")) return (total + 0.1) + stageDigits / 10000;
    if (letter == QLatin1String("b")) return (total + 0.2) + stageDigits / 10000;
    // Both a final version with a parenthesized number and one with no suffix land here. So "1.2.3
    // (5)" gives 1002003.4005, above "1.2.3b4" at 1002003.2004.
    return (total + 0.4) + stageDigits / 10000;
}

}  // namespace Updater
