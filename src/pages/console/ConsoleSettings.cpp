/*
 * Builds and runs the configuration panel of the server console page: the limit fields, the
 * security, restoration, XML and PHP switches, and the encoding and language pickers, with the
 * APPLY CHANGES bar beneath them. loadEditor shows each server answer while keeping edits that are
 * not yet applied, and takeBaselines records what the server holds. checkConfigurationChange shows
 * the bar while changedGroups finds a difference against those baselines, or against them with the
 * page's pending presses applied. sendConfiguration turns that difference into a SettingsPress for
 * the page, and confirmed folds a group the server accepted into the baselines. restorationShown_,
 * xmlShown_ and phpShown_ decide which groups show, compare and go out.
 */
#include "pages/console/ConsoleSettings.h"

#include "pages/console/CTN_ServerModel.h"
#include "pages/console/ConsoleLogic.h"
#include "pages/console/ConsolePress.h"
#include "server/ServerContext.h"
#include "ui/Anchors.h"
#include "ui/Canvas.h"
#include "ui/Extensions.h"
#include "ui/GlobalColor.h"
#include "ui/Labels.h"
#include "ui/SwitchBtn.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>

#include <algorithm>

using namespace ServerConsole;
namespace GC = GlobalColor;

namespace {

// The panel's rectangle in page coordinates. Every control below is given page coordinates and
// shifted by this rectangle's top-left corner into the panel.
const QRect kConfigPanel(20, 211, 626, 269);
const QStringList kEncodings = {QStringLiteral("UTF-8"), QStringLiteral("ISO-8859-1")};
const QStringList kLanguages = {QStringLiteral("en"), QStringLiteral("it"), QStringLiteral("de"), QStringLiteral("fr"),
                                QStringLiteral("ja")};

QColor c(GC::Color value) { return GC::color(value); }

using Labels::pixelFont;
using Labels::setTextColor;

// The connected server's major version, read afresh at each call.
int serverVersion() { return FmServerModule::ServerContext::instance().FMVersion; }

// A number field: digits only, at most five; the cache size shows a thousands separator while it is
// not being edited.
class NumberField : public QLineEdit {
public:
    NumberField(QWidget* parent, bool grouped) : QLineEdit(parent), grouped_(grouped) {
        // At most five digits, so a limit can be typed up to 99999. Separators cannot be typed;
        // only the field itself inserts them.
        setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), this));
    }
    // While the field has focus the digits go in bare, so a reload during editing does not put a
    // separator under the cursor.
    void setValueText(const QString& digits) { setText(grouped_ && !hasFocus() ? groupedNumber(digits) : digits); }

protected:
    void focusInEvent(QFocusEvent* e) override {
        // Editing works on the bare digits.
        if (grouped_) setText(QString(text()).remove(QRegularExpression(QStringLiteral("\\D"))));
        QLineEdit::focusInEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        // An empty field is left empty rather than being regrouped.
        if (grouped_ && !text().isEmpty()) setText(groupedNumber(text()));
    }

private:
    bool grouped_;
};

}  // namespace

