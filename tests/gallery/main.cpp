// The user-interface kit's gallery: every control in its states on the console's dark background.
// ui-gallery [--screenshot FILE]   (with --screenshot: saves a PNG of the window once it has drawn, and exits)
#include <QApplication>
#include <QCommandLineParser>
#include <QEnterEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <limits>

#include "PictureTable.h"
#include "ui/Extensions.h"
#include "ui/GT_Btn_Menu.h"
#include "ui/GT_Btn_Simple.h"
#include "ui/GT_InputField.h"
#include "ui/GlobalColor.h"
#include "ui/Images.h"
#include "ui/Loader.h"
#include "ui/SwitchBtn.h"
#include "ui/Trad.h"

namespace {

using GlobalColor::color;

using testenv::kPictures;
using Picture = testenv::PictureAccessor;

// Width of the dark strip down the left edge: the sidebar buttons are exactly this wide and every
// panel starts 20 px to its right, so 73 + 20 + 1067 leaves a 20 px margin before kWidth.
constexpr int kSidebar = 73;
constexpr int kWidth = 1180;
constexpr int kHeight = 800;

// Panels of the board, in content coordinates.
const QRect kPalettePanel(kSidebar + 20, 20, 1067, 118);
// The panels form two columns below the full-width palette and picture rows: a left one 700 wide
// and a right one at +734 (a 14 px gap) 353 wide, ending at 20 + 1067 like the full-width rows,
// with the last row's bottom at 588 + 192 = 780, 20 px above kHeight.
const QRect kPicturesPanel(kSidebar + 20, 152, 1067, 118);
const QRect kGaugePanel(kSidebar + 20, 284, 700, 126);
const QRect kTitlePanel(kSidebar + 734, 284, 353, 126);
const QRect kButtonPanel(kSidebar + 20, 424, 700, 150);
const QRect kSwitchPanel(kSidebar + 734, 424, 353, 150);
const QRect kFieldPanel(kSidebar + 20, 588, 700, 192);
const QRect kLoaderPanel(kSidebar + 734, 588, 353, 192);

// Read in step with kGaugeNames by index, and the gauge loop runs over exactly eight entries, so
// both arrays must keep eight values in the same order.
const double kGaugeValues[] = {std::numeric_limits<double>::quiet_NaN(), 0.08, 0.19, 0.2, 0.45, 0.6, 0.87, 1.0};
const char* const kGaugeNames[] = {"NaN", "0.08", "0.19", "0.2", "0.45", "0.6", "0.87", "1.0"};

// The panel title at 14 px in and a baseline 22 px down; the bold, spaced font stays set on the
// painter afterwards.
void heading(QPainter& g, const QRect& panel, const QString& text) {
    QFont f = g.font();
    f.setPixelSize(11);
    f.setBold(true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    g.setFont(f);
    g.setPen(color(GlobalColor::text_secondary));
    g.drawText(QPointF(panel.left() + 14, panel.top() + 22), text);
}

// Resets the bold and letter spacing that heading leaves on the painter, then wraps the text
// inside the box from its top edge.
void caption(QPainter& g, const QRectF& box, const QString& text, int px = 9,
             Qt::Alignment align = Qt::AlignHCenter) {
    QFont f = g.font();
    f.setPixelSize(px);
    f.setBold(false);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    g.setFont(f);
    g.setPen(color(GlobalColor::text_secondary));
    g.drawText(box, int(align | Qt::AlignTop | Qt::TextWordWrap), text);
}

// Paints only the fixed backdrop, panels, headings and captions; the live controls are child
// widgets that main places over these panel rectangles.
class Board : public QWidget {
public:
    Board() {
        setWindowTitle(QStringLiteral("Quorvel Console - interface kit"));
        setFixedSize(kWidth, kHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter g(this);
        g.setRenderHint(QPainter::Antialiasing);
        g.fillRect(rect(), color(GlobalColor::background_light));
        g.fillRect(QRect(0, 0, kSidebar, height()), color(GlobalColor::background_dark));
        g.setPen(QPen(color(GlobalColor::line_separation), 1));
        // The half-pixel y puts a one-pixel antialiased line on a single pixel row instead of
        // blurring it over two.
        g.drawLine(QPointF(12, 54.5), QPointF(kSidebar - 12, 54.5));
        g.drawLine(QPointF(12, 178.5), QPointF(kSidebar - 12, 178.5));
        for (const QRect& r : {kPalettePanel, kPicturesPanel, kGaugePanel, kTitlePanel, kButtonPanel, kSwitchPanel,
                               kFieldPanel, kLoaderPanel}) {
            g.setPen(Qt::NoPen);
            g.setBrush(color(GlobalColor::background_mid));
            g.drawRoundedRect(QRectF(r), 6, 6);
        }

        heading(g, kPalettePanel, QStringLiteral("PALETTE"));
        const QStringList names = GlobalColor::names();
        // Swatches stand 50 px apart from 14 px in, so the 1067 px panel holds 21; a twenty-second
        // swatch would start at 1064 and spill past the panel's edge.
        for (int i = 0; i < names.size(); ++i) {
            const QRectF swatch(kPalettePanel.left() + 14 + i * 50, kPalettePanel.top() + 38, 40, 40);
            // line_separation is mostly transparent: show it over both backgrounds.
            g.setPen(QPen(color(GlobalColor::background_dark), 1));
            g.setBrush(color(GlobalColor::background_dark));
            g.drawRoundedRect(swatch, 4, 4);
            g.setPen(Qt::NoPen);
            g.setBrush(GlobalColor::color(names[i]));
            g.drawRoundedRect(swatch.adjusted(1, 1, -1, -1), 3.5, 3.5);
            QString label = names[i];
            // Shortens labels to fit the 48 px caption box, e.g. "background_light" becomes
            // "bg_light" and then "bg light"; the zero-width space gives word wrap a place to
            // break "midnightblue".
            label.replace(QStringLiteral("background_"), QStringLiteral("bg_"));
            label.replace(QStringLiteral("_"), QStringLiteral(" "));
            label.replace(QStringLiteral("midnightblue"), QStringLiteral("midnight\u200bblue"));
            caption(g, QRectF(swatch.left() - 4, swatch.bottom() + 4, 48, 26), label, 8);
        }

        heading(g, kPicturesPanel, QStringLiteral("PICTURES"));
        int i = 0;
        // Cells stand 55.5 px apart; each icon is scaled into a 32 px square centred in its 50 px
        // cell.
        for (const Picture& p : kPictures) {
            const QRectF cell(kPicturesPanel.left() + 14 + i * 55.5, kPicturesPanel.top() + 36, 50, 50);
            const QPixmap pix = p.fn();
            Images::drawScaled(g, pix, QRectF(cell.center().x() - 16, cell.top() + 2, 32, 32).toRect());
            // Drops the first four characters of the picture's name; anything still longer than 12
            // characters keeps 11 and gets an ellipsis, so the label is at most 12.
            QString label = QString::fromLatin1(p.name).mid(4);
            if (label.size() > 12) label = label.left(11) + QStringLiteral("\u2026");
            caption(g, QRectF(cell.left() - 3, cell.top() + 40, 56, 14), label, 8);
            ++i;
        }

        heading(g, kGaugePanel, QStringLiteral("GAUGES"));
        QFont base = font();
        // Each gauge starts again from the widget's font, since the caption drawn after the
        // previous gauge changed the painter's font.
        for (int k = 0; k < 8; ++k) {
            g.setFont(base);
            // Gauge k is 60 px wide at 24 + 84k, centred at 54 + 84k, the same centre as its 80 px
            // caption box at 14 + 84k.
            Extensions::DrawPourcentage(g, kGaugeValues[k], color(GlobalColor::orange_over),
                                        kGaugePanel.left() + 24 + k * 84, kGaugePanel.top() + 36, 60);
            caption(g, QRectF(kGaugePanel.left() + 14 + k * 84, kGaugePanel.top() + 102, 80, 14),
                    QString::fromLatin1(kGaugeNames[k]));
        }

        heading(g, kTitlePanel, QStringLiteral("TITLES"));
        {
            QFont f = base;
            f.setPixelSize(13);
            f.setBold(true);
            g.setFont(f);
            // Translated into panel coordinates and clipped to the panel, so the bands and images
            // below cannot paint outside it; restore undoes both.
            g.save();
            g.translate(kTitlePanel.left(), kTitlePanel.top());
            g.setClipRect(QRect(0, 0, kTitlePanel.width(), kTitlePanel.height()));
            g.fillRect(QRect(0, 36, kTitlePanel.width(), 30), color(GlobalColor::background_dark));
            // DrawStringWithCounter centres across the painted surface; paint it into a band image.
            QImage band(QSize(kTitlePanel.width(), 30) * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
            band.setDevicePixelRatio(devicePixelRatioF());
            band.fill(Qt::transparent);
            {
                // The inner scope ends this painter before the image is drawn; an image still
                // being painted on must not be used as a source.
                QPainter b(&band);
                b.setRenderHint(QPainter::TextAntialiasing);
                b.setFont(f);
                Extensions::DrawStringWithCounter(b, QStringLiteral("LOGS"), QStringLiteral("12480"), 10, 20, 0,
                                                  color(GlobalColor::text_primary), color(GlobalColor::blue), 10);
            }
            g.drawImage(QPoint(0, 36), band);
            // The same band is cleared and reused for the second title, which is drawn over its
            // own dark band 40 px lower.
            band.fill(Qt::transparent);
            {
                QPainter b(&band);
                b.setFont(f);
                Extensions::DrawStringWithCounter(b, QStringLiteral("DATABASES"), QStringLiteral("7"), 10, 20, 1,
                                                  color(GlobalColor::text_primary), color(GlobalColor::blue), 14);
            }
            g.fillRect(QRect(0, 76, kTitlePanel.width(), 30), color(GlobalColor::background_dark));
            g.drawImage(QPoint(0, 76), band);
            g.restore();
        }

        heading(g, kButtonPanel, QStringLiteral("ICON BUTTONS"));
        heading(g, kSwitchPanel, QStringLiteral("SWITCHES"));
        heading(g, kFieldPanel, QStringLiteral("INPUT FIELDS"));
        heading(g, kLoaderPanel, QStringLiteral("BUSY INDICATOR"));
        caption(g, QRectF(kButtonPanel.left() + 14, kButtonPanel.top() + 122, 670, 14),
                QStringLiteral("50\u00d750 \u00b7 64\u00d750 \u00b7 81\u00d750 with captions; 30\u00d730 and 20\u00d720 "
                               "without; second RESUME under the pointer"),
                9, Qt::AlignLeft);
        // In the same order as the three switches created in main, one caption per 32 px row.
        const char* const switchLabels[] = {"off", "on", "on, set without change"};
        for (int k = 0; k < 3; ++k)
            caption(g, QRectF(kSwitchPanel.left() + 78, kSwitchPanel.top() + 42 + k * 32, 240, 14),
                    QString::fromLatin1(switchLabels[k]), 10, Qt::AlignLeft);
        // The caption boxes are 120 px wide and centred under the loaders: at 80 px in under the
        // one at 36 + 87/2, and at 240 px in under the one at 200 + 80/2.
        caption(g, QRectF(kLoaderPanel.left() + 20, kLoaderPanel.top() + 150, 120, 14), QStringLiteral("picture"));
        caption(g, QRectF(kLoaderPanel.left() + 180, kLoaderPanel.top() + 150, 120, 14), QStringLiteral("spinner"));
    }
};

// Sends the widget a synthetic enter event at its local point (5, 5), so it draws its hover state
// without a real pointer over it.
void hover(QWidget* w) {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))));
    QApplication::sendEvent(w, &e);
}

}  // namespace

