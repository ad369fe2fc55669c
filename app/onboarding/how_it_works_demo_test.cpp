/*
 * Checks the sample table, the key cap labels and the level bars as plain functions, then the
 * model's timelines on a manual clock. The fixture injects that clock and its scheduler, and
 * advanceTo moves time to an absolute millisecond since the fixture was built. Many checks come in
 * pairs, one millisecond before a step is due and at the step itself, so a changed delay shows up
 * as a failure. Changing a sample's words or result shifts the expected times too.
 */
#include "app/onboarding/how_it_works_demo.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"

namespace velmar::onboarding {
namespace {

using Phase = HowItWorksDemoModel::Phase;

TEST(HowItWorksSamplesTest, ThreeSamplesWithTheirWordCounts) {
    const auto& samples = howItWorksSamples();
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].app, QStringLiteral("Pošta"));
    EXPECT_EQ(samples[1].app, QStringLiteral("AI asistent"));
    EXPECT_EQ(samples[2].app, QStringLiteral("Zprávy"));
    // The word counts are pinned because the listening time follows from them.
    EXPECT_EQ(samples[0].said.size(), 14);
    EXPECT_EQ(samples[1].said.size(), 12);
    EXPECT_EQ(samples[2].said.size(), 8);
    EXPECT_FALSE(samples[0].to.isEmpty());
    EXPECT_TRUE(samples[1].to.isEmpty());
    // Counted in UTF-16 units: 57 visible characters and 12 spaces.
    EXPECT_EQ(samples[0].result.size(), 69);
    EXPECT_EQ(samples[2].result, QStringLiteral("Faktura na 12 000 Kč odešla 17. 10."));
}

TEST(HowItWorksSamplesTest, KeyCapLabelsByHotkey) {
    struct Case {
        const char* hotkey;
        const char* glyph;
        const char* name;
    };
    // Only leftControl has a cap of its own; the other five values share the right Alt.
    const Case cases[] = {
        {"fn", "Alt", "pravý"},           {"controlOptionSpace", "Alt", "pravý"}, {"rightOption", "Alt", "pravý"},
        {"rightCommand", "Alt", "pravý"}, {"rightShift", "Alt", "pravý"},         {"leftControl", "Ctrl", "levý"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyCapGlyph(QString::fromUtf8(c.hotkey)), QString::fromUtf8(c.glyph)) << c.hotkey;
        EXPECT_EQ(keyCapName(QString::fromUtf8(c.hotkey)), QString::fromUtf8(c.name)) << c.hotkey;
    }
}

TEST(HowItWorksSamplesTest, LevelBarsMoveOnlyWhileListening) {
    EXPECT_DOUBLE_EQ(levelBarHeight(false, 4, 12.3), 3.96);
    // 82 times for 12 bars give 984 samples of the wave, held against its computed range of 4.5 to
    // 18.
    for (double t = 0; t < 3; t += 0.037) {
        for (int i = 0; i < 12; ++i) {
            const double h = levelBarHeight(true, i, t);
            EXPECT_GE(h, 4.5);
            EXPECT_LE(h, 18);
        }
    }
    // At time 0 the sine of bar 0 is zero, which leaves the floor of 18 * 0.25.
    EXPECT_NEAR(levelBarHeight(true, 0, 0), 4.5, 1e-12);
}

// Every state change with its time on a manual clock.
class HowItWorksDemoTest : public ::testing::Test {
protected:
    // A copy of the model's state at one signal, so later steps cannot alter what was recorded.
    struct Change {
        int atMs;
        Phase phase;
        int index;
        int heard;
        QString typed;
        bool keyDown;
        bool manual;
    };

    HowItWorksDemoTest() {
        // Must come before a timeline starts, since wait takes whichever scheduler is current when
        // it is called.
        demo.useTime(scheduler, clock);
        QObject::connect(&demo, &HowItWorksDemoModel::stateChanged, [this] {
            changes.push_back({elapsed(), demo.phaseValue(), demo.index(), demo.heard(), demo.typed(), demo.keyDown(),
                               demo.manual()});
        });
    }
    int elapsed() const {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonicNow() - begun).count());
    }
    // Takes a point in time, not a span, so the targets within a test have to rise.
    void advanceTo(int ms) { scheduler.advance(std::chrono::milliseconds(ms - elapsed())); }
    // The order of these members matters: the scheduler and begun are built from the clock, and
    // demo, declared after them, is destroyed first, as useTime demands.
    platform::ManualClock clock;
    platform::ManualScheduler scheduler{clock};
    const std::chrono::steady_clock::time_point begun = clock.monotonicNow();
    HowItWorksDemoModel demo;
    std::vector<Change> changes;
};