ConsoleSettings::ConsoleSettings(CTN_ServerModel& page)
    : QObject(&page), page_(page), baselineValues_(std::make_unique<EditorValues>()) {
    setObjectName("ConsoleSettings");
    // A control placed on the panel at page coordinates.
    auto onPanel = [](QWidget* w, QWidget*, const QRect& panelDesign, const char* name, QRect pageRect,
                      Qt::Edges edges) {
        w->setObjectName(name);
        w->setGeometry(pageRect.translated(-panelDesign.topLeft()));
        Anchors::lock(w, edges, panelDesign.size());
    };
    // The page's font is read each time a control is built, so every control starts from it.
    auto font = [&page] { return page.font(); };

    CNV_ServerConfigurationBackground = new Canvas(&page);
    CNV_ServerConfigurationBackground->setObjectName("CNV_ServerConfigurationBackground");
    CNV_ServerConfigurationBackground->setGeometry(kConfigPanel);
    CNV_ServerConfigurationBackground->setFocusPolicy(Qt::NoFocus);
    // Anchored left, right and bottom, so the panel widens with the page and keeps its distance
    // from the page's foot.
    Anchors::lock(CNV_ServerConfigurationBackground, Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge,
                  QSize(CTN_ServerModel::kDesignWidth, CTN_ServerModel::kDesignHeight));
    CNV_ServerConfigurationBackground->onPaint = [this](QPainter& g) { CNV_ServerConfigurationBackground_Paint(g); };
    QWidget* cfg = CNV_ServerConfigurationBackground;
    const Qt::Edges TR = Qt::TopEdge | Qt::RightEdge;
    auto sw = [&](const char* name, int x, int y, Qt::Edges edges) {
        auto* s = new SwitchBtn(cfg);
        onPanel(s, cfg, kConfigPanel, name, QRect(x, y, 32, 15), edges);
        // The PHP enable switch also re-lays the PHP controls, while every other switch only
        // rechecks the bar. The comparison runs when the signal fires, after SW_PhpEnable has been
        // assigned.
        connect(s, &SwitchBtn::change, this, [this, s] {
            if (s == SW_PhpEnable)
                SW_PhpEnable_change();
            else
                checkConfigurationChange();
        });
        return s;
    };
    auto label = [&](const char* name, QRect r, Qt::Edges edges, const QString& text) {
        auto* l = new QLabel(text, cfg);
        l->setFont(pixelFont(font(), 12));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setAttribute(Qt::WA_TranslucentBackground);
        setTextColor(l, c(GC::text_primary));
        onPanel(l, cfg, kConfigPanel, name, r, edges);
        return l;
    };
    auto styleField = [&](QLineEdit* f, const char* name, QRect r, Qt::Edges edges) {
        f->setFont(pixelFont(font(), 12));
        f->setFrame(false);
        f->setAlignment(Qt::AlignCenter);
        f->setMaxLength(32);
        f->setFocusPolicy(Qt::ClickFocus);
        f->setAttribute(Qt::WA_MacShowFocusRect, false);
        f->setStyleSheet(QStringLiteral("QLineEdit { color: #E0E0E0; background: #000000; border: none; }"));
        onPanel(f, cfg, kConfigPanel, name, r, edges);
        // Each edit, whether typed or picked, rechecks whether the APPLY bar shows.
        connect(f, &QLineEdit::textChanged, this, [this] { checkConfigurationChange(); });
    };
    auto numberField = [&](const char* name, QRect r, bool grouped) {
        auto* f = new NumberField(cfg, grouped);
        styleField(f, name, r, Anchors::kLeftTop);
        return f;
    };

    SW_setXML = sw("SW_setXML", 152, 410, Anchors::kLeftTop);
    Label3 = label("Label3", QRect(27, 406, 114, 20), Anchors::kLeftTop, QStringLiteral("Enable XML"));
    Label4 = label("Label4", QRect(36, 260, 98, 20), Anchors::kLeftTop, QStringLiteral("Cache size (MB)"));
    Label5 = label("Label5", QRect(36, 288, 98, 20), Anchors::kLeftTop, QStringLiteral("Maximum Files"));
    Label6 = label("Label6", QRect(228, 260, 134, 20), Anchors::kLeftTop, QStringLiteral("Max Pro Connections"));
    Label7 = label("Label7", QRect(246, 287, 116, 20), Anchors::kLeftTop, QStringLiteral("Max PSoS Sessions"));
    SW_setPassword = sw("SW_setPassword", 594, 264, TR);
    Label8 = label("Label8", QRect(447, 260, 136, 20), TR, QStringLiteral("Secured files only"));
    FLD_CacheSize = numberField("FLD_CacheSize", QRect(146, 264, 66, 18), true);
    FLD_MaxFiles = numberField("FLD_MaxFiles", QRect(146, 292, 66, 18), false);
    FLD_MaxPro = numberField("FLD_MaxPro", QRect(371, 264, 66, 18), false);
    FLD_MaxPSOS = numberField("FLD_MaxPSOS", QRect(371, 291, 66, 18), false);

    // APPLY CHANGES is a label, not a button. The event filter turns a press on it into a send and
    // hover into a colour and cursor change. It starts hidden until an edit appears.
    BTN_SendConfig = new QLabel(QStringLiteral("APPLY CHANGES"), cfg);
    BTN_SendConfig->setFont(pixelFont(font(), 12));
    BTN_SendConfig->setAlignment(Qt::AlignCenter);
    BTN_SendConfig->setAttribute(Qt::WA_TranslucentBackground);
    setTextColor(BTN_SendConfig, Labels::textOnGreenBar(false));
    onPanel(BTN_SendConfig, cfg, kConfigPanel, "BTN_SendConfig", QRect(29, 445, 608, 24),
            Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge);
    BTN_SendConfig->setVisible(false);
    BTN_SendConfig->installEventFilter(this);

    SW_setRestoration = sw("SW_setRestoration", 594, 293, TR);
    FLD_PhpEncoding = new QLineEdit(cfg);
    styleField(FLD_PhpEncoding, "FLD_PhpEncoding", QRect(307, 384, 115, 18), TR);
    // The encoding and language fields cannot be typed into. A click on either opens its list of
    // choices instead, through the event filter.
    FLD_PhpEncoding->setReadOnly(true);
    FLD_PhpEncoding->installEventFilter(this);
    FLD_PhpLanguage = new QLineEdit(cfg);
    styleField(FLD_PhpLanguage, "FLD_PhpLanguage", QRect(307, 410, 115, 18), TR);
    FLD_PhpLanguage->setReadOnly(true);
    FLD_PhpLanguage->installEventFilter(this);
    LBL_PhpEncoding = label("LBL_PhpEncoding", QRect(231, 380, 67, 20), TR, QStringLiteral("Encoding"));
    LBL_PhpValidation = label("LBL_PhpValidation", QRect(467, 381, 116, 20), TR, QStringLiteral("Data Pre Validation"));
    LBL_PhpLanguage = label("LBL_PhpLanguage", QRect(227, 406, 71, 20), TR, QStringLiteral("Language"));
    LBL_PhpFmPhp = label("LBL_PhpFmPhp", QRect(467, 407, 116, 20), TR, QStringLiteral("Use FileMaker PHP"));
    Label13 = label("Label13", QRect(59, 380, 82, 20), Anchors::kLeftTop, QStringLiteral("Enable PHP"));
    SW_PhpEnable = sw("SW_PhpEnable", 152, 383, Anchors::kLeftTop);
    SW_Php_PreValidation = sw("SW_Php_PreValidation", 594, 384, TR);
    SW_PhpFilemaker = sw("SW_PhpFilemaker", 594, 410, TR);
    LBL_StartupRestoration =
        label("LBL_StartupRestoration", QRect(450, 286, 133, 20), TR, QStringLiteral("Startup Restoration"));

    // The restart note is placed by hand for its smaller font and red colour. It shows and hides
    // with the restoration row in showGroups.
    LBL_StartupRestoration1 = new QLabel(QStringLiteral("Restart required"), CNV_ServerConfigurationBackground);
    LBL_StartupRestoration1->setObjectName("LBL_StartupRestoration1");
    LBL_StartupRestoration1->setFont(pixelFont(page.font(), 10));
    LBL_StartupRestoration1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LBL_StartupRestoration1->setAttribute(Qt::WA_TranslucentBackground);
    setTextColor(LBL_StartupRestoration1, c(GC::red));
    LBL_StartupRestoration1->setGeometry(QRect(461, 297, 122, 20).translated(-kConfigPanel.topLeft()));
    Anchors::lock(LBL_StartupRestoration1, Qt::TopEdge | Qt::RightEdge, kConfigPanel.size());
    // What a server may lack shows once an answer has carried it.
    showGroups();
}

