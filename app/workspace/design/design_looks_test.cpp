/*
 * Checks the palette, the state-to-look functions, the cursor tracker and the account initials
 * against tables of cases. Each loop runs one row through the function and adds the row's name or
 * flags to most checks, so a failure points to its row. Colours are compared through rgba(), that
 * is by their 8-bit channels, and not as QColor objects, which also differ by how they were built.
 * The tracker runs against a fake cursor stack that counts its calls, so no real cursor changes.
 */
#include "app/workspace/design/design_looks.h"

#include <vector>

#include <gtest/gtest.h>

#include "app/workspace/design/palette.h"

namespace velmar {
namespace {

TEST(PaletteTest, ComponentsAreTheFixedOnes) {
    struct Case {
        const char* name;
        // A reference, because the palette hands out shared objects and the table needs no copies.
        const QColor& color;
        QColor expected;
    };
    const Case cases[] = {
        {"canvas", Palette::canvas(), QColor::fromRgbF(0.965f, 0.965f, 0.972f)},
        {"ink", Palette::ink(), QColor(30, 58, 47)},
        {"forest", Palette::forest(), QColor(30, 58, 47)},
        {"muted", Palette::muted(), QColor::fromRgbF(0.43f, 0.43f, 0.45f)},
        {"surface", Palette::surface(), QColor(255, 255, 255)},
        {"mist", Palette::mist(), QColor::fromRgbF(0.93f, 0.93f, 0.945f)},
        {"border", Palette::border(), QColor::fromRgbF(0.88f, 0.88f, 0.895f)},
        {"accent", Palette::accent(), QColor(95, 164, 106)},
        {"mint", Palette::mint(), QColor(207, 234, 201)},
        {"mintHover", Palette::mintHover(), QColor(190, 224, 182)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.color.rgba(), c.expected.rgba()) << c.name;
        // The base colours must be opaque, since the looks add transparency themselves, as
        // hoverBodyLook does with mist.
        EXPECT_EQ(c.color.alphaF(), 1.0f) << c.name;
    }
    // Compares addresses, not colours: two calls must return the same object.
    EXPECT_EQ(&Palette::mint(), &Palette::mint()) << "built once and shared";
}

// The flags in each row are primary, enabled, pressed, hover and reduce motion, in that order. The
// third row, an enabled primary button held down without hover, expects opacity 0.75 and scale
// 0.98.
TEST(TavrinButtonLookTest, FillBorderOpacityAndScaleFollowTheState) {
    struct Case {
        bool primary, enabled, pressed, hover, reduceMotion;
        QColor fill, border;
        double opacity, scale;
        int animationMs;
    };
    const QColor none = Qt::transparent;
    const std::vector<Case> cases = {
        {true, true, false, false, false, Palette::mint(), none, 1, 1, 160},
        {true, true, false, true, false, Palette::mintHover(), none, 1, 1, 160},
        {true, true, true, false, false, Palette::mint(), none, 0.75, 0.98, 160},
        {false, true, false, false, false, Palette::surface(), Palette::border(), 1, 1, 160},
        {false, true, false, true, false, Palette::mist(), Palette::border(), 1, 1, 160},
        // A disabled button still shows the hover fill; the opacity stays 0.45 when pressed.
        {false, false, false, true, false, Palette::mist(), Palette::border(), 0.45, 1, 160},
        {false, false, true, true, false, Palette::mist(), Palette::border(), 0.45, 0.98, 160},
        // Reduce motion: the pressed opacity at once, no shrinking.
        {false, true, true, false, true, Palette::surface(), Palette::border(), 0.75, 1, 0},
        {true, true, true, true, true, Palette::mintHover(), none, 0.75, 1, 0},
    };
    for (const Case& c : cases) {
        const ButtonLook look = tavrinButtonLook(c.primary, c.enabled, c.pressed, c.hover, c.reduceMotion);
        // The rows have no names, so the five flags are printed to identify the one that failed.
        const std::string at = ::testing::PrintToString(
            std::vector<bool>{c.primary, c.enabled, c.pressed, c.hover, c.reduceMotion});
        EXPECT_EQ(look.fill.rgba(), c.fill.rgba()) << at;
        EXPECT_EQ(look.border.rgba(), c.border.rgba()) << at;
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity) << at;
        EXPECT_DOUBLE_EQ(look.scale, c.scale) << at;
        EXPECT_EQ(look.animationMs, c.animationMs) << at;
        // The metrics from here on are the same for each row, as the state must not change a
        // button's weight, padding or corners; otherwise its layout would jump on hover or press.
        EXPECT_EQ(look.fontWeight, QFont::Medium) << at;
        EXPECT_EQ(look.horizontalPadding, 14) << at;
        EXPECT_EQ(look.verticalPadding, 9) << at;
        EXPECT_EQ(look.cornerRadius, 9) << at;
    }
}

TEST(HoverBodyLookTest, SoftHighlightOnlyUnderThePointer) {
    // Built with the same setAlphaF call as the look itself, so both round the opacity in the same
    // way and can be compared exactly.
    QColor softMist = Palette::mist();
    softMist.setAlphaF(0.65f);
    struct Case {
        bool pressed, hovered, reduceMotion;
        QColor fill;
        double opacity;
        int animationMs;
    };
    // Fill and opacity are independent: the last row is pressed without hover, so it dims to 0.7
    // but gets no highlight. Reduce motion only sets the time to 0.
    const Case cases[] = {
        {false, false, false, Qt::transparent, 1, 160},
        {false, true, false, softMist, 1, 160},
        {true, true, false, softMist, 0.7, 160},
        {true, false, true, Qt::transparent, 0.7, 0},
    };
    for (const Case& c : cases) {
        const HoverLook look = hoverBodyLook(c.pressed, c.hovered, c.reduceMotion);
        EXPECT_EQ(look.fill.rgba(), c.fill.rgba()) << c.pressed << c.hovered;
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity) << c.pressed << c.hovered;
        EXPECT_EQ(look.animationMs, c.animationMs) << c.reduceMotion;
        EXPECT_EQ(look.cornerRadius, 12);
    }
}

