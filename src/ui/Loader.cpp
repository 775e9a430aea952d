#include "ui/Loader.h"

#include <QFile>
#include <QHideEvent>
#include <QQuickWidget>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include "ui/Extensions.h"
#include "ui/GlobalColor.h"

Loader::Loader(QWidget* parent) : QWebEngineView(parent) {
    setContextMenuPolicy(Qt::NoContextMenu);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // The owner sets `quorvel` right after creating the indicator; it opens once that is done.
    QTimer::singleShot(0, this, [this] {
        if (!opened_) Event_Open();
    });
}

Loader::~Loader() = default;

void Loader::Event_Open() {
    opened_ = true;
    // No background of its own: the page draws none either, so what lies behind shows through.
    page()->setBackgroundColor(Qt::transparent);
    PrivatePage::confine(page());
    page()->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    ShowChart();
}

// The view draws through a Qt Quick scene of its own, and the engine waits for that scene to take each frame
// before it lets its compositor rest. A hidden scene takes none, so a frame of the animation still on its way
// when the indicator hid kept the compositor ticking 60 times a second on every page until the indicator
// showed again. While hidden, a frame that comes (it starts the scene's render timer) is taken off screen.
void Loader::hideEvent(QHideEvent* event) {
    QWebEngineView::hideEvent(event);
    if (auto* scene = findChild<QQuickWidget*>()) scene->installEventFilter(this);
}

bool Loader::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Timer && !isVisible())
        if (auto* scene = qobject_cast<QQuickWidget*>(watched)) scene->grabFramebuffer();
    return QWebEngineView::eventFilter(watched, event);
}

QString Loader::pictureDataUri() {
    static const QString uri = [] {
        QFile f(QStringLiteral(":/pages/loader.svg"));
        QByteArray bytes;
        if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
        // Letters, digits and "-._~" stay; every other byte becomes %XX.
        return QStringLiteral("data:image/svg+xml,") + QString::fromLatin1(bytes.toPercentEncoding());
    }();
    return uri;
}

QString Loader::pageText(bool quorvel) {
    QString text;
    if (quorvel) {
        text += QStringLiteral(
            "<!doctype html><html><head><meta charset=\"utf-8\"></head><body style=\"padding: 0px;height: "
            "100%;width: 100%;overflow: hidden");
        text += QStringLiteral("\"><img style=\"height: 80%;width: 80%;\" src='");
        text += pictureDataUri();
        text += QStringLiteral("'");
        text += QStringLiteral(">");
        text += QStringLiteral("</body></html>");
    } else {
        text += QStringLiteral(
            "<!doctype html><html><head><meta charset=\"utf-8\"><title>Chart</title><style>.double-bounce1, "
            ".double-bounce2 {width: 100%;height: 100%;border-radius: 50%;background-color: ");
        text += Extensions::GT_GetRGBA(GlobalColor::orange_over);
        text += QStringLiteral(
            ";position: absolute;top: 0;left: 0;-webkit-animation: sk-bounce 2.0s infinite ease-in-out;animation: "
            "sk-bounce 2.0s infinite ease-in-out;}.double-bounce2 {-webkit-animation-delay: -1.0s;animation-delay: "
            "-1.0s;}@-webkit-keyframes sk-bounce {0%, 100% { -webkit-transform: scale(0.0) }50% { -webkit-transform: "
            "scale(1.0) }}@keyframes sk-bounce {0%, 100% { transform: scale(0.0);-webkit-transform: scale(0.0);} 50% "
            "{ transform: scale(1.0);-webkit-transform: scale(1.0);}}</style></head><body style=\"padding: "
            "0px;height: 100%;overflow: hidden");
        text += QStringLiteral(
            "\"><div class=\"spinner\"><div class=\"double-bounce1\"></div><div "
            "class=\"double-bounce2\"></div></div>");
        text += QStringLiteral("</body></html>");
    }
    return text;
}

QString Loader::pageFile() const { return file_.fileName(); }

void Loader::ShowChart() {
    const QUrl url = file_.write(QStringLiteral("quorvel-loader"), pageText(quorvel));
    if (!url.isEmpty()) load(url);
}
