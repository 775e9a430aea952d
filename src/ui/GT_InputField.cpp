/*
 * A text input with a floating label. A canvas covering the control paints the underline and
 * BackText and holds a frameless, transparent QLineEdit 20 pixels high at y 20. The control
 * filters the line edit's events. Focus changes repaint the underline in the accent colour and
 * raise the label; key releases of Return or Enter emit enterPress. In popup mode, presses are
 * swallowed and the release opens a menu of popupElement rows, whose choice replaces the text.
 * Field_Open applies the public flags at first show only, so they must be set before then.
 */
#include "ui/GT_InputField.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "ui/GlobalColor.h"

// The label-and-underline surface; its painting belongs to the field.
class GT_InputFieldCanvas : public QWidget {
public:
    // The owner is the control that holds this canvas as its child, so it outlives the canvas.
    GT_InputFieldCanvas(GT_InputField* owner, QWidget* parent) : QWidget(parent), owner_(owner) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter g(this);
        owner_->Cnv_Field_Paint(g);
    }

private:
    GT_InputField* owner_;
};

namespace {
constexpr int kFieldTop = 20;
constexpr int kFieldHeight = 20;
}  // namespace

GT_InputField::GT_InputField(QWidget* parent) : QWidget(parent) {
    resize(300, 40);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);

    // The line edit is a child of the canvas, so it is drawn above the underline and label.
    cnvField_ = new GT_InputFieldCanvas(this, this);
    cnvField_->setObjectName(QStringLiteral("Cnv_Field"));
    cnvField_->setGeometry(0, 0, 300, 40);
    cnvField_->setFocusPolicy(Qt::NoFocus);
    cnvField_->setAutoFillBackground(false);

    field_ = new QLineEdit(cnvField_);
    field_->setObjectName(QStringLiteral("Field"));
    field_->setGeometry(0, kFieldTop, 300, kFieldHeight);
    field_->setFrame(false);
    field_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setContextMenuPolicy(Qt::DefaultContextMenu);
    field_->setTextMargins(0, 0, 0, 0);
    QFont f = field_->font();
    f.setPixelSize(14);
    field_->setFont(f);
    field_->installEventFilter(this);
    // Focus given to the control goes to its text field.
    setFocusProxy(field_);
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Forwarded only while something is connected to textChange.
        if (receivers(SIGNAL(textChange(QString))) > 0) emit textChange(text);
    });
}

QString GT_InputField::getText() const { return field_->text(); }

void GT_InputField::setText(const QString& text) {
    field_->setText(text);
    // The repaint lets the label follow the new text: non-empty text raises it.
    cnvField_->update();
}

void GT_InputField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // opened_ makes later hide and show cycles skip Field_Open.
    if (!opened_) {
        opened_ = true;
        Field_Open();
    }
}

void GT_InputField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The canvas grows both ways; the text field keeps its top and height and grows in width.
    cnvField_->setGeometry(0, 0, width(), height());
    field_->setGeometry(0, kFieldTop, width(), kFieldHeight);
}

void GT_InputField::Field_Open() {
    // Transparent field, text in the primary colour; the selection in the accent colour.
    const QColor text = GlobalColor::color(GlobalColor::text_primary);
    QColor selection = GlobalColor::color(GlobalColor::orange_over);
    // An alpha of 110 out of 255 keeps text visible through the selection.
    selection.setAlpha(110);
    QPalette p = field_->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Window, Qt::transparent);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Highlight, selection);
    p.setColor(QPalette::HighlightedText, text);
    field_->setPalette(p);
    field_->setAutoFillBackground(false);
    // The style sheet also clears background and padding in styles that ignore the palette's Base.
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; }"));
    field_->setEchoMode(isPassword ? QLineEdit::Password : QLineEdit::Normal);
    // With AlignLeft false, the text goes to the right; the label follows it when painted.
    if (!AlignLeft) field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (isPopup) field_->setReadOnly(true);
}

void GT_InputField::Field_GotFocus() {
    isFocus = true;
    cnvField_->update();
}

void GT_InputField::Field_LostFocus() {
    isFocus = false;
    cnvField_->update();
}

// A press is claimed only in popup mode.
bool GT_InputField::Field_MouseDown() { return isPopup; }

