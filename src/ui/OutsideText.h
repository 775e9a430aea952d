#pragma once
#include <QString>

class QLabel;
class QMessageBox;

// Text that comes from outside (a log line, a server's answer, the tool's output, a file name, the
// update feed) shown as it was written. Qt reads a text with a tag before its first line break as markup,
// and markup can load files: an image naming a pipe would hold the window for good.
namespace OutsideText {

// A tool tip that shows `text` as written, spaces and line breaks kept; a tool tip is always read as
// markup when it looks like it, so the text goes in escaped. Empty for an empty text (no tip).
QString tip(const QString& text);
// The label shows whatever it is given as written.
void plain(QLabel* label);
// The box shows its text and informative text as written. Call it once both are set: the box makes its
// informative label only then.
void plain(QMessageBox* box);

}  // namespace OutsideText
