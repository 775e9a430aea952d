/*
 * Shows the statistics history chart and, below it, the event-log lines of the span zoomed into on
 * it. ShowChart passes the page parts to History_Load. On the task's thread, History_Load_Run
 * reads Stats.log and builds the page bytes; History_Load_UpdateUI then writes them to a private
 * file and loads it, or shows why it cannot. The loaded page reports back through its title:
 * series toggles are stored in the preferences, and zooms set datefrom and dateto and start
 * Log_Filter. The filter's report fills Listbox1 or LBL_Message. Loader1 shows from startScan
 * until a report arrives or clearSpan hides it.
 */
#include "pages/analysis/CTN_AnalyseModel.h"

#include "ui/Canvas.h"
#include "pages/analysis/StatsHistory.h"
#include "pages/logs/LogList.h"
#include "pages/logs/LogTime.h"
#include "pages/logs/LogScan.h"
#include "pages/logs/SearchField.h"
#include "platform/MemoryRelease.h"
#include "server/InstallFolder.h"
#include "server/ServerContext.h"
#include "server/PreferencesModule.h"
#include "ui/Anchors.h"
#include "ui/GlobalColor.h"
#include "ui/Labels.h"
#include "ui/Loader.h"
#include "ui/Task.h"
#include "ui/Trad.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

// The 700 by 700 design size. Every anchored control's geometry below is given in this space.
constexpr QSize kDesign(CTN_AnalyseModel::kDesignWidth, CTN_AnalyseModel::kDesignHeight);

// A resource that cannot be opened gives an empty string, so a missing library or template yields
// an empty page part rather than an error.
QString readResource(const QString& name) {
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

QLabel* makeLabel(QWidget* page, const char* name, QRect geometry, int pointSize, const QColor& color,
                  Qt::Edges edges) {
    // Labels start hidden and are shown only once a span is chosen.
    QLabel* label = Labels::make(page, name, geometry, QString(), pointSize, Qt::AlignHCenter);
    Labels::setTextColor(label, color);
    label->hide();
    Anchors::lock(label, edges, kDesign);
    return label;
}

// A time format with the zone's name in place of its zone fields ("t", outside quoted text).
QString withZoneName(const QString& format, const QString& name) {
    QString out;
    QString quotedName = name;
    // The name goes between quotes, so its own apostrophes are doubled to stay literal.
    quotedName.replace(QLatin1Char('\''), QLatin1String("''"));
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A doubled quote inside quoted text toggles twice and is copied unchanged, so literal
        // text such as 'o''clock' keeps its zone-letter-free meaning.
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (quoted || c != QLatin1Char('t')) {
            out += c;
            continue;
        }
        while (i + 1 < format.size() && format[i + 1] == QLatin1Char('t')) ++i;
        out += QLatin1Char('\'') + quotedName + QLatin1Char('\'');
    }
    return out;
}

// The span's end as the labels show it: local date in the short format, local time in the long one, with
// the name of the zone in force at that instant, not today's. The local time and the name come from the
// instant alone, whatever was converted before.
QString labelText(const QDateTime& end) {
    const LogTime::SystemZone zone;
    const qint64 at = end.toSecsSinceEpoch();
    // The offset in force at that instant is added and the result is kept as UTC, so its fields
    // are already local and no further zone conversion applies. For example, 12:00 UTC with an
    // offset of 3600 shows 13:00.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(at + zone.offsetAt(at), Qt::UTC);
    const QLocale locale = QLocale::system();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), withZoneName(locale.timeFormat(QLocale::LongFormat), zone.abbreviation(at)));
}

}  // namespace

CTN_AnalyseModel::CTN_AnalyseModel(QWidget* parent)
    : QWidget(parent), srcJS(readResource(QStringLiteral(":/js/Chart.bundle.min.js"))) {
    resize(kDesign);
    setFocusPolicy(Qt::NoFocus);
    _CreateControls0();
}

CTN_AnalyseModel::~CTN_AnalyseModel() = default;