// Typing time of a result: 22 ms per character, 14 ms per space.
int typingMs(const QString& text) {
    // Counts code units where typeOut counts grapheme clusters; the two agree as long as the
    // results hold no combined characters. "17. 10." takes 6 * 22 + 14 = 146 ms.
    int ms = 0;
    for (QChar c : text) ms += c == QLatin1Char(' ') ? 14 : 22;
    return ms;
}

TEST_F(HowItWorksDemoTest, FirstCycleFollowsTheSchedule) {
    demo.autoplay();
    EXPECT_EQ(demo.phaseValue(), Phase::idle);
    EXPECT_EQ(demo.app(), QStringLiteral("Pošta"));
    advanceTo(899);
    EXPECT_EQ(demo.phaseValue(), Phase::idle);
    advanceTo(900);
    EXPECT_EQ(demo.phaseValue(), Phase::focus);
    EXPECT_FALSE(demo.keyDown());
    advanceTo(1600);
    EXPECT_EQ(demo.phaseValue(), Phase::listen);
    EXPECT_TRUE(demo.keyDown());
    EXPECT_EQ(demo.heard(), 0);
    // Word k falls at 1600 + 240 * k: the first at 1840, the fourteenth at 4960.
    for (int k = 1; k <= 14; ++k) {
        advanceTo(1600 + 240 * k - 1);
        EXPECT_EQ(demo.heard(), k - 1) << k;
        advanceTo(1600 + 240 * k);
        EXPECT_EQ(demo.heard(), k) << k;
    }
    const int lastWord = 1600 + 240 * 14;
    EXPECT_EQ(demo.heardText(), howItWorksSamples()[0].said.join(QLatin1Char(' ')));
    advanceTo(lastWord + 420);
    EXPECT_EQ(demo.phaseValue(), Phase::clean);
    EXPECT_FALSE(demo.keyDown());
    // 420 ms to clean and 600 more to insert, so 5980 ms from the start.
    advanceTo(lastWord + 1020);
    EXPECT_EQ(demo.phaseValue(), Phase::insert);
    EXPECT_EQ(demo.typed(), QStringLiteral("Z"));
    const QString result = howItWorksSamples()[0].result;
    EXPECT_EQ(result.count(QLatin1Char(' ')), 12);
    // 57 * 22 + 12 * 14 = 1422 ms of typing, which puts the end at 7402.
    const int typedEnd = lastWord + 1020 + typingMs(result);
    EXPECT_EQ(typedEnd - (lastWord + 1020), 57 * 22 + 12 * 14);
    advanceTo(typedEnd - 1);
    EXPECT_EQ(demo.phaseValue(), Phase::insert);
    // The full text already stands here, because the last character is shown before its own 22 ms
    // pass.
    EXPECT_EQ(demo.typed(), result);
    advanceTo(typedEnd);
    EXPECT_EQ(demo.phaseValue(), Phase::done);
    advanceTo(typedEnd + 2599);
    EXPECT_EQ(demo.index(), 0);
    advanceTo(typedEnd + 2600);
    EXPECT_EQ(demo.index(), 1);
    EXPECT_EQ(demo.app(), QStringLiteral("AI asistent"));
    EXPECT_EQ(demo.phaseValue(), Phase::idle);
    EXPECT_TRUE(demo.typed().isEmpty());
    // Every typed value is a prefix of the result, one character longer each time.
    int length = 0;
    for (const Change& c : changes) {
        // The insert phase is announced once with nothing typed yet; that change is skipped so the
        // lengths count up from 1.
        if (c.phase != Phase::insert || c.typed.isEmpty()) continue;
        EXPECT_TRUE(result.startsWith(c.typed));
        EXPECT_EQ(c.typed.size(), ++length);
    }
    EXPECT_EQ(length, 69);
}