ConsoleSettings::~ConsoleSettings() = default;

// A left press on the bar is consumed here, whatever BTN_SendConfig_MouseDown returns. Hover only
// recolours the bar and then falls through. A press on either picker field is consumed too,
// because both MouseDown handlers return true.
bool ConsoleSettings::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == BTN_SendConfig) {
        if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            BTN_SendConfig_MouseDown();
            return true;
        }
        if (type == QEvent::Enter) {
            setTextColor(BTN_SendConfig, Labels::textOnGreenBar(true));
            BTN_SendConfig->setCursor(Qt::PointingHandCursor);
        } else if (type == QEvent::Leave) {
            setTextColor(BTN_SendConfig, Labels::textOnGreenBar(false));
            BTN_SendConfig->setCursor(Qt::ArrowCursor);
        }
    }
    if ((watched == FLD_PhpEncoding || watched == FLD_PhpLanguage) && type == QEvent::MouseButtonPress)
        return watched == FLD_PhpEncoding ? FLD_PhpEncoding_MouseDown() : FLD_PhpLanguage_MouseDown();
    return QObject::eventFilter(watched, event);
}

// With loaded_ false the check finds no change, so the bar hides, and sendConfiguration refuses
// until the next loadEditor.
void ConsoleSettings::unload() {
    loaded_ = false;
    checkConfigurationChange();
}

