#include "ui/OutsideText.h"

#include <QLabel>
#include <QMessageBox>

namespace OutsideText {

QString tip(const QString& text) {
    if (text.isEmpty()) return {};
    // pre-wrap keeps runs of spaces and line breaks, yet lets a long line wrap in the tip.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void plain(QLabel* label) { label->setTextFormat(Qt::PlainText); }

void plain(QMessageBox* box) {
    box->setTextFormat(Qt::PlainText);
    // The box's own setting reaches its main text only; the informative text has a label of its own.
    for (QLabel* label : box->findChildren<QLabel*>()) plain(label);
}

}  // namespace OutsideText
