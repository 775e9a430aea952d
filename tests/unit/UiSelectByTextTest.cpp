/*
 * Checks that SelectByText picks the first row whose text equals the given one exactly, letter
 * case included, and changes the index through the ordinary setter so currentIndexChanged fires
 * once. When no row matches, both the selection and the signal stay untouched.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSignalSpy>

#include "ui/Extensions.h"

namespace {

TEST(SelectByText, SelectsTheFirstEqualRowThroughAnOrdinaryChange) {
    const struct {
        QStringList rows;
        int before;
        const char* text;
        int after;
        int changes;
    } cases[] = {
        {{"1", "5", "10", "5"}, -1, "5", 1, 1},   // first of two equal rows
        {{"1", "5", "10", "5"}, 0, "10", 2, 1},
        {{"1", "5", "10"}, 2, "50", 2, 0},        // no match keeps the selection
        {{"1", "5", "10"}, -1, "50", -1, 0},      // ... also no selection
        {{}, -1, "5", -1, 0},                     // empty popup
        {{"Event.log", "Access.log"}, 0, "access.log", 0, 0},  // letter case counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        QComboBox popup;
        popup.addItems(c.rows);
        popup.setCurrentIndex(c.before);
        // The spy is made after the starting index is set, so it counts only the changes
        // SelectByText causes.
        QSignalSpy changed(&popup, &QComboBox::currentIndexChanged);
        Extensions::SelectByText(&popup, QString::fromLatin1(c.text));
        EXPECT_EQ(popup.currentIndex(), c.after);
        EXPECT_EQ(changed.count(), c.changes);
    }
}

}  // namespace