void ConsoleSettings::forget() {
    // Back to how the page was made: empty fields, switches off, no change events on the way.
    loading_ = true;
    for (QLineEdit* field : {FLD_CacheSize, FLD_MaxFiles, FLD_MaxPro, FLD_MaxPSOS, FLD_PhpEncoding, FLD_PhpLanguage})
        field->clear();
    for (SwitchBtn* sw : {SW_setXML, SW_setPassword, SW_setRestoration, SW_PhpEnable, SW_PhpFilemaker, SW_Php_PreValidation})
        sw->setValue(false, false);
    loading_ = false;
    // Without given_, the next loadEditor treats no control as holding an edit and shows every
    // value from the server.
    given_.reset();
    restorationShown_ = xmlShown_ = phpShown_ = false;
    showGroups();
    unload();
}

void ConsoleSettings::hideRestoration() {
    restorationShown_ = false;
    showGroups();
}

// The PHP detail controls need both the PHP group carried and its enable switch on. The XML and
// restoration rows follow their group alone.
void ConsoleSettings::showGroups() {
    for (QWidget* w : std::initializer_list<QWidget*>{LBL_StartupRestoration, SW_setRestoration, LBL_StartupRestoration1})
        w->setVisible(restorationShown_);
    Label3->setVisible(xmlShown_);
    SW_setXML->setVisible(xmlShown_);
    Label13->setVisible(phpShown_);
    SW_PhpEnable->setVisible(phpShown_);
    const bool phpSettings = phpShown_ && SW_PhpEnable->value;
    for (QWidget* w : std::initializer_list<QWidget*>{SW_PhpFilemaker, SW_Php_PreValidation, LBL_PhpEncoding, LBL_PhpFmPhp,
                                                      LBL_PhpLanguage, LBL_PhpValidation, FLD_PhpEncoding, FLD_PhpLanguage})
        w->setVisible(phpSettings);
}

// Two dark strips carry the section titles, centred at 20 and 140. The bottom strip is green
// behind a visible APPLY bar and matches the panel otherwise, which is why
// checkConfigurationChange repaints after toggling the bar.
void ConsoleSettings::CNV_ServerConfigurationBackground_Paint(QPainter& g) {
    const int w = CNV_ServerConfigurationBackground->width();
    const int h = CNV_ServerConfigurationBackground->height();
    g.fillRect(QRect(0, 0, w, h), c(GC::background_mid));
    g.fillRect(QRect(0, 0, w, 30), c(GC::background_dark));
    g.fillRect(QRect(0, 120, w, 30), c(GC::background_dark));
    g.setFont(pixelFont(g.font(), 14));
    g.setPen(c(GC::text_primary));
    Extensions::DrawStringCenter(g, QStringLiteral("GENERAL CONFIGURATION"), 20);
    Extensions::DrawStringCenter(g, QStringLiteral("CUSTOM WEB PUBLISHING"), 140);
    g.fillRect(QRect(10, h - 35, w - 20, 25), c(BTN_SendConfig->isVisible() ? GC::green : GC::background_mid));
}