// Stands in for the real cursor stack. `depth` is pushes minus pops, so a pop without a push would
// take it below zero.
class RecordingCursors final : public CursorStack {
public:
    void pushPointingHand() override { ++pushes; ++depth; }
    void pop() override { ++pops; --depth; }
    int pushes = 0, pops = 0, depth = 0;
};

// Plays a list of steps on a fresh tracker per case. In the repeated case, two enters and two
// leaves must give one push and one pop, because the tracker acts only when the wanted state
// changes.
TEST(HandCursorTrackerTest, PushesAndPopsOncePerEnterAndLeave) {
    struct Step {
        enum { hover, disappear } what;
        // The defaults let a row name only what matters: {hover, true} enters an enabled control,
        // and a disappear step ignores both flags.
        bool hovering = false, enabled = true;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int pushes, pops;
        bool pushed;
    };
    const std::vector<Case> cases = {
        {"enter and leave", {{Step::hover, true}, {Step::hover, false}}, 1, 1, false},
        {"repeated enters push once", {{Step::hover, true}, {Step::hover, true}, {Step::hover, false}, {Step::hover, false}}, 1, 1, false},
        {"a disabled control keeps the arrow", {{Step::hover, true, false}, {Step::hover, false, false}}, 0, 0, false},
        // Disabled while the pointer rests: nothing until the pointer leaves.
        {"disabled while hovered", {{Step::hover, true, true}, {Step::hover, false, false}}, 1, 1, false},
        {"removed while hovered pops", {{Step::hover, true}, {Step::disappear}}, 1, 1, false},
        {"removed twice pops once", {{Step::hover, true}, {Step::disappear}, {Step::disappear}}, 1, 1, false},
        {"removed without a push pops nothing", {{Step::disappear}}, 0, 0, false},
        {"still hovered", {{Step::hover, true}}, 1, 0, true},
    };
    for (const Case& c : cases) {
        // Declared before the tracker, so it is destroyed after it; the tracker's destructor may
        // still pop from this stack.
        RecordingCursors cursors;
        HandCursorTracker tracker(cursors);
        for (const Step& step : c.steps) {
            if (step.what == Step::hover) tracker.hover(step.hovering, step.enabled);
            else tracker.disappear();
        }
        // Checked while the tracker is alive, as its destructor would add a pop: "still hovered"
        // expects 1 push and 0 pops here.
        EXPECT_EQ(cursors.pushes, c.pushes) << c.name;
        EXPECT_EQ(cursors.pops, c.pops) << c.name;
        EXPECT_EQ(tracker.pushed(), c.pushed) << c.name;
    }
}

