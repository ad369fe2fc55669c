/*
 * Loads the writing pane in an offscreen window and tests it from the outside: what it shows, what
 * its controls store and how the lens moves between samples. Items are looked up by object name,
 * so those names are part of what the tests rely on. The sample choices are operated with mouse
 * clicks at their place in the window, the switches mostly by raising their signal. After every
 * such action the window is laid out again before geometry or properties are read. Animation time
 * is advanced explicitly through the driver, which lets a test look at the lens in the middle of a
 * slide.
 */
#include <functional>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "app/settings/settings_qml_types.h"
#include "app/support/testing/manual_animation_driver.h"
#include "app/support/testing/qml_view_harness.h"

namespace velmar::settings {
namespace {

using velmar::testing::QmlViewHarness;
using Time = NormalizationOptions::TimeStyle;
using Date = NormalizationOptions::DateStyle;

// The writing pane over the controller and its settings on fakes; animations run by hand.
class WritingPaneViewTest : public controllertest::AppControllerHarness {
protected:
    // The settings exist from here on, but the pane does not until `load()`, so a test can store
    // values first and see how the pane opens with them.
    WritingPaneViewTest() { make(); }

    QQuickItem* load() {
        QQuickItem* item = harness.load(settingsComponentUrl("WritingPane.qml"),
                                        {{"controller", QVariant::fromValue<QObject*>(controller.get())}}, {640, 720});
        layout();
        return item;
    }
    // Grabbing the window renders a frame, which makes Qt Quick carry out its pending layout work;
    // the picture itself is dropped.
    void layout() {
        harness.settle();
        harness.window()->grabWindow();
    }
    // Sends a mouse event to the middle of the named item, so it takes effect only if the item
    // there accepts input. Segment names carry no choice, which works because the time ids (colon,
    // dot, padded) and the date ids (spaced, compact, monthWord) do not overlap.
    void click(const QString& name) {
        QTest::mouseClick(harness.window(), Qt::LeftButton, {}, harness.geometry(name).center().toPoint());
        layout();
    }
    // Raises the switch's signal without touching its `checked` property, so a later `checked()`
    // shows what the handlers and bindings made of it. A signal raised this way does not depend on
    // the item being enabled; tests of a disabled switch have to use `click`.
    void toggle(const QString& name, bool on) {
        QMetaObject::invokeMethod(harness.find(name), "toggled", Q_ARG(bool, on));
        layout();
    }
    // The lens of one of the two choices, and a segment, in the choice's own coordinates (the row
    // keeps the choice at its trailing edge, so the choice moves when its width changes).
    QRectF lens(const QString& choice) { return within(choice, "sampleChoiceLens"); }
    QRectF segment(const QString& choice, const QString& id) { return within(choice, "sampleSegment_" + id); }
    // The search starts at the choice because both choices contain a lens of the same name. A
    // missing item fails the test; an invisible one gives an empty rectangle without failing.
    QRectF within(const QString& choice, const QString& name) {
        QQuickItem* box = harness.find(choice);
        QQuickItem* item = box ? below(box, name) : nullptr;
        EXPECT_TRUE(item) << name.toStdString();
        if (!item || !item->isVisible()) return {};
        return item->mapRectToItem(box, QRectF(0, 0, item->width(), item->height()));
    }
    // Goes depth first through the visual children rather than the QObject children, since items
    // created by a QML Repeater need not be found among the latter. The first match wins, and a
    // child is compared before its own descendants.
    static QQuickItem* below(QQuickItem* item, const QString& name) {
        for (QQuickItem* child : item->childItems()) {
            if (child->objectName() == name) return child;
            if (QQuickItem* found = below(child, name)) return found;
        }
        return nullptr;
    }
    bool checked(const QString& name) { return harness.find(name)->property("checked").toBool(); }
    QString selection(const QString& choice) { return harness.find(choice)->property("selection").toString(); }