void ConsoleSettings::SW_PhpEnable_change() {
    showGroups();
    checkConfigurationChange();
}

// The menu deletes itself when it closes. Choosing an entry sets the field's text, and its
// textChanged signal reruns the bar check.
void ConsoleSettings::showPicker(QLineEdit* field, const QStringList& choices, const char* menuName) {
    auto* menu = new QMenu(&page_);
    menu->setObjectName(menuName);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString& choice : choices)
        connect(menu->addAction(choice), &QAction::triggered, this, [field, choice] { field->setText(choice); });
    // Not modal: the choice arrives through the action, so no event loop runs inside this handler.
    menu->popup(field->mapToGlobal(QPoint(0, 0)));
}

bool ConsoleSettings::FLD_PhpEncoding_MouseDown() {
    showPicker(FLD_PhpEncoding, kEncodings, "EncodingMenu");
    return true;
}

bool ConsoleSettings::FLD_PhpLanguage_MouseDown() {
    showPicker(FLD_PhpLanguage, kLanguages, "LanguageMenu");
    return true;
}

// The return value is not used, because the event filter consumes the press either way.
bool ConsoleSettings::BTN_SendConfig_MouseDown() {
    sendConfiguration();
    return false;
}

// The has* flags stay false here. Which settings count is decided by carried(), not by these
// flags.
EditorValues ConsoleSettings::held() const {
    EditorValues h;
    h.cacheSize = FLD_CacheSize->text();
    h.maxFiles = FLD_MaxFiles->text();
    h.maxPro = FLD_MaxPro->text();
    h.maxPSOS = FLD_MaxPSOS->text();
    h.restoration = SW_setRestoration->value;
    h.requireSecureDB = SW_setPassword->value;
    h.xml = SW_setXML->value;
    h.php = SW_PhpEnable->value;
    h.encoding = FLD_PhpEncoding->text();
    h.language = FLD_PhpLanguage->text();
    h.preValidation = SW_Php_PreValidation->value;
    h.fmPhp = SW_PhpFilemaker->value;
    return h;
}

void ConsoleSettings::loadEditor(const EditorValues& v) {
    // What the administrator changed and has not applied stays; every other control shows the server's value.
    const EditorValues h = held();
    const EditorValues* g = given_.get();
    // An edit is a control whose value differs from the one it was last given: limits compare by
    // number, texts without case and switches exactly. With no given_ yet, nothing counts as an
    // edit.
    auto keptNumber = [g](const QString& now, QString EditorValues::*m) { return g && fieldNumber(now) != fieldNumber(g->*m); };
    auto keptText = [g](const QString& now, QString EditorValues::*m) {
        return g && now.compare(g->*m, Qt::CaseInsensitive) != 0;
    };
    auto keptSwitch = [g](bool now, bool EditorValues::*m) { return g && now != g->*m; };
    auto number = [&](QLineEdit* field, QString EditorValues::*m) {
        // Example: given maxFiles "100" with the field showing "125", an answer of "110" leaves
        // "125" in place. If the field showed "100", it would change to "110".
        if (!keptNumber(field->text(), m)) static_cast<NumberField*>(field)->setValueText(v.*m);
    };
    auto text = [&](QLineEdit* field, QString EditorValues::*m) {
        if (!keptText(field->text(), m)) field->setText(v.*m);
    };
    auto toggle = [&](SwitchBtn* sw, bool EditorValues::*m) {
        // Switches compare through h, the snapshot taken before this load set any control.
        if (!keptSwitch(h.*m, m)) sw->setValue(v.*m, true);
    };

    // A setting the server does not have is neither shown nor compared nor sent.
    restorationShown_ = v.hasRestoration;
    xmlShown_ = v.hasXml;
    phpShown_ = v.hasPhp;
    // The controls raise their change handlers; the one check runs once the baselines are new.
    loading_ = true;
    number(FLD_CacheSize, &EditorValues::cacheSize);
    // Only groups this answer carries are written, and the controls of the other groups keep their
    // values.
    if (v.hasPhp) {
        text(FLD_PhpEncoding, &EditorValues::encoding);
        text(FLD_PhpLanguage, &EditorValues::language);
        toggle(SW_PhpEnable, &EditorValues::php);
        toggle(SW_PhpFilemaker, &EditorValues::fmPhp);
        toggle(SW_Php_PreValidation, &EditorValues::preValidation);
    }
    number(FLD_MaxFiles, &EditorValues::maxFiles);
    number(FLD_MaxPro, &EditorValues::maxPro);
    number(FLD_MaxPSOS, &EditorValues::maxPSOS);
    if (v.hasXml) toggle(SW_setXML, &EditorValues::xml);
    toggle(SW_setPassword, &EditorValues::requireSecureDB);
    if (v.hasRestoration) toggle(SW_setRestoration, &EditorValues::restoration);
    // Baselines are taken while loading_ still holds, so the single check at the end compares
    // against this answer.
    takeBaselines(v);
    // The controls of a group this answer lacks keep what they hold. What they were last given stays, so
    // an edit in them is still one at the next answer that carries the group; before any, they hold no edit.
    const EditorValues before = given_ ? *given_ : h;
    given_ = std::make_unique<EditorValues>(v);
    // Example: if an answer without XML follows one that gave xml true, the given value stays
    // true. A switch the administrator turned off is then still an edit when XML returns.
    if (!v.hasRestoration) given_->restoration = before.restoration;
    if (!v.hasXml) given_->xml = before.xml;
    if (!v.hasPhp) {
        given_->php = before.php;
        given_->encoding = before.encoding;
        given_->language = before.language;
        given_->preValidation = before.preValidation;
        given_->fmPhp = before.fmPhp;
    }
    loading_ = false;
    loaded_ = true;
    showGroups();
    checkConfigurationChange();
}