TEST_F(HowItWorksDemoTest, LoopReturnsToTheFirstSampleAfterTheThird) {
    demo.autoplay();
    int cycleStart = 0;
    for (int sample = 0; sample < 3; ++sample) {
        const HowItWorksSample& s = howItWorksSamples()[static_cast<std::size_t>(sample)];
        // The three cycles last 10002, 9706 and 7854 ms.
        const int length = 900 + 700 + 240 * static_cast<int>(s.said.size()) + 420 + 600 + typingMs(s.result) + 2600;
        advanceTo(cycleStart + length - 1);
        EXPECT_EQ(demo.index(), sample) << sample;
        EXPECT_EQ(demo.phaseValue(), Phase::done) << sample;
        cycleStart += length;
        advanceTo(cycleStart);
        EXPECT_EQ(demo.index(), (sample + 1) % 3) << sample;
    }
    // 27.562 s in all, against rounded cycle lengths that add up to 27.6.
    EXPECT_NEAR(cycleStart / 1000.0, 10.0 + 9.7 + 7.9, 0.3);
}

TEST_F(HowItWorksDemoTest, PressDuringListeningTakesOverAndCountsEvery230Ms) {
    demo.autoplay();
    // At 2320 ms the loop itself holds the key down, so this press must get past the keyDown_
    // check on manual_ being false.
    advanceTo(1600 + 240 * 3);
    ASSERT_EQ(demo.phaseValue(), Phase::listen);
    ASSERT_TRUE(demo.keyDown());
    ASSERT_FALSE(demo.manual());
    const int runBefore = demo.run();
    demo.pressGestureChanged();
    EXPECT_NE(demo.run(), runBefore);
    EXPECT_TRUE(demo.manual());
    EXPECT_EQ(demo.index(), 1);
    EXPECT_EQ(demo.heard(), 0);
    EXPECT_EQ(demo.phaseValue(), Phase::listen);
    EXPECT_EQ(demo.hint(), QStringLiteral("Přesně takhle to funguje na vašem počítači."));
    const int pressedAt = elapsed();
    // Further changes of the same hold press nothing.
    const int runHeld = demo.run();
    demo.pressGestureChanged();
    demo.pressGestureChanged();
    EXPECT_EQ(demo.run(), runHeld);
    EXPECT_EQ(demo.index(), 1);
    // The hold counts at 230 ms a word instead of the loop's 240, and the twelfth word falls 2760
    // ms after the press.
    for (int k = 1; k <= 12; ++k) {
        advanceTo(pressedAt + 230 * k - 1);
        EXPECT_EQ(demo.heard(), k - 1) << k;
        advanceTo(pressedAt + 230 * k);
        EXPECT_EQ(demo.heard(), k) << k;
    }
    // The retired loop never moves on: the scene stays listening with every word heard.
    advanceTo(pressedAt + 60000);
    EXPECT_EQ(demo.phaseValue(), Phase::listen);
    EXPECT_EQ(demo.heard(), 12);
    EXPECT_TRUE(demo.keyDown());
}

TEST_F(HowItWorksDemoTest, TapFallsBackToIdleAndTheLoopReturnsSevenSecondsLater) {
    demo.autoplay();
    advanceTo(1000);
    demo.press();
    // Held for 300 ms, below the 450 that make a hold.
    advanceTo(1300);
    demo.release();
    EXPECT_EQ(demo.phaseValue(), Phase::idle);
    EXPECT_EQ(demo.heard(), 0);
    EXPECT_FALSE(demo.keyDown());
    EXPECT_TRUE(demo.manual());
    advanceTo(1300 + 6999);
    EXPECT_TRUE(demo.manual());
    EXPECT_EQ(demo.phaseValue(), Phase::idle);
    advanceTo(1300 + 7000);
    EXPECT_FALSE(demo.manual());
    EXPECT_EQ(demo.hint(), QStringLiteral("Vyzkoušejte si to: podržte klávesu a pusťte."));
    // The press had moved to sample 1, but the loop starts again from 0.
    EXPECT_EQ(demo.index(), 0);
    // A full idle phase of 900 ms comes first, so the restart is a fresh cycle.
    advanceTo(1300 + 7000 + 900);
    EXPECT_EQ(demo.phaseValue(), Phase::focus);
}