int main(int argc, char** argv) {
    // Keeps any value already in the environment and sets 1 only when it is empty; it has to be in
    // place before the application and its web views start.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", qgetenv("QTWEBENGINE_DISABLE_SANDBOX").isEmpty() ? "1" : qgetenv("QTWEBENGINE_DISABLE_SANDBOX"));
    // Qt WebEngine needs shared OpenGL contexts, and the attribute only counts when set before the
    // QApplication is built.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption shot(QStringLiteral("screenshot"), QStringLiteral("Save a PNG of the gallery and exit."),
                            QStringLiteral("FILE"));
    parser.addOption(shot);
    // Ends the process on --help or an unknown option.
    parser.process(app);
    GlobalColor::setColor(true);

    Board board;

    // Sidebar: six buttons, LOGOUT selected as when the window opens, LOG under the pointer.
    struct Side {
        const char* name;
        QString title;
        QPixmap icon;
        int top;
    };
    // LOGOUT's top of kHeight - 50 puts its 50 px button flush with the window's bottom edge.
    const Side side[] = {
        {"BTN_Stats", QStringLiteral("STATS"), Images::IMG_Chart(), 0},
        {"BTN_Log", QStringLiteral("LOG"), Images::IMG_Log(), 68},
        {"BTN_Analyse", Trad::analyse(), Images::IMG_search_filled(), 124},
        {"BTN_Admin", QStringLiteral("CONSOLE"), Images::IMG_DatabaseCtrl(), 192},
        {"BTN_Console", QStringLiteral("FAC"), Images::IMG_FMFolder(), 248},
        {"BTN_Logout", QStringLiteral("LOGOUT"), Images::IMG_Logout(), kHeight - 50},
    };
    // The sidebar button sent an enter event once the event loop runs.
    GT_Btn_Menu* hovered = nullptr;
    // Buttons are matched by their titles, so any entry titled STATS is activated and the last one
    // titled LOG is the one hovered.
    for (const Side& s : side) {
        auto* b = new GT_Btn_Menu(&board);
        b->setObjectName(QString::fromLatin1(s.name));
        b->setGeometry(0, s.top, kSidebar, 50);
        b->setBtn(s.title, s.icon, 0, 0, color(GlobalColor::orange_over));
        b->onAction = [] { return true; };
        if (s.title == QStringLiteral("STATS")) b->setActive();
        if (s.title == QStringLiteral("LOG")) hovered = b;
    }

    // Icon buttons.
    struct Simple {
        QString title;
        QPixmap icon;
        QSize size;
        GlobalColor::Color tint, over;
        bool hover;
    };
    // The two RESUME entries differ only in their hover flag, so the gallery shows the resting and
    // hovered looks side by side.
    const Simple simple[] = {
        {QStringLiteral("OPEN"), Images::IMG_Open(), {50, 50}, GlobalColor::green, GlobalColor::green_over, false},
        {QStringLiteral("CLOSE"), Images::IMG_Close(), {50, 50}, GlobalColor::red, GlobalColor::red_over, false},
        {QStringLiteral("PAUSE"), Images::IMG_Pause(), {50, 50}, GlobalColor::jaune, GlobalColor::jaune_over, false},
        {QStringLiteral("RESUME"), Images::IMG_Resume(), {50, 50}, GlobalColor::blue, GlobalColor::blue_over, false},
        {QStringLiteral("RESUME"), Images::IMG_Resume(), {50, 50}, GlobalColor::blue, GlobalColor::blue_over, true},
        {QStringLiteral("VERIFY"), Images::IMG_Verify(), {64, 50}, GlobalColor::violet, GlobalColor::violet_over, false},
        {QStringLiteral("RESTART SERVER"), Images::IMG_Refresh(), {81, 50}, GlobalColor::jaune, GlobalColor::jaune_over,
         false},
        {QStringLiteral("START/STOP"), Images::IMG_OnOff(), {81, 50}, GlobalColor::red, GlobalColor::red_over, false},
        {QString(), Images::IMG_Refresh(), {30, 30}, GlobalColor::text_secondary, GlobalColor::text_primary, false},
        {QString(), Images::IMG_Resume(), {20, 20}, GlobalColor::green, GlobalColor::green_over, false},
        {QString(), Images::IMG_Close(), {20, 20}, GlobalColor::red, GlobalColor::red_over, false},
    };
    std::vector<GT_Btn_Simple*> toHover;
    int x = kButtonPanel.left() + 14;
    // Buttons run left to right 10 px apart, each centred vertically in a 50 px row: a 30 px one
    // sits 10 px lower and a 20 px one 15 px lower; the eleven end 660 px into the 700 px panel.
    for (const Simple& s : simple) {
        auto* b = new GT_Btn_Simple(&board);
        const int top = kButtonPanel.top() + 40 + (50 - s.size.height()) / 2;
        b->setGeometry(x, top, s.size.width(), s.size.height());
        b->gt_title = s.title;
        b->gt_icon = s.icon;
        b->setColor(color(s.tint), color(s.over));
        b->onAction = [] { return true; };
        // Collected rather than hovered here, because the enter events are only sent once the
        // window is shown.
        if (s.hover) toHover.push_back(b);
        x += s.size.width() + 10;
    }

    // Switches: off, on by a click's end state, on set quietly.
    for (int k = 0; k < 3; ++k) {
        auto* sw = new SwitchBtn(&board);
        sw->setGeometry(kSwitchPanel.left() + 30, kSwitchPanel.top() + 41 + k * 32, 32, 15);
        if (k > 0) sw->setValue(true, k == 1);
    }

    // Input fields: resting, focused and masked, holding text, right aligned choose-only.
    auto* user = new GT_InputField(&board);
    user->setGeometry(kFieldPanel.left() + 20, kFieldPanel.top() + 40, 241, 40);
    user->BackText = Trad::user();
    auto* password = new GT_InputField(&board);
    password->setGeometry(kFieldPanel.left() + 20, kFieldPanel.top() + 110, 241, 40);
    password->BackText = Trad::password();
    password->isPassword = true;
    auto* filled = new GT_InputField(&board);
    filled->setGeometry(kFieldPanel.left() + 320, kFieldPanel.top() + 40, 241, 40);
    filled->BackText = Trad::user();
    filled->setText(QStringLiteral("admin"));
    auto* popup = new GT_InputField(&board);
    popup->setGeometry(kFieldPanel.left() + 320, kFieldPanel.top() + 110, 241, 40);
    popup->BackText = Trad::statsinterval();
    popup->AlignLeft = false;
    popup->isPopup = true;
    popup->popupElement = {QStringLiteral("15"), QStringLiteral("30"), QStringLiteral("60")};

    // Busy indicators.
    auto* picture = new Loader(&board);
    picture->quorvel = true;
    picture->setGeometry(kLoaderPanel.left() + 36, kLoaderPanel.top() + 50, 87, 87);
    auto* spinner = new Loader(&board);
    spinner->setGeometry(kLoaderPanel.left() + 200, kLoaderPanel.top() + 54, 80, 80);

    // Focus and text are set at once, then again from a zero-delay timer, which runs only after
    // the event loop has started with the window already shown.
    board.show();
    board.activateWindow();
    password->Field()->setFocus();
    password->setText(QStringLiteral("s3cret"));
    // Captures board by reference; it lives until main returns, after the event loop has ended.
    QTimer::singleShot(0, &board, [=, &board] {
        board.activateWindow();
        password->Field()->setFocus();
        hover(hovered);
        for (auto* b : toHover) hover(b);
    });

    // Without --screenshot the gallery runs until its window is closed.
    if (!parser.isSet(shot)) return app.exec();

    // Wait for both pages, then for a frame of their animation.
    const QString file = parser.value(shot);
    // Shared by both load handlers and counting the two loaders still loading; the second load to
    // finish brings it to zero.
    auto pending = std::make_shared<int>(2);
    auto save = [&board, file] {
        QPixmap pix;
        // A grab from the screen takes the window as composited, web views included; an empty grab
        // or one of the wrong size, e.g. not 2360×1600 for the 1180×800 window at ratio 2, falls
        // back to rendering the widget itself.
        if (QScreen* screen = board.screen()) pix = screen->grabWindow(board.winId());
        if (pix.isNull() || pix.size() != board.size() * board.devicePixelRatioF()) pix = board.grab();
        const bool ok = pix.save(file, "PNG");
        // Exit status 0 when the PNG was written and 1 when saving failed.
        QCoreApplication::exit(ok ? 0 : 1);
    };
    for (Loader* l : {picture, spinner})
        QObject::connect(l, &QWebEngineView::loadFinished, &board, [pending, save](bool) {
            // Waits 1200 ms after the last load so the loaders have drawn a frame of their
            // animation before the picture is taken.
            if (--*pending == 0) QTimer::singleShot(1200, save);
        });
    QTimer::singleShot(60000, save);  // never hang without a picture
    return app.exec();
}