void GT_InputField::Field_MouseUp(const QPoint& local, const QPoint& global) {
    // While a menu is already open, another release opens nothing.
    if (popup_) return;
    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("GT_InputFieldPopup"));
    for (const QString& row : popupElement) popup_->addAction(row);
    // Not a modal menu: the choice arrives through `triggered`, so no handler waits inside a loop.
    connect(popup_, &QMenu::triggered, this, [this](QAction* chosen) {
        if (!chosen) return;
        field_->setText(chosen->text());
        cnvField_->update();
    });
    connect(popup_, &QMenu::aboutToHide, this, [this] {
        QMenu* menu = popup_;
        popup_ = nullptr;
        // deleteLater keeps the menu alive until its own signal handling has finished.
        menu->deleteLater();
    });
    // Example: field left edge at global x 500, press at local (40, 10) and global (540, 310) puts
    // the menu at (500, 320).
    popup_->popup(QPoint(global.x() - local.x(), global.y() + local.y()));
}

void GT_InputField::Field_KeyUp(QKeyEvent* event) {
    // Auto-repeat releases are skipped, so holding Enter emits once, at the real release.
    if (event->isAutoRepeat()) return;
    const QString text = event->text();
    // Text starting with character 13 or 3 also counts as Enter.
    const int first = text.isEmpty() ? 0 : text.at(0).unicode();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || first == 13 || first == 3)
        emit enterPress();
}

bool GT_InputField::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn: Field_GotFocus(); break;
    case QEvent::FocusOut: Field_LostFocus(); break;
    case QEvent::KeyRelease: Field_KeyUp(static_cast<QKeyEvent*>(event)); break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        popupPress_ = Field_MouseDown();
        if (popupPress_) return true;  // claimed: no caret, the release opens the popup
        break;
    case QEvent::MouseButtonRelease:
        // Only a release whose press was claimed opens the menu.
        if (popupPress_) {
            popupPress_ = false;
            auto* me = static_cast<QMouseEvent*>(event);
            Field_MouseUp(me->position().toPoint(), me->globalPosition().toPoint());
            return true;
        }
        break;
    default: break;
    }
    // Unclaimed events go on to the line edit.
    return QWidget::eventFilter(watched, event);
}

void GT_InputField::Cnv_Field_Paint(QPainter& g) {
    const int W = cnvField_->width();
    const int H = cnvField_->height();
    g.setRenderHint(QPainter::Antialiasing, false);
    g.setRenderHint(QPainter::TextAntialiasing, true);

    g.setPen(GlobalColor::color(isFocus ? GlobalColor::orange_over : GlobalColor::line_separation));
    // The underline is on the bottom row, from x 2 to W-4.
    g.drawLine(2, H - 1, W - 4, H - 1);

    const QColor secondary = GlobalColor::color(GlobalColor::text_secondary);
    g.setPen(secondary);
    const qreal limit = W - 20;
    int shift = 0;
    if (isPopup) {
        const QString marker = QStringLiteral("...");
        const QFontMetricsF fm(g.font(), g.device());
        // The marker sits 2 pixels from the right edge on baseline 34, inside the field's band (20
        // to 40). The shift of 20 keeps a lowered right-aligned label clear of it.
        g.drawText(QPointF(W - fm.horizontalAdvance(marker) - 2, 34), fm.elidedText(marker, Qt::ElideRight, limit));
        shift = 20;
    }

    if (BackText.isEmpty()) return;
    // Raised (focused or holding text), the label is 12 pixels on baseline 15 above the field.
    // Otherwise it is 14 pixels on baseline 34, inside the field like a placeholder.
    const bool raised = isFocus || !field_->text().isEmpty();
    QFont f = g.font();
    f.setPixelSize(raised ? 12 : 14);
    g.setFont(f);
    // Measured on the surface painted, so the right edge lands where it is meant to.
    const QFontMetricsF fm(f, g.device());
    const qreal w = fm.horizontalAdvance(BackText);
    qreal x = 2;
    // Example: W 300 and label width 60 give x 238 when raised, and 218 lowered in popup mode.
    if (!AlignLeft) x = raised ? W - w - 2 : W - w - 2 - shift;
    g.setPen(raised ? GlobalColor::color(GlobalColor::orange_over) : secondary);
    g.drawText(QPointF(x, raised ? 15 : 34), fm.elidedText(BackText, Qt::ElideRight, limit));
}
