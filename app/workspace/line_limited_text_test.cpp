/*
 * Checks the cut by laying the result out again with the same wrap mode as limitToLines, so the
 * long cases need no expected strings that depend on the font.
 */
#include "app/workspace/line_limited_text.h"

#include <QFont>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "app/support/testing/qml_view_harness.h"

namespace velmar::workspace {
namespace {

// How many lines the text takes at that width, as a wrapping text view lays it out.
int lineCount(const QString& text, const QFont& font, double width) {
    int lines = 0;
    for (const QString& paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
    }
    return lines;
}

TEST(LimitToLines, CutsAfterTheLastLineShownWithAnEllipsis) {
    // Qt needs a GUI application object before fonts and text layouts are used, so this comes
    // first.
    velmar::testing::OffscreenGuiApplication app;
    QFont font;
    font.setPixelSize(14);
    const double width = 300;
    // 80 words of 5 letters with a space between them make 479 characters, far more than three
    // lines of 300 pixels hold at this font size.
    const QString longText = QString("slovo ").repeated(80).trimmed();
    struct Case {
        const char* name;
        QString text;
        bool cut;
    } cases[] = {
        {"short", "Krátký diktát.", false},
        {"three paragraphs", "jedna\ndva\ntři", false},
        {"four paragraphs", "jedna\ndva\ntři\nčtyři", true},
        {"one long paragraph", longText, true},
        {"long third paragraph", "jedna\ndva\n" + longText, true},
    };
    for (const Case& c : cases) {
        // Three paragraphs fill the limit exactly and must stay as they are; a fourth one forces
        // the cut.
        const QString shown = limitToLines(c.text, font, width, 3);
        if (!c.cut) {
            EXPECT_EQ(shown, c.text) << c.name;
            continue;
        }
        EXPECT_TRUE(shown.endsWith(u'…')) << c.name << ": " << shown.toStdString();
        EXPECT_LE(lineCount(shown, font, width), 3) << c.name;
        // What shows is the text's own beginning.
        EXPECT_TRUE(c.text.startsWith(shown.chopped(1).trimmed())) << c.name;
    }
    // The third line has room for the ellipsis, so it is appended directly and nothing of "čtyři"
    // shows.
    EXPECT_EQ(limitToLines("jedna\ndva\ntři\nčtyři", font, width, 3), "jedna\ndva\ntři…");
    EXPECT_EQ(limitToLines(longText, font, width, 0), longText) << "no limit";
}

}  // namespace
}  // namespace velmar::workspace
