/*
 * Builds the About window and keeps at most one of it alive. instance() creates it on demand and
 * stores it in g_about. The constructor sets the window's flags and its fixed size, creates the
 * labels and the two Canvas drawings, and then Event_Open paints the background and writes the
 * version. WA_DeleteOnClose destroys the window when it closes, and the destructor clears g_about,
 * so the next instance() builds a fresh window. Both links go through the replaceable openUrl: the
 * website label's mouse events are caught by this window's event filter, and the help canvas
 * reports through its callbacks.
 */
#include "app/WIN_About.h"

#include "app/App.h"
#include "ui/Canvas.h"
#include "ui/GlobalColor.h"
#include "ui/Images.h"
#include "ui/Trad.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace {
// Set by instance() and cleared only by the destructor of the window it points to.
WIN_About* g_about = nullptr;

// Creates a centred, single-line label that ignores text selection and clicks, with a pixel-sized
// plain font. When opaque is set, it fills its rectangle with background_mid behind the text.
QLabel* makeLabel(QWidget* parent, const char* name, QRect geometry, const QString& text, int points,
                  const QColor& color, bool opaque) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setWordWrap(false);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // Design sizes count one point as one pixel, as the layout's pixel geometry does.
    QFont font = label->font();
    font.setPixelSize(points);
    font.setBold(false);
    font.setItalic(false);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Window, GlobalColor::color(GlobalColor::background_mid));
    label->setPalette(p);
    label->setAutoFillBackground(opaque);
    return label;
}
}  // namespace

// By default the link goes to the desktop's handler, and whether that succeeds is ignored.
std::function<void(const QUrl&)> WIN_About::openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };

WIN_About* WIN_About::instance() {
    if (!g_about) g_about = new WIN_About();
    return g_about;
}

WIN_About* WIN_About::existing() { return g_about; }

// Event_Open comes last because it writes into LBL_Version, which CreateControls creates.
WIN_About::WIN_About() : QWidget(nullptr, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    Event_Open();
}

WIN_About::~WIN_About() {
    // Only the registered window clears the pointer, so a stray instance cannot drop the live one.
    if (g_about == this) g_about = nullptr;
}

void WIN_About::Layout() {
    setObjectName("WIN_About");
    setWindowTitle(Trad::about(QString()));
    // Close and minimise only; a fixed size.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    // The labels and canvases are placed at fixed pixel rectangles, so the window does not resize.
    setFixedSize(452, 328);
}

void WIN_About::CreateControls() { _CreateControls0(); }

void WIN_About::_CreateControls0() {
    const QColor grey(0xAF, 0xAF, 0xAF);
    const QColor orange(0xE6, 0x7E, 0x22);
    LBL_AppName = makeLabel(this, "LBL_AppName", QRect(97, 126, 258, 48), QStringLiteral("Quorvel Console"), 30, grey,
                            false);
    LBL_Version = makeLabel(this, "LBL_Version", QRect(97, 163, 258, 20), QString(), 14, orange, false);

    CNV_Logo = new Canvas(this);
    CNV_Logo->setObjectName("CNV_Logo");
    CNV_Logo->setGeometry(185, 38, 80, 80);
    CNV_Logo->onPaint = [this](QPainter& g) { CNV_Logo_Paint(g); };

    LBL_Copyright = makeLabel(this, "LBL_Copyright", QRect(42, 258, 371, 50), QString::fromUtf8(App::LongVersion), 12,
                              grey, true);

    LBL_Website = makeLabel(this, "LBL_Website", QRect(138, 244, 176, 20), QString::fromUtf8(App::WebsiteText), 12,
                            orange, true);
    QFont underlined = LBL_Website->font();
    underlined.setUnderline(true);
    LBL_Website->setFont(underlined);
    // QLabel has no click signal, so this window watches the label's events and turns presses and
    // hovering into the handlers below.
    LBL_Website->installEventFilter(this);

    CNV_Help = new Canvas(this);
    CNV_Help->setObjectName("CNV_Help");
    CNV_Help->setGeometry(417, 4, 30, 30);
    CNV_Help->onPaint = [this](QPainter& g) { CNV_Help_Paint(g); };
    CNV_Help->onMouseDown = [this](int, int) { return CNV_Help_MouseDown(); };
    CNV_Help->onMouseEnter = [this] { CNV_Help_MouseEnter(); };
    CNV_Help->onMouseExit = [this] { CNV_Help_MouseExit(); };
}

bool WIN_About::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LBL_Website) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // A press with any button is consumed here, but only the left button opens the site.
            // Enter and leave change the cursor and still pass on.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) LBL_Website_MouseDown();
            return true;
        case QEvent::Enter: LBL_Website_MouseEnter(); break;
        case QEvent::Leave: LBL_Website_MouseExit(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WIN_About::Event_Open() {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, GlobalColor::color(GlobalColor::background_mid));
    setPalette(p);
    // Major, minor and bug versions of 3, 1 and 0 read "Version 3.1.0".
    LBL_Version->setText(QStringLiteral("Version %1.%2.%3").arg(App::MajorVersion).arg(App::MinorVersion).arg(App::BugVersion));
}

void WIN_About::CNV_Logo_Paint(QPainter& g) {
    g.setRenderHint(QPainter::SmoothPixmapTransform);
    // The logo image is scaled to the canvas's current size, which is 80 by 80.
    g.drawPixmap(QRect(0, 0, CNV_Logo->width(), CNV_Logo->height()), Images::IMG_logo());
}

void WIN_About::CNV_Help_Paint(QPainter& g) {
    g.setRenderHint(QPainter::SmoothPixmapTransform);
    g.drawPixmap(QRect(0, 0, CNV_Help->width(), CNV_Help->height()), Images::IMG_help());
}

bool WIN_About::LBL_Website_MouseDown() {
    // The cursor goes back to the arrow before the link opens. The label ignores the returned
    // false, because the filter always consumes the press.
    LBL_Website->setCursor(Qt::ArrowCursor);
    openUrl(QUrl(QString::fromUtf8(App::WebsiteURL)));
    return false;
}

void WIN_About::LBL_Website_MouseEnter() { LBL_Website->setCursor(Qt::PointingHandCursor); }
void WIN_About::LBL_Website_MouseExit() { LBL_Website->setCursor(Qt::ArrowCursor); }

bool WIN_About::CNV_Help_MouseDown() {
    // Like the website link, this resets the cursor and opens the help address. The false result
    // goes back to the canvas's onMouseDown.
    CNV_Help->setCursor(Qt::ArrowCursor);
    openUrl(QUrl(QString::fromUtf8(App::HelpURL)));
    return false;
}

void WIN_About::CNV_Help_MouseEnter() { CNV_Help->setCursor(Qt::PointingHandCursor); }
void WIN_About::CNV_Help_MouseExit() { CNV_Help->setCursor(Qt::ArrowCursor); }