void ConsoleSettings::checkConfigurationChange() {
    // Every change signal raised while loading is dropped here, and loadEditor and forget run the
    // check once afterwards.
    if (loading_) return;
    // The rule that decides what a press sends decides the bar: it shows while an edit differs from the
    // server's values, the server has not yet confirmed it, or a press would send it.
    bool changed = false;
    if (loaded_) {
        const EditorValues now = held();
        // Example: the maxFiles baseline is 100, a pending press sends 125 and the field shows
        // 125. The field differs from the baseline, so the bar stays until the server confirms. If
        // the field is set back to 100, it now differs from the expected 125, so the bar shows for
        // a press that would send 100.
        changed = !changedGroups(now, baseline(), carried()).isEmpty() ||
                  !changedGroups(now, expected(), carried()).isEmpty();
    }
    BTN_SendConfig->setVisible(changed);
    CNV_ServerConfigurationBackground->update();
}

// The order is restoration, PHP, XML, as SettingsCarried declares its members.
SettingsCarried ConsoleSettings::carried() const { return {restorationShown_, phpShown_, xmlShown_}; }

// Pending presses apply in the page's order, so a later press's value for a member overrides an
// earlier one.
EditorValues ConsoleSettings::expected() const {
    EditorValues values = baseline();
    for (const SettingsPress& pending : page_.pendingSettings())
        for (const SettingsGroup& group : pending.groups) applyGroup(values, group);
    return values;
}