void CTN_AnalyseModel::_CreateControls0() {
    Listbox1 = new LogList(this);
    Listbox1->setObjectName("Listbox1");
    Listbox1->setGeometry(20, 503, 660, 177);
    Anchors::lock(Listbox1, Anchors::kAll, kDesign);
    Listbox1->Listbox1_Open();

    Loader1 = new Loader(this);
    Loader1->setObjectName("Loader1");
    Loader1->setGeometry(310, 552, 80, 80);
    Loader1->quorvel = true;
    Loader1->hide();
    Loader1->page()->runJavaScript(QString());

    Log_Filter = new Task(this);
    Log_Filter->setObjectName("Log_Filter");
    // onRun is a static member function, so the run sees only its context and never the widget.
    Log_Filter->onRun = &CTN_AnalyseModel::Log_Filter_Run;
    connect(Log_Filter, &Task::UpdateUI, this, &CTN_AnalyseModel::Log_Filter_UpdateUI);

    HTMLViewer1 = new QWebEngineView(this);
    HTMLViewer1->setObjectName("HTMLViewer1");
    HTMLViewer1->setGeometry(20, 20, 660, 428);
    HTMLViewer1->setContextMenuPolicy(Qt::NoContextMenu);
    Anchors::lock(HTMLViewer1, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge, kDesign);
    // The load's success flag is not passed on, so any finished load shows the viewer and emits
    // chartShown.
    connect(HTMLViewer1, &QWebEngineView::loadFinished, this, [this](bool) { HTMLViewer1_DocumentComplete(); });
    connect(HTMLViewer1, &QWebEngineView::titleChanged, this, &CTN_AnalyseModel::HTMLViewer1_TitleChanged);
    HTMLViewer1_Open();

    Canvas1 = new Canvas(this);
    Canvas1->setObjectName("Canvas1");
    Canvas1->setGeometry(20, 463, 660, 40);
    Canvas1->onPaint = [this](QPainter& g) { Canvas1_Paint(g); };
    Anchors::lock(Canvas1, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge, kDesign);

    const QColor dateColor(0xAF, 0xAF, 0xAF);
    const QColor captionColor(0xE6, 0x7E, 0x22);
    LBL_DateEnd = makeLabel(this, "LBL_DateEnd", QRect(516, 479, 164, 20), 11, dateColor, Qt::RightEdge | Qt::TopEdge);
    Label2 = makeLabel(this, "Label2", QRect(516, 466, 164, 15), 10, captionColor, Qt::RightEdge | Qt::TopEdge);
    Label2->setText(Trad::dend(QString()));
    LBL_DateStart = makeLabel(this, "LBL_DateStart", QRect(20, 480, 164, 20), 11, dateColor, Anchors::kLeftTop);
    Label1 = makeLabel(this, "Label1", QRect(20, 466, 164, 15), 10, captionColor, Anchors::kLeftTop);
    Label1->setText(Trad::start(QString()));

    // Every search change goes through refreshEventsLog. The field's parts are copied into members
    // so the rest of the widget reaches them directly.
    Search = new SearchField(this, QRect(200, 463, 300, 40), kDesign, [this] { refreshEventsLog(); });
    CNV_SearchBackground = Search->CNV_SearchBackground;
    CNV_SearchDelete = Search->CNV_SearchDelete;
    FLD_Search = Search->FLD_Search;
    // Raised above the search background so the delete button and the field stay on top of it.
    CNV_SearchDelete->raise();
    FLD_Search->raise();

    LBL_Message = Labels::makeMessage(this, "LBL_Message", QRect(20, 540, 660, 40), kDesign);
    LBL_ChartMessage = Labels::makeMessage(this, "LBL_ChartMessage", QRect(20, 214, 660, 40), kDesign);

    // Raised last so the busy indicator sits over the list and the messages created before it.
    Loader1->raise();

    History_Load = new Task(this);
    History_Load->setObjectName("History_Load");
    History_Load->onRun = &CTN_AnalyseModel::History_Load_Run;
    connect(History_Load, &Task::UpdateUI, this, &CTN_AnalyseModel::History_Load_UpdateUI);
}

// ---- look ---------------------------------------------------------------------------------------------

void CTN_AnalyseModel::HTMLViewer1_Open() {
    // No background of its own: only what the chart page paints is seen.
    HTMLViewer1->page()->setBackgroundColor(GlobalColor::color(GlobalColor::background_mid));
    PrivatePage::confine(HTMLViewer1->page());
    // The viewer stays hidden until a page finishes loading.
    HTMLViewer1->hide();
}

