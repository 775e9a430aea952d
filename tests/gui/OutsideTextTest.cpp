#include <gtest/gtest.h>

#include "ShownText.h"
#include "ui/OutsideText.h"

// Text from outside (a log line, the server's answers, the tool's output, the update feed) reaches the
// screen as it was written wherever it is shown: a tag in it is text, never markup that loads a file.
namespace {

using guitest::shownText;

// A client's name as Event.log records it, with tags and an entity in it; the image names no file, so a
// sink that still reads markup shows a placeholder instead of the text and never waits.
const QString kPlanted = QStringLiteral("Client \"<img src='/nonexistent/qc-picture'>\" as <i>n</i> &amp; \"x\"");

// A tip keeps a text's spaces, line breaks and characters that markup would take as its own.
TEST(OutsideText, ATipShowsItsTextAsWritten) {
    const QString texts[] = {
        kPlanted,
        "two  spaces, a\ttab and\na line break",
        "<!doctype html><b>bold</b>",
        "&lt;escaped already&gt; < > & ' \"",
        "  leading and trailing  ",
    };
    for (const QString& text : texts) EXPECT_EQ(shownText(OutsideText::tip(text)), text);
    EXPECT_EQ(OutsideText::tip(QString()), QString()) << "an empty cell has no tip";
}

}  // namespace