void ConsoleSettings::sendConfiguration() {
    // Without a loaded answer there are no server values to compare against, so nothing goes out.
    if (!loaded_) {
        page_.showMessage("ConfigurationUnreadMessage",
                          QStringLiteral("The changes were not sent: the server's settings could not be read."));
        return;
    }
    // What goes out is taken now, and only what the administrator changed: what is typed afterwards is
    // an edit for a later press, and a setting changed elsewhere meanwhile stays as it is. What the
    // presses still under way or waiting send counts as sent already.
    const EditorValues now = held();
    const bool pending = !page_.pendingSettings().isEmpty();
    SettingsPress press;
    // Compared with expected(), so a member already on its way in a pending press goes out again
    // only if it has changed since.
    press.groups = changedGroups(now, expected(), carried());
    // Nothing beyond what is on its way: the same press again.
    if (pending && press.groups.isEmpty()) return;
    const auto general = std::find_if(press.groups.begin(), press.groups.end(),
                                      [](const SettingsGroup& g) { return g.operation == QLatin1String("general"); });
    const bool generalDue = general != press.groups.end();
    // A restart is asked only when the restoration member itself goes out and the server's version
    // is above 17. wantedRestoration is the switch's value at the press, whether or not it
    // changed.
    press.restartAsked = generalDue && general->members.contains("startupRestorationEnabled") && serverVersion() > 17;
    press.wantedRestoration = now.restoration;
    if (generalDue) {
        // A cleared or zero limit would reach the server as 0: refuse it here, before anything goes out.
        const bool cleared = now.cacheSize.trimmed().isEmpty() || now.maxFiles.trimmed().isEmpty() ||
                             now.maxPro.trimmed().isEmpty() || now.maxPSOS.trimmed().isEmpty();
        // All four fields are checked whenever the general group goes out, even if only one of
        // them changed. Max PSoS Sessions may be 0 but not empty.
        if (cleared || fieldNumber(now.cacheSize) <= 0 || fieldNumber(now.maxFiles) <= 0 || fieldNumber(now.maxPro) <= 0) {
            page_.showMessage("LimitsMessage",
                        QStringLiteral("Cache size, Maximum Files and Max Pro Connections need a number above 0, "
                                       "and Max PSoS Sessions needs a number."));
            return;
        }
    }
    // The press goes to the page whole, and nothing read from the controls afterwards changes it.
    page_.press(press);
}

EditorValues ConsoleSettings::baseline() const {
    // The stored baseline keeps no has* flags of its own; they come from which groups show now.
    EditorValues b = *baselineValues_;
    b.hasRestoration = restorationShown_;
    b.hasXml = xmlShown_;
    b.hasPhp = phpShown_;
    return b;
}

void ConsoleSettings::takeBaselines(const EditorValues& v) {
    // The limits as the server wrote them, so that they compare with the fields by the same conversion.
    baselineValues_->cacheSize = v.cacheSize;
    baselineValues_->maxFiles = v.maxFiles;
    baselineValues_->maxPro = v.maxPro;
    baselineValues_->maxPSOS = v.maxPSOS;
    baselineValues_->requireSecureDB = v.requireSecureDB;
    // Groups absent from the answer keep their previous baseline, just as their controls keep
    // their values.
    if (v.hasXml) baselineValues_->xml = v.xml;
    if (v.hasPhp) {
        baselineValues_->preValidation = v.preValidation;
        baselineValues_->encoding = v.encoding;
        baselineValues_->fmPhp = v.fmPhp;
        baselineValues_->php = v.php;
        baselineValues_->language = v.language;
    }
    if (v.hasRestoration) baselineValues_->restoration = v.restoration;
    // The original* members mirror the baseline, with the limits converted by the same fieldNumber
    // the comparisons use.
    originalCacheSize = fieldNumber(baselineValues_->cacheSize);
    originalMaxFiles = fieldNumber(baselineValues_->maxFiles);
    originalMaxPro = fieldNumber(baselineValues_->maxPro);
    originalMaxPSOS = fieldNumber(baselineValues_->maxPSOS);
    originalPassword = baselineValues_->requireSecureDB;
    originalXML = baselineValues_->xml;
    originalDataPreValidation = baselineValues_->preValidation;
    originalEncodage = baselineValues_->encoding;
    originalFilemakerPhp = baselineValues_->fmPhp;
    originalPhp = baselineValues_->php;
    originalLanguage = baselineValues_->language;
    originalRestoration = baselineValues_->restoration;
}

void ConsoleSettings::confirmed(const SettingsGroup& group) {
    // The server's word on the change: its values are what the controls were given (the reload after it
    // then shows what the server made of them) and, until that reload, the server's values.
    if (given_) applyGroup(*given_, group);
    // The baseline takes the confirmed values so the bar hides for them. applyGroup writes only
    // the members the group carried.
    EditorValues b = baseline();
    applyGroup(b, group);
    takeBaselines(b);
    checkConfigurationChange();
}