void CTN_AnalyseModel::Canvas1_Paint(QPainter& g) {
    g.fillRect(0, 0, Canvas1->width(), Canvas1->height(), GlobalColor::color(GlobalColor::background_dark));
}

void CTN_AnalyseModel::Event_Resized() {
    // Centres the 80 by 80 loader across the widget and down the list. With the design sizes, x =
    // 700/2 − 40 = 310 and y = 177/2 + 503 − 40 = 551.5, truncated to 551.
    Loader1->move(int(std::trunc(width() / 2.0 - 40)),
                  int(std::trunc(Listbox1->height() / 2.0 + Listbox1->y() - 40)));
}

void CTN_AnalyseModel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Event_Resized();
}

// ---- the chart page -----------------------------------------------------------------------------------

QVariantMap CTN_AnalyseModel::pageParts() const {
    const QColor bg = GlobalColor::color(GlobalColor::background_mid);
    QStringList visibility;
    for (const StatsHistory::Series& s : StatsHistory::kSeries) {
        // A missing value reads like any value other than "false": the series shows.
        QString stored;
        // Get throws for a preference that does not exist. The empty text left behind reads as a
        // shown series.
        try {
            stored = PreferencesModule::Preferences().Get(QLatin1String(s.preference)).toString();
        } catch (const PreferencesModule::PreferenceNotFoundException&) {
        }
        // One value per series, in kSeries order. chartPage relies on that order to pair each
        // value with its placeholder.
        visibility << StatsHistory::visibility(stored);
    }
    return {{"background", QStringLiteral("background-color:rgb(%1,%2,%3);").arg(bg.red()).arg(bg.green()).arg(bg.blue())},
            {"library", srcJS},
            {"visibility", visibility}};
}

QString CTN_AnalyseModel::chartPage(const QString& dataText) const {
    return QString::fromUtf8(chartPage(pageParts(), dataText));
}

QByteArray CTN_AnalyseModel::chartPage(const QVariantMap& parts, const QString& dataText) {
    QString page = readResource(QStringLiteral(":/pages/analysis-chart.html"));
    // Only the first occurrence is replaced, and a placeholder that is absent leaves the page
    // unchanged.
    auto replaceFirst = [&page](const QString& placeholder, const QString& value) {
        const qsizetype at = page.indexOf(placeholder);
        if (at >= 0) page.replace(at, placeholder.size(), value);
    };
    replaceFirst(QStringLiteral("[[background]]"), parts.value("background").toString());
    const QStringList visibility = parts.value("visibility").toStringList();
    // The loop stops at the shorter of the series table and the visibility list, so a short list
    // leaves the later placeholders in place.
    for (qsizetype i = 0; i < qsizetype(std::size(StatsHistory::kSeries)) && i < visibility.size(); ++i)
        replaceFirst(QStringLiteral("[[%1]]").arg(QLatin1String(StatsHistory::kSeries[i].preference)), visibility[i]);
    // The library and the data make nearly all of the page: each is copied once, into its place.
    struct Piece {
        qsizetype at;
        qsizetype length;
        bool data;
    };
    // 12 and 8 are the lengths of "[[jssource]]" and "[[data]]". Both are searched after the
    // earlier replacements, so the positions refer to the page as it stands now.
    Piece pieces[] = {{page.indexOf(QLatin1String("[[jssource]]")), 12, false},
                      {page.indexOf(QLatin1String("[[data]]")), 8, true}};
    // If either placeholder is missing, the page is returned with neither the library nor the data
    // inserted.
    if (pieces[0].at < 0 || pieces[1].at < 0) return page.toUtf8();
    // Sorted by position so the copy runs from front to back.
    if (pieces[1].at < pieces[0].at) std::swap(pieces[0], pieces[1]);
    const QByteArray library = parts.value("library").toString().toUtf8();
    QByteArray out;
    out.reserve(page.size() + library.size() + dataText.size() + 16);
    qsizetype from = 0;
    for (const Piece& p : pieces) {
        // Each piece copies the template text up to its placeholder, then its content, and from
        // then skips the placeholder. With jssource at 100 and data at 500, the copy is [0,100),
        // the library, [112,500), the data, then [508,end). The library and data are never
        // searched, so placeholder-like text inside them stays as it is.
        out += QStringView(page).mid(from, p.at - from).toUtf8();
        if (p.data)
            StatsHistory::appendPageData(out, dataText);
        else
            out += library;
        from = p.at + p.length;
    }
    out += QStringView(page).mid(from).toUtf8();
    return out;
}