TEST(HandCursorTrackerTest, ARowOfButtonsPushesAndPopsOnceEach) {
    RecordingCursors cursors;
    {
        HandCursorTracker first(cursors), second(cursors), third(cursors);
        // Goes through pointers because a tracker can't be copied.
        for (HandCursorTracker* button : {&first, &second, &third}) {
            button->hover(true, true);
            // Stays at 1 for each button, since the one before has already popped its hand.
            EXPECT_EQ(cursors.depth, 1);
            button->hover(false, true);
        }
        // Left hovered on purpose, so that only the destructor at the end of the block can balance
        // this push.
        second.hover(true, true);
    }  // the hovered one goes away with its pointing hand
    // Three pushes come from the loop and one from the last hover; the fourth pop comes from the
    // destructor.
    EXPECT_EQ(cursors.pushes, 4);
    EXPECT_EQ(cursors.pops, 4);
    EXPECT_EQ(cursors.depth, 0);
}

// Covers the order of fallbacks: words of the name, then the e-mail, then "?". A name of spaces
// only has no words and falls through to the e-mail, while a third word is ignored, so "jana marie
// nováková" gives "JM". Accented letters must be upper-cased too.
TEST(AccountInitialsTest, FirstLettersOfTheFirstTwoWordsElseTheEmail) {
    struct Case {
        std::optional<QString> displayName, email;
        QString initials;
    };
    const Case cases[] = {
        {"  jan  ", "x@y.cz", "J"},
        {"Jan Novák", "x@y.cz", "JN"},
        {"jana marie nováková", std::nullopt, "JM"},
        {"Jan\tNovák", std::nullopt, "J"},
        {"\t jan", std::nullopt, "J"},
        {"   ", "petr@example.cz", "P"},
        {std::nullopt, "petr@example.cz", "P"},
        {std::nullopt, std::nullopt, "?"},
        {"", "", "?"},
        // Whole graphemes: a combining mark and an emoji are one character each.
        {QString::fromUtf8("e\u0301va \U0001F600smile"), std::nullopt, QString::fromUtf8("E\u0301\U0001F600")},
        {"šárka čapková", std::nullopt, "ŠČ"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(accountInitials(c.displayName, c.email), c.initials)
            << c.displayName.value_or("<none>").toStdString();
    }
}

// Goes from the name through the kind to the look, so a row fails if either mapping is wrong.
TEST(StatusPillLookTest, OnlyDoneIsFilledAndOnlyProcessingAnimates) {
    struct Case {
        const char* name;
        QString symbol;
        QColor fill, rim, symbolColor;
        bool animates;
    };
    const Case cases[] = {
        {"record", "mic.fill", Palette::surface(), Palette::border(), Palette::ink(), false},
        {"processing", "waveform", Palette::surface(), Palette::border(), Palette::ink(), true},
        {"done", "checkmark", Palette::accent(), Qt::transparent, Qt::white, false},
        {"cancel", "xmark", Palette::surface(), Palette::border(), Palette::ink(), false},
    };
    for (const Case& c : cases) {
        const std::optional<StatusPillKind> kind = statusPillKind(c.name);
        // Ends the test here on an unknown name, because the next line dereferences the optional.
        ASSERT_TRUE(kind.has_value()) << c.name;
        const StatusPillLook look = statusPillLook(*kind);
        EXPECT_EQ(look.symbol, c.symbol) << c.name;
        EXPECT_EQ(look.fill.rgba(), c.fill.rgba()) << c.name;
        EXPECT_EQ(look.rim.rgba(), c.rim.rgba()) << c.name;
        EXPECT_EQ(look.symbolColor.rgba(), c.symbolColor.rgba()) << c.name;
        EXPECT_EQ(look.animates, c.animates) << c.name;
    }
    // Names are case-sensitive, so a capital letter makes this one unknown.
    EXPECT_FALSE(statusPillKind("Done").has_value());
}

}  // namespace
}  // namespace velmar
