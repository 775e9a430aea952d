/*
 * Builds the search box on a page from a capsule canvas, a clear-button canvas and a borderless
 * line edit placed over them. Each change of the text repaints both canvases. The page's refresh
 * then runs at once if the text is now empty, or otherwise once the text has stayed unchanged for
 * kDelayMs through a single-shot timer. The refresh callback may be empty and is checked before
 * each call.
 */
#include "pages/logs/SearchField.h"

#include "ui/Canvas.h"
#include "ui/Anchors.h"
#include "ui/Images.h"

#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

SearchField::SearchField(QWidget* page, QRect box, QSize pageDesign, std::function<void()> refresh)
    : QObject(page), refresh_(std::move(refresh)) {
    CNV_SearchBackground = new Canvas(page);
    CNV_SearchBackground->setObjectName("CNV_SearchBackground");
    CNV_SearchBackground->setGeometry(box);
    CNV_SearchBackground->setAttribute(Qt::WA_TranslucentBackground);
    CNV_SearchBackground->setFocusPolicy(Qt::NoFocus);
    CNV_SearchBackground->onPaint = [this](QPainter& g) { CNV_SearchBackground_Paint(g); };
    // The capsule is locked to the left, top and right edges, as the field is; the clear button
    // keeps only the right and top.
    Anchors::lock(CNV_SearchBackground, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge, pageDesign);

    CNV_SearchDelete = new Canvas(page);
    CNV_SearchDelete->setObjectName("CNV_SearchDelete");
    // The button sits at a fixed offset inside the capsule's design frame, past the field's right
    // end (42 + 196 = 238 < 266).
    CNV_SearchDelete->setGeometry(box.x() + 266, box.y() + 11, 18, 18);
    CNV_SearchDelete->setAttribute(Qt::WA_TranslucentBackground);
    CNV_SearchDelete->setFocusPolicy(Qt::NoFocus);
    CNV_SearchDelete->setCursor(Qt::PointingHandCursor);
    CNV_SearchDelete->onPaint = [this](QPainter& g) { CNV_SearchDelete_Paint(g); };
    CNV_SearchDelete->onMouseDown = [this](int x, int y) { return CNV_SearchDelete_MouseDown(x, y); };
    Anchors::lock(CNV_SearchDelete, Qt::RightEdge | Qt::TopEdge, pageDesign);

    FLD_Search = new QLineEdit(page);
    FLD_Search->setObjectName("FLD_Search");
    FLD_Search->setGeometry(box.x() + 42, box.y() + 11, 196, 22);
    FLD_Search->setFrame(false);
    FLD_Search->setPlaceholderText(QStringLiteral("Filter log"));
    // At most 32 characters can be typed.
    FLD_Search->setMaxLength(32);
    FLD_Search->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    FLD_Search->setAttribute(Qt::WA_MacShowFocusRect, false);
    FLD_Search->setFocusPolicy(Qt::ClickFocus);  // not a stop of the tab order
    QFont f = FLD_Search->font();
    f.setPixelSize(14);
    FLD_Search->setFont(f);
    QPalette p = FLD_Search->palette();
    p.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    p.setColor(QPalette::PlaceholderText, QColor(0xE0, 0xE0, 0xE0, 0x80));
    FLD_Search->setPalette(p);
    Anchors::lock(FLD_Search, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge, pageDesign);

    // Owned by this object. Being single-shot, each start schedules one refresh only.
    pendingRefresh = new QTimer(this);
    pendingRefresh->setObjectName("pendingRefresh");
    pendingRefresh->setSingleShot(true);
    pendingRefresh->setInterval(kDelayMs);
    connect(pendingRefresh, &QTimer::timeout, this, [this] {
        if (refresh_) refresh_();
    });
    connect(FLD_Search, &QLineEdit::textChanged, this, &SearchField::FLD_Search_TextChange);

    // Runs after the text colours are set; it copies the field's current palette, so those colours
    // are kept alongside the transparent base.
    FLD_Search_Open();
}

void SearchField::CNV_SearchBackground_Paint(QPainter& g) {
    const int w = CNV_SearchBackground->width();
    const int h = CNV_SearchBackground->height();
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    // Black with the transparency byte 0x10: nearly opaque.
    g.setBrush(QColor(0, 0, 0, 255 - 0x10));
    // The rectangle is inset 6 at the top and bottom and the radius is half its height, so the
    // ends are round: h = 40 gives a 28-tall shape with radius 14.
    const qreal d = h - 12;
    g.drawRoundedRect(QRectF(10, 6, w - 20, h - 12), d / 2, d / 2);
    Images::drawScaled(g, Images::IMG_search_filled(), QRect(15, 10, 20, 20));
}

void SearchField::CNV_SearchDelete_Paint(QPainter& g) {
    // With no text nothing is drawn, so the button shows only while there is something to clear.
    if (FLD_Search->text().isEmpty()) return;
    Images::drawScaled(g, Images::IMG_railroad_crossing_sign(),
                       QRect(0, 0, CNV_SearchDelete->width(), CNV_SearchDelete->height()));
}

bool SearchField::CNV_SearchDelete_MouseDown(int, int) {
    // The change this makes goes through FLD_Search_TextChange's empty branch, so the list
    // refreshes at once.
    FLD_Search->setText(QString());
    FLD_Search->setFocus(Qt::MouseFocusReason);
    return false;
}

void SearchField::FLD_Search_Open() {
    // Fully transparent, so the capsule shows through.
    FLD_Search->setAutoFillBackground(false);
    QPalette p = FLD_Search->palette();
    p.setColor(QPalette::Base, QColor(0, 0, 0, 0));
    FLD_Search->setPalette(p);
    FLD_Search->setAttribute(Qt::WA_TranslucentBackground);
}

void SearchField::FLD_Search_TextChange() {
    CNV_SearchBackground->repaint();
    CNV_SearchDelete->update();
    // Stopped first so that emptying the field does not leave a deferred refresh to follow the
    // immediate one; with text, start begins the delay afresh after each keystroke.
    pendingRefresh->stop();
    if (FLD_Search->text().isEmpty()) {
        if (refresh_) refresh_();
    } else {
        pendingRefresh->start();
    }
}