void CTN_AnalyseModel::ShowChart() {
    HTMLViewer1->hide();
    LBL_ChartMessage->hide();
    // A newer visit's reading replaces an older one still going.
    QVariantMap inputs = pageParts();
    // The folder is read here, on the window's thread, and passed as an input because the static
    // run cannot reach the widget.
    inputs.insert("folderURL", FmServerModule::ServerContext::instance().folderURL);
    History_Load->Run(inputs);
}

void CTN_AnalyseModel::History_Load_Run(TaskContext& ctx) {
    const Platform::ReleaseFreeMemoryOnExit release;
    const QString folder = ctx.inputs().value("folderURL").toString();
    const QString path = FmServerModule::InstallFolder::logFile(folder, QStringLiteral("Stats.log"));
    StatsHistory::History history;
    if (FmServerModule::InstallFolder::isUsable(folder)) {
        // A kill ends the reading between lines and within a line's blocks alike.
        const auto checkpoint = [&ctx] { ctx.checkpoint(); };
        // At most kHistoryRows (10000) rows are read.
        history = StatsHistory::readHistory(path, kHistoryRows, checkpoint, ReverseLineReader::kBlockSize, checkpoint);
    } else {
        // An unusable install folder is reported like a missing file.
        history.status = ReverseLineReader::Status::Missing;
    }
    if (history.status != ReverseLineReader::Status::Ok) {
        // Any status other than Ok ends the run with a message instead of a page.
        ctx.UpdateUI({{"message", StatsHistory::failureMessage(history, path)}});
        return;
    }
    // The page is megabytes of text: it is made here, so that the window only writes it and loads it.
    ctx.UpdateUI({{"page", chartPage(ctx.inputs(), history.data)}});
}

void CTN_AnalyseModel::History_Load_UpdateUI(const QVariantMap& args) {
    if (args.contains("message")) {
        // No page gets an empty history; the span zoomed into on the last chart goes with it.
        clearSpan();
        HTMLViewer1->hide();
        LBL_ChartMessage->setText(args.value("message").toString());
        LBL_ChartMessage->show();
        return;
    }
    LBL_ChartMessage->hide();
    // An empty URL means the file could not be written; failure() then gives the folder and the
    // reason.
    const QUrl url = pageFile_.write(QStringLiteral("quorvel-analysis"), args.value("page").toByteArray());
    if (url.isEmpty()) {
        // No page will load: say why where the chart would be.
        clearSpan();
        HTMLViewer1->hide();
        LBL_ChartMessage->setText(QStringLiteral("cannot write the chart page in %1 (%2)")
                                      .arg(pageFile_.failure().folder, pageFile_.failure().reason));
        LBL_ChartMessage->show();
        return;
    }
    // The viewer is shown by HTMLViewer1_DocumentComplete once this load finishes.
    HTMLViewer1->load(url);
}

QString CTN_AnalyseModel::pageFile() const { return pageFile_.fileName(); }

void CTN_AnalyseModel::HTMLViewer1_DocumentComplete() {
    // Each load replaces the document, so the context-menu block is installed again after every
    // load.
    HTMLViewer1->page()->runJavaScript(QStringLiteral(
        "document.addEventListener(\"contextmenu\", myFunction);\n\nfunction myFunction(e) {e.preventDefault(); "
        "return false;\n}"));
    LBL_ChartMessage->hide();
    HTMLViewer1->setVisible(true);
    emit chartShown();
}

// ---- messages from the chart page and the span's scan -------------------------------------------------

bool CTN_AnalyseModel::hasSpan() const { return !LBL_DateStart->isHidden(); }

