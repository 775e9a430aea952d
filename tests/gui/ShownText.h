#pragma once
// What a label or a tool tip shows of its text, read as Qt reads it: markup when the format says so or,
// left to Qt, when the text looks like markup.
#include <QLabel>
#include <QString>
#include <QTextDocument>

namespace guitest {

inline QString shownText(const QString& text, Qt::TextFormat format = Qt::AutoText) {
    const bool markup = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!markup) return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

inline QString shownText(const QLabel* label) { return shownText(label->text(), label->textFormat()); }

}  // namespace guitest