    // Members are built in this order and destroyed in reverse: the GUI application must exist
    // before the window and the driver, and outlive both.
    velmar::testing::OffscreenGuiApplication app;
    velmar::testing::ManualAnimationDriver driver;
    QmlViewHarness harness;
};

TEST_F(WritingPaneViewTest, WithNothingStoredTheSwitchesAndStylesShowTheDefaults) {
    ASSERT_TRUE(load());
    EXPECT_TRUE(checked("paragraphToggle"));
    EXPECT_TRUE(checked("normalizationToggle"));
    EXPECT_FALSE(checked("smallNumbersToggle"));
    EXPECT_TRUE(checked("currencyToggle"));
    EXPECT_EQ(selection("timeChoice"), "colon");
    EXPECT_EQ(selection("dateChoice"), "spaced");
    // The lens has to cover the segment exactly without any step of the driver, so opening the
    // pane must not start a slide.
    EXPECT_EQ(lens("timeChoice"), segment("timeChoice", "colon"));
    EXPECT_EQ(lens("dateChoice"), segment("dateChoice", "spaced"));
    EXPECT_DOUBLE_EQ(harness.find("normalizationDetails")->opacity(), 1.0);

    // The groups, their rows and texts in order; each switch is labelled with its row's title.
    EXPECT_EQ(harness.find("grammarGroup")->property("title").toString(), "Gramatika");
    EXPECT_EQ(harness.find("numbersGroup")->property("title").toString(), "Čísla, časy a data");
    // The gap between the groups must exceed 23.5: with a bottom edge at 200 the next group has to
    // start below 223.5. The half pixel leaves room for rounding.
    EXPECT_LT(harness.geometry("grammarGroup").bottom() + 24, harness.geometry("numbersGroup").top() + 0.5);
    struct Row {
        const char* name;
        const char* symbol;
        const char* title;
        const char* subtitle;
        bool divider;
        // Null for a row without a switch, which skips the label check.
        const char* toggle;
    };
    const std::vector<Row> rows{
        {"sentenceRow", "text.badge.checkmark", "Věty, čárky a velká písmena",
         "Pauza na rozmyšlenou nerozbije větu, po čárce malé písmeno, tečka na konci. Vždy zapnuto, bez zdržení.",
         true, nullptr},
        {"paragraphRow", "paragraphsign", "Chytře dělit do odstavců",
         "Delší pauza nebo „takže / jinak / mimochodem“ začne nový odstavec. E\u2011mail plně, chat střídmě, Přímý "
         "nikdy.",
         false, "paragraphToggle"},
        {"normalizationRow", "textformat.123", "Chytře zapisovat čísla, časy a data",
         "„v půl desáté“ → 9:30 · „dvě stě padesát korun“ → 250 Kč", true, "normalizationToggle"},
        {"timeRow", "clock", "Čas", "", true, nullptr},
        {"dateRow", "calendar", "Datum", "", true, nullptr},
        {"smallNumbersRow", "3.circle", "Malá čísla psát číslicí", "„mám tři děti“ → „mám 3 děti“", true,
         "smallNumbersToggle"},
        {"currencyRow", "percent", "Kč a % používat jako značky", "„250 korun“ → „250 Kč“, „deset procent“ → „10 %“",
         false, "currencyToggle"},
    };
    // Below any valid position, so a first row at 0 passes. After that each top must be strictly
    // greater than the last, and two rows at the same height fail.
    double previous = -1;
    for (const auto& row : rows) {
        QQuickItem* item = harness.find(row.name);
        ASSERT_TRUE(item) << row.name;
        EXPECT_EQ(item->property("symbol").toString(), row.symbol) << row.name;
        EXPECT_EQ(item->property("title").toString(), QString::fromUtf8(row.title)) << row.name;
        EXPECT_EQ(item->property("subtitle").toString(), QString::fromUtf8(row.subtitle)) << row.name;
        EXPECT_EQ(item->property("divider").toBool(), row.divider) << row.name;
        if (row.toggle) {
            EXPECT_EQ(harness.find(row.toggle)->property("label").toString(), QString::fromUtf8(row.title)) << row.name;
        }
        const double top = harness.geometry(row.name).top();
        EXPECT_GT(top, previous) << row.name;
        previous = top;
    }
    harness.grab("writing-pane");
}

TEST_F(WritingPaneViewTest, EverySwitchWritesItsSetting) {
    ASSERT_TRUE(load());
    // Every switch is set to the opposite of what it shows, so a write that gets lost leaves a
    // visible difference.
    toggle("paragraphToggle", false);
    EXPECT_FALSE(settings->paragraphSplitting());
    EXPECT_FALSE(checked("paragraphToggle"));
    toggle("smallNumbersToggle", true);
    EXPECT_TRUE(settings->normalization().smallNumbersAsDigits);
    toggle("currencyToggle", false);
    EXPECT_FALSE(settings->normalization().currencyAndPercent);
    toggle("paragraphToggle", true);
    EXPECT_TRUE(settings->paragraphSplitting());
    // Looks into the store beneath the settings object, so a value held only in memory would not
    // pass.
    EXPECT_EQ(defaults.value("paragraphSplitting"), nlohmann::json(true)) << "stored at once";

    // A value changed elsewhere shows at once.
    NormalizationOptions elsewhere = settings->normalization();
    elsewhere.smallNumbersAsDigits = false;
    elsewhere.timeStyle = Time::padded;
    settings->setNormalization(elsewhere);
    layout();
    EXPECT_FALSE(checked("smallNumbersToggle"));
    EXPECT_EQ(selection("timeChoice"), "padded");
    // The driver has not been stepped since the change, so a slide would still leave the lens
    // short of its segment.
    EXPECT_EQ(lens("timeChoice"), segment("timeChoice", "padded")) << "no slide for a change from elsewhere";
}

TEST_F(WritingPaneViewTest, ChoosingADateSampleChangesOnlyTheDateStyle) {
    // Time, small numbers and currency differ from their defaults, so a write that started from a
    // default value instead of the stored one would be noticed.
    NormalizationOptions stored(Time::dot, Date::spaced, true, false);
    settings->setNormalization(stored);
    ASSERT_TRUE(load());
    harness.find("dateChoice")->setProperty("reduceMotion", true);
    click("sampleSegment_monthWord");
    stored.dateStyle = Date::monthWord;
    EXPECT_EQ(settings->normalization(), stored);
    EXPECT_EQ(selection("dateChoice"), "monthWord");
    EXPECT_EQ(lens("dateChoice"), segment("dateChoice", "monthWord")) << "at once with reduce motion";
    // This segment belongs to the time choice. `stored` already holds the new date style, so the
    // comparison also proves that the second write keeps the first.
    click("sampleSegment_padded");
    stored.timeStyle = Time::padded;
    EXPECT_EQ(settings->normalization(), stored);
}

TEST_F(WritingPaneViewTest, TheLensSlidesToAClickedSampleAndTakesItsWidth) {
    ASSERT_TRUE(load());
    // Set explicitly, so the slide does not depend on the value the property starts with.
    harness.find("dateChoice")->setProperty("reduceMotion", false);
    const QRectF from = lens("dateChoice");
    click("sampleSegment_monthWord");
    EXPECT_EQ(settings->normalization().dateStyle, Date::monthWord) << "written at the click";
    // Taken after the click has been laid out, in the choice's own coordinates, so it is the place
    // where the lens must come to rest.
    const QRectF to = segment("dateChoice", "monthWord");
    EXPECT_LT(lens("dateChoice").left(), to.left() - 10) << "still on its way";
    // Frame by frame until it leaves (the driver's clock may first catch up with Qt's).
    QRectF between = lens("dateChoice");
    // At most 125 frames of 16 ms. The loop ends at the first frame that shows the lens to the
    // right of its start; if it never moves, the expectation after the loop fails.
    for (int waited = 0; waited < 2000 && between.left() <= from.left(); waited += 16) {
        driver.step(16);
        layout();
        between = lens("dateChoice");
    }
    EXPECT_GT(between.left(), from.left());
    EXPECT_LT(between.left(), to.left() - 10) << "a frame on the way, not a jump";
    // Long enough in one step to finish the slide, after which the lens must match the segment
    // exactly and not just approximately.
    driver.step(1500);
    layout();
    EXPECT_EQ(lens("dateChoice"), to);
    EXPECT_GT(to.width(), from.width());
    // The slide is over: a change from elsewhere jumps.
    NormalizationOptions elsewhere = settings->normalization();
    elsewhere.dateStyle = Date::compact;
    settings->setNormalization(elsewhere);
    layout();
    // Again no step of the driver in between: the earlier click must not leave later changes
    // animated.
    EXPECT_EQ(lens("dateChoice"), segment("dateChoice", "compact"));
}

TEST_F(WritingPaneViewTest, TheMasterSwitchRestsTheDetailsAndKeepsTheirValues) {
    NormalizationOptions stored(Time::padded, Date::compact, true, false);
    settings->setNormalization(stored);
    ASSERT_TRUE(load());
    toggle("normalizationToggle", false);
    stored.enabled = false;
    EXPECT_EQ(settings->normalization(), stored) << "only the master field changed";
    QQuickItem* details = harness.find("normalizationDetails");
    EXPECT_DOUBLE_EQ(details->opacity(), 0.55);
    EXPECT_FALSE(details->isEnabled());
    // In Qt Quick an item counts as disabled when an ancestor is, so disabling the block is enough
    // to rest the controls inside it.
    EXPECT_FALSE(harness.find("smallNumbersToggle")->isEnabled());
    harness.grab("writing-pane-numbers-off");

    // Clicks in the block do nothing.
    click("sampleSegment_monthWord");
    click("sampleSegment_colon");
    click("smallNumbersToggle");
    click("currencyToggle");
    EXPECT_EQ(settings->normalization(), stored);

    toggle("normalizationToggle", true);
    stored.enabled = true;
    EXPECT_EQ(settings->normalization(), stored);
    EXPECT_DOUBLE_EQ(details->opacity(), 1.0);
    EXPECT_TRUE(details->isEnabled());
    // The details must come back with the values from before the switch-off, not with defaults:
    // `padded` here, where the default is "colon".
    EXPECT_EQ(selection("timeChoice"), "padded");
    EXPECT_EQ(selection("dateChoice"), "compact");
    EXPECT_TRUE(checked("smallNumbersToggle"));
    EXPECT_FALSE(checked("currencyToggle"));
}

TEST_F(WritingPaneViewTest, TheSentenceRuleHasNoSwitchAndItsCheckMarkDoesNothing) {
    ASSERT_TRUE(load());
    QQuickItem* row = harness.find("sentenceRow");
    EXPECT_TRUE(harness.shown("sentenceCheck"));
    EXPECT_EQ(harness.find("sentenceCheck")->property("name").toString(), "checkmark.circle.fill");
    // A `std::function` captured by reference, because the lambda has to call itself by name.
    std::function<void(QQuickItem*)> noSwitch = [&](QQuickItem* item) {
        for (QQuickItem* child : item->childItems()) {
            // `indexOfSignal` returns -1 when there is no such signal. Testing for the signal
            // rather than a type name catches any kind of switch, at any depth below the row.
            EXPECT_LT(child->metaObject()->indexOfSignal("toggled(bool)"), 0) << "a switch in the sentence row";
            noSwitch(child);
        }
    };
    noSwitch(row);
    // Forgets the writes recorded so far, so that only those caused by the click are counted.
    defaults.clearWrites();
    click("sentenceCheck");
    EXPECT_TRUE(defaults.writes().empty());
}

}  // namespace
}  // namespace velmar::settings