TEST_F(HowItWorksDemoTest, LongHoldTypesTheWholeResultEvenWithWordsUnheard) {
    demo.press();  // without the loop: index 0 → 1
    EXPECT_EQ(demo.index(), 1);
    // Exactly the tap limit, which already counts as a hold. One word is heard at 230 ms and the
    // second would come at 460.
    advanceTo(450);
    EXPECT_EQ(demo.heard(), 1);
    demo.release();
    EXPECT_EQ(demo.heard(), 12);
    EXPECT_EQ(demo.phaseValue(), Phase::clean);
    advanceTo(949);
    EXPECT_EQ(demo.phaseValue(), Phase::clean);
    EXPECT_EQ(demo.heard(), 12);
    advanceTo(950);
    EXPECT_EQ(demo.phaseValue(), Phase::insert);
    const QString result = howItWorksSamples()[1].result;
    // 66 characters and 11 spaces take 1606 ms, so typing ends at 2556.
    const int typedEnd = 950 + typingMs(result);
    advanceTo(typedEnd);
    EXPECT_EQ(demo.typed(), result);
    EXPECT_EQ(demo.phaseValue(), Phase::done);
    advanceTo(typedEnd + 6999);
    EXPECT_TRUE(demo.manual());
    advanceTo(typedEnd + 7000);
    EXPECT_FALSE(demo.manual());
    EXPECT_EQ(demo.index(), 0);
    EXPECT_EQ(demo.phaseValue(), Phase::idle);
}

TEST_F(HowItWorksDemoTest, SecondPressDuringTheRestStopsThePendingRestart) {
    demo.press();
    advanceTo(100);
    demo.release();
    advanceTo(3000);
    demo.press();
    // The tap's restart was due at 7100 ms, but the press at 3000 raised the generation, so at
    // 15000 the key is still held.
    advanceTo(3000 + 7000 + 5000);
    EXPECT_TRUE(demo.manual());
    EXPECT_EQ(demo.phaseValue(), Phase::listen);
    EXPECT_EQ(demo.hint(), QStringLiteral("Přesně takhle to funguje na vašem počítači."));
}

TEST_F(HowItWorksDemoTest, PressesCycleThroughTheSamples) {
    // The index moves on at the press and survives the release. The four taps span 400 ms, far
    // less than the rest that would bring the loop back to 0.
    const int expected[] = {1, 2, 0, 1};
    for (int i = 0; i < 4; ++i) {
        demo.press();
        EXPECT_EQ(demo.index(), expected[i]) << i;
        advanceTo(elapsed() + 100);
        demo.release();
    }
}

TEST_F(HowItWorksDemoTest, ReleaseWithoutThePressDoesNothing) {
    const int run = demo.run();
    // No loop is running, so the key is up and release returns before it touches run_ or signals.
    demo.release();
    EXPECT_EQ(demo.run(), run);
    EXPECT_TRUE(changes.empty());
}

TEST_F(HowItWorksDemoTest, LeavingWhileFinishingStopsTypingAndNeverRestarts) {
    demo.press();
    advanceTo(1000);
    demo.release();
    // Typing starts at 1500 ms and 110 ms later the sixth character appears, so "Udělej" is on
    // show.
    advanceTo(1500 + 22 * 5);
    ASSERT_EQ(demo.phaseValue(), Phase::insert);
    const QString typed = demo.typed();
    demo.leave();
    advanceTo(60000);
    EXPECT_EQ(demo.typed(), typed);
    EXPECT_EQ(demo.phaseValue(), Phase::insert);
    EXPECT_TRUE(demo.manual());
    // The last wait was not cancelled; it came due, found its generation retired and set no new
    // one.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(HowItWorksDemoTest, ComingBackOnScreenStartsAtTheFirstSample) {
    demo.autoplay();
    // The second cycle runs from 10002 ms, so sample 1 is on stage.
    advanceTo(12000);
    ASSERT_EQ(demo.index(), 1);
    demo.leave();
    advanceTo(13000);
    demo.autoplay();
    EXPECT_EQ(demo.index(), 0);
    advanceTo(13900);
    EXPECT_EQ(demo.phaseValue(), Phase::focus);
}

}  // namespace
}  // namespace velmar::onboarding
