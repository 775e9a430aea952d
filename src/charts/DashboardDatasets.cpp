/*
 * Builds, for a dashboard chart key, the JavaScript object literal that holds the chart's
 * datasets. datasetsLiteral picks a list of Entry records for the key. For Clients, Network and
 * Calls it first adds a red guide series when the matching guide text is not empty. literal turns
 * each entry into text with entryText and joins them inside "datasets: [...]", and every series
 * starts with one zero point. Colours go through rgba, which reads the palette's channels on each
 * call.
 */
#include "charts/DashboardDatasets.h"

#include "ui/GlobalColor.h"

#include <QStringList>

namespace Dashboard {
namespace {

// The alpha is placed in the text exactly as given, so an entry with "0.3" yields "rgba(R,G,B,
// 0.3)", where R, G and B are the palette's channels for that colour.
QString rgba(GlobalColor::Color c, const char* alpha) {
    return QStringLiteral("rgba(%1,%2,%3, %4)")
        .arg(GlobalColor::redOf(c))
        .arg(GlobalColor::greenOf(c))
        .arg(GlobalColor::blueOf(c))
        .arg(QLatin1String(alpha));
}

// One series of a chart. background and border are two alpha texts applied to the same colour.
// guide marks the guide line, which is drawn without point markers.
struct Entry {
    QString label;
    QString type;  // empty: no type member
    QString axis;  // empty: no yAxisID member
    GlobalColor::Color color;
    const char* background;
    const char* border;
    bool fill;
    bool guide = false;
};

// Members are written in a fixed order, each with a trailing comma, and data starts as [0], so
// each series already holds one point before the first push. Labels are placed between single
// quotes as given.
QString entryText(const Entry& e) {
    QString s = QStringLiteral("{label: '") + e.label + QStringLiteral("',");
    if (!e.type.isEmpty()) s += QStringLiteral("type: '") + e.type + QStringLiteral("',");
    if (!e.axis.isEmpty()) s += QStringLiteral("yAxisID: '") + e.axis + QStringLiteral("',");
    s += QStringLiteral("backgroundColor:'") + rgba(e.color, e.background) + QStringLiteral("',");
    s += QStringLiteral("borderColor: '") + rgba(e.color, e.border) + QStringLiteral("',");
    s += QStringLiteral("fill: ") + (e.fill ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(',');
    if (e.guide) s += QStringLiteral("pointRadius: 0,");
    s += QStringLiteral("data: [0],}");
    return s;
}

// The guide is red and unfilled. An empty type writes no type member, which is how the Clients
// guide is built.
Entry guideEntry(const QString& type) { return {QStringLiteral("Guide"), type, {}, GlobalColor::red, "0.3", "0.8", false, true}; }

QString literal(const QList<Entry>& entries) {
    QStringList parts;
    for (const Entry& e : entries) parts << entryText(e);
    return QStringLiteral("datasets: [") + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

}  // namespace

QString datasetsLiteral(const QString& key, const GuideTexts& guides) {
    using namespace GlobalColor;
    const QString micro = QStringLiteral("\u00B5s");
    QList<Entry> e;
    if (key == QLatin1String("Clients")) {
        // With a guide text the guide comes first, so it takes the first value of each pushed
        // point, ahead of the five client series.
        if (!guides.clients.isEmpty()) e << guideEntry({});
        e << Entry{"Pro", {}, {}, green, "0.3", "0.8", true} << Entry{"Go", {}, {}, orange_over, "0.3", "0.8", true}
          << Entry{"Custom Web", {}, {}, jaune, "0.3", "0.8", true}
          << Entry{"WebDirect", {}, {}, blue, "0.3", "0.8", true}
          << Entry{"ODBC/JDBC", {}, {}, violet, "0.3", "0.8", true};
    } else if (key == QLatin1String("Network")) {
        if (!guides.network.isEmpty()) e << guideEntry(QStringLiteral("line"));
        e << Entry{"Network In (KB/sec)", {}, {}, green, "0.8", "0.8", true}
          << Entry{"Network Out (KB/sec)", {}, {}, red, "0.8", "0.8", true};
    } else if (key == QLatin1String("Calls")) {
        if (!guides.calls.isEmpty()) e << guideEntry(QStringLiteral("line"));
        // Rates are drawn as lines on y-axis-2 and per-call times as bars on y-axis-1, so the
        // chart page must declare both axis ids.
        e << Entry{"Calls/sec", "line", "y-axis-2", green, "0.8", "0.8", false}
          << Entry{"Calls In Progress", "line", "y-axis-2", jaune, "0.8", "0.8", false}
          << Entry{"Elapsed Time/call (" + micro + ")", "bar", "y-axis-1", silver, "0.8", "0.8", false}
          << Entry{"Wait Time/call (" + micro + ")", "bar", "y-axis-1", violet, "0.8", "0.8", false};
    } else if (key == QLatin1String("Disk")) {
        e << Entry{"Disk Read (KB/sec)", {}, {}, red, "0.4", "0.4", true};
    } else if (key == QLatin1String("Processeur")) {
        e << Entry{"Disk Write (KB/sec)", {}, {}, silver, "0.4", "0.4", true};
    } else if (key == QLatin1String("Cache")) {
        e << Entry{"Cache Hit %", {}, {}, orange_over, "0.4", "0.4", true};
    } else if (key == QLatin1String("Memory")) {
        e << Entry{"I/O Time/call (" + micro + ")", {}, {}, jaune, "0.4", "0.4", true};
    } else {
        // Any other key gives an empty text, not an empty datasets array.
        return QString();
    }
    return literal(e);
}

}  // namespace Dashboard
