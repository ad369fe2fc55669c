/*
 * Runs the model over the harness's settings and checks both directions: a setter must change one
 * field of the stored value, and a getter must show what is stored. The number of change signals
 * is compared along with the value, so a call that changes nothing must also stay silent. The
 * lists of samples are tested on their own, without a controller.
 */
#include "app/settings/writing_pane_model.h"

#include <functional>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"

namespace velmar {
namespace {

using Time = NormalizationOptions::TimeStyle;
using Date = NormalizationOptions::DateStyle;

TEST(WritingPaneOptionsTest, TheStylesComeInDeclarationOrderWithTheirFixedSamples) {
    EXPECT_EQ(timeStyleOptions(), (std::vector<SampleOption>{{"colon", "9:30"}, {"dot", "9.30"}, {"padded", "09:30"}}));
    EXPECT_EQ(dateStyleOptions(), (std::vector<SampleOption>{{"spaced", "16. 10. 2026"},
                                                             {"compact", "16.10.2026"},
                                                             {"monthWord", "16. října 2026"}}));
}

class WritingPaneModelTest : public controllertest::AppControllerHarness {
protected:
    // `make()` has to run first, as it creates the controller that the model reaches the settings
    // through.
    WritingPaneModelTest() {
        make();
        model.setController(controller.get());
    }
    WritingPaneModel model;
};

TEST_F(WritingPaneModelTest, EachControlWritesBackTheWholeValueWithOnlyItsFieldChanged) {
    // A stored value away from every default, so that a field lost on the way shows.
    NormalizationOptions start(Time::padded, Date::compact, true, false);
    // Set apart from the constructor arguments; it has to be true for the "master off" case to be
    // a real change.
    start.enabled = true;
    struct Case {
        const char* name;
        std::function<void(WritingPaneModel&)> write;
        std::function<void(NormalizationOptions&)> expect;
    };
    const std::vector<Case> cases{
        {"master off", [](auto& m) { m.setNormalizationEnabled(false); }, [](auto& o) { o.enabled = false; }},
        {"time", [](auto& m) { m.setTimeStyle("dot"); }, [](auto& o) { o.timeStyle = Time::dot; }},
        {"date", [](auto& m) { m.setDateStyle("monthWord"); }, [](auto& o) { o.dateStyle = Date::monthWord; }},
        {"small numbers", [](auto& m) { m.setSmallNumbersAsDigits(false); },
         [](auto& o) { o.smallNumbersAsDigits = false; }},
        {"currency", [](auto& m) { m.setCurrencyAndPercent(true); }, [](auto& o) { o.currencyAndPercent = true; }},
        {"an unknown style writes nothing", [](auto& m) { m.setDateStyle("Spaced"); }, [](auto&) {}},
    };
    for (const auto& c : cases) {
        // Restored before the spy exists, so the signal of this reset is not counted and no case
        // sees the result of the one before.
        settings->setNormalization(start);
        QSignalSpy changed(&model, &WritingPaneModel::normalizationChanged);
        c.write(model);
        NormalizationOptions expected = start;
        c.expect(expected);
        EXPECT_EQ(settings->normalization(), expected) << c.name;
        // One signal for a changed value, none for an unchanged one: "dot" over the stored
        // `padded` expects 1, the unknown "Spaced" expects 0.
        EXPECT_EQ(expected == start ? 0 : 1, changed.count()) << c.name;
    }
    // And what was written is what the next model reads.
    settings->setNormalization(start);
    WritingPaneModel fresh;
    fresh.setController(controller.get());
    EXPECT_EQ(fresh.timeStyle(), "padded");
    EXPECT_EQ(fresh.dateStyle(), "compact");
    EXPECT_TRUE(fresh.smallNumbersAsDigits());
    EXPECT_FALSE(fresh.currencyAndPercent());
}

TEST_F(WritingPaneModelTest, WithoutAnAppControllerNothingIsWritten) {
    // A plain QObject is no app controller, so the model ends up with none, although the fixture
    // had given it a real one.
    QObject other;
    model.setController(&other);
    EXPECT_EQ(model.controller(), nullptr);
    const NormalizationOptions before = settings->normalization();
    // "padded" differs from the default "colon" read below, so the getter would also betray a
    // value kept in the model.
    model.setTimeStyle("padded");
    model.setNormalizationEnabled(false);
    EXPECT_EQ(settings->normalization(), before);
    EXPECT_EQ(model.timeStyle(), "colon") << "the default shows";
}

}  // namespace
}  // namespace velmar