void CTN_AnalyseModel::HTMLViewer1_TitleChanged(const QString& title) {
    const StatsHistory::Message m = StatsHistory::parseTitle(title);
    if (m.kind == StatsHistory::Message::Kind::Series) {
        // Stored so that the next page built through pageParts starts with this series shown or
        // hidden.
        PreferencesModule::Preferences().Set(m.preference, m.value);
        return;
    }
    // Title changes that carry neither kind of message are ignored.
    if (m.kind != StatsHistory::Message::Kind::Zoom) return;
    // The page sends the instants of the records at the view's edges, which the history gave each record.
    const QDateTime from = StatsHistory::utcTime(m.from), to = StatsHistory::utcTime(m.to);
    // The raw texts are kept because startScan passes them, not the parsed times, to the scan.
    datefrom = m.from;
    dateto = m.to;
    // Only a range that isSpan accepts gets labels and a scan; any other zoom clears the current
    // span.
    const bool span = StatsHistory::isSpan(datefrom, dateto);
    if (span) {
        LBL_DateStart->setText(labelText(from));
        LBL_DateEnd->setText(labelText(to));
        for (QLabel* l : {LBL_DateStart, Label1, Label2, LBL_DateEnd}) l->show();
        // Also drops a scan that has ended but whose report is still queued.
        Log_Filter->Kill();
        startScan();
    } else {
        clearSpan();
    }
}

void CTN_AnalyseModel::clearSpan() {
    Listbox1->removeAllRows();
    LBL_Message->hide();
    for (QLabel* l : {LBL_DateStart, LBL_DateEnd, Label1, Label2}) l->hide();
    // Also drops a scan that has ended but whose report is still queued.
    Log_Filter->Kill();
    Loader1->hide();  // the stopped scan will not report
}

void CTN_AnalyseModel::refreshEventsLog() {
    // The words are kept even without a span, so the next zoom scans with them.
    searchText = FLD_Search->text();
    if (!hasSpan()) return;
    // A running scan is stopped first, so only the newest words report.
    if (Log_Filter->isRunning()) Log_Filter->Kill();
    startScan();
}

void CTN_AnalyseModel::startScan() {
    Loader1->setVisible(true);
    // The inputs are a snapshot, so later edits to the members do not reach a running scan.
    Log_Filter->Run(QVariantMap{{"datefrom", datefrom},
                                {"dateto", dateto},
                                {"searchText", searchText},
                                {"folderURL", FmServerModule::ServerContext::instance().folderURL}});
}

void CTN_AnalyseModel::Log_Filter_Run(TaskContext& ctx) {
    const Platform::ReleaseFreeMemoryOnExit release;
    const QVariantMap& in = ctx.inputs();
    const QString folder = in.value("folderURL").toString();
    // The ends arrive as the UTC texts kept from the page's zoom message and are parsed back into
    // times.
    const QDateTime from = StatsHistory::utcTime(in.value("datefrom").toString());
    const QDateTime to = StatsHistory::utcTime(in.value("dateto").toString());
    // Every run that ends reports, so the busy indicator never outlives it.
    if (!FmServerModule::InstallFolder::isUsable(folder)) {
        // The error report carries the missing Event.log path, so the list can say which file is
        // absent.
        ctx.UpdateUI({{"error", 0}, {"missing", FmServerModule::InstallFolder::logFile(folder, "Event.log")}});
        return;
    }
    LogScan::Outcome out;
    const auto checkpoint = [&ctx] { ctx.checkpoint(); };
    // If either end does not parse, no log is read and the listing holds only the header line.
    if (from.isValid() && to.isValid())
        out = LogScan::scanSpan(FmServerModule::InstallFolder::logFile(folder, QString()), from, to,
                                in.value("searchText").toString(), checkpoint, ReverseLineReader::kBlockSize, checkpoint);
    else
        out.listing = LogScan::headerLine();
    ctx.UpdateUI(LogScan::report(out));
}

void CTN_AnalyseModel::Log_Filter_UpdateUI(const QVariantMap& args) {
    // Every report hides the busy indicator, whether it succeeded or failed.
    Loader1->setVisible(false);
    // A report without UIProgress is a failure report from LogScan.
    if (!args.contains("UIProgress")) {
        // As on the log page: say why there are no rows rather than show an empty list.
        Listbox1->removeAllRows();
        LBL_Message->setText(LogScan::failureMessage(args));
        LBL_Message->show();
        return;
    }
    LBL_Message->hide();
    result = args.value("result").toString();
    // The listing is kept in result before it is handed to the list.
    Listbox1->load(result, args.value("UIProgress").toInt());
}
