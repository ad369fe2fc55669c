/*
 * Drives the controller's two ways of learning from edits: the watch that follows an insertion,
 * and the explicit edit with its undo. The watch tests fill a fake field, call observeInsertion,
 * change the field and advance manual time, then read the outcome from the dictation log and the
 * personal dictionary. The explicit tests call learnFromEdit, unlearn and forgetLearned and
 * compare the returned candidates with the settings and the dictionary. The fixture starts a new
 * controller for each test, so state carries over only within one test body, and several tests
 * count on that.
 */
#include "app/controller/app_controller.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "platform/log/capture_log_sink.h"

namespace velmar::controllertest {
namespace {

using TimeStyle = NormalizationOptions::TimeStyle;
using DateStyle = NormalizationOptions::DateStyle;
using C = LearningCandidate;

// What the editor held before the dictation; the caret stood at its end.
const std::string before = "Zapis: ";
// Both texts are 30 units long and differ in one word, so the correction adds no length and yields
// a single candidate: the term Kubernetes with the alias kubernetis.
const std::string inserted = "nasadime to na kubernetis dnes";
const std::string corrected = "nasadime to na Kubernetes dnes";

class LearningTest : public AppControllerHarness {
protected:
    LearningTest() {
        // The work queued by the start has to run before the log is cleared; a line it wrote later
        // would count as one of the watch's.
        make().start();
        settle();
        // Only what the watch logs: the start's own line is not this test's.
        logs.sink().clear();
    }

    // Describes the field as it was before the insertion: an empty selection at 7 and a count of 7
    // for "Zapis: ". The byte size serves as the unit count only because the text is plain ASCII.
    static FocusTarget fieldTarget() {
        FocusTarget target = editorTarget();
        target.selection = platform::AXRange{static_cast<std::int64_t>(before.size()), 0};
        target.characterCount = static_cast<std::int64_t>(before.size());
        return target;
    }

    // The dictation landed in the editor; the watch starts.
    void insertAndObserve(const FocusTarget& target = fieldTarget()) {
        // The field already holds the 37 units after the insertion while the target still tells of
        // the 7 before it; the watch is given both sides of the change.
        context.fieldText = before + inserted;
        controller->observeInsertion(inserted, target);
        settle();
    }

    // Filtering by category keeps lines of other parts of the program out of the comparison, so an
    // empty result means that the watch reported nothing.
    std::vector<std::string> dictationLines() const {
        std::vector<std::string> lines;
        for (const auto& record : logs.records()) {
            if (record.category == "dictation") lines.push_back(record.message);
        }
        return lines;
    }

    // Both strings are compared exactly. A term that is present without the alias counts as not
    // learned, which lets a test add the term first and still see the alias arrive.
    bool learnedAlias(std::string_view canonical, std::string_view alias) const {
        for (const auto& entry : dictionary->personal()) {
            if (entry.canonical == canonical &&
                std::find(entry.aliases.begin(), entry.aliases.end(), alias) != entry.aliases.end()) {
                return true;
            }
        }
        return false;
    }

    // As a member, the capture is in place before the constructor's body starts the controller.
    platform::ScopedLogCapture logs;
};

// An edit that was seen but promoted nothing still writes a line, so this outcome differs from a
// watch that stays silent.
const std::string promotedNone = "observed a bounded post-insertion edit; promoted 0 term(s)";
const std::string promotedOne = "observed a bounded post-insertion edit; promoted 1 term(s)";

// MARK: the watch after an insertion

TEST_F(LearningTest, AFieldLeftAloneForEightSecondsTeachesNothingAndLogsNothing) {
    // A personal term is learned at its first sighting, so the silence below comes from the watch
    // and not from a missing second sighting.
    dictionary->upsert("Kubernetes", {}, false);
    insertAndObserve();
    // The steps reach 2, 5 and 8 s after the insertion.
    advance(2);
    advance(3);
    advance(3);
    // The watch is over: a fix made now is no longer seen.
    context.fieldText = before + corrected;
    advance(10);
    EXPECT_FALSE(learnedAlias("Kubernetes", "kubernetis"));
    EXPECT_TRUE(dictationLines().empty());
}

TEST_F(LearningTest, ACorrectionSeenInTwoDictationsIsLearnedAtTheSecond) {
    // The term is not in the personal dictionary here, so the first sighting is only counted: the
    // line says 0 promoted and the alias is missing.
    insertAndObserve();
    context.fieldText = before + corrected;
    advance(2);
    EXPECT_EQ(dictationLines(), std::vector<std::string>{promotedNone});
    EXPECT_FALSE(learnedAlias("Kubernetes", "kubernetis"));
    // The watch ended with its first edit.
    advance(6);
    EXPECT_EQ(dictationLines().size(), 1u);

    // The same correction again. The controller kept the first sighting and the log was not
    // cleared, so both lines are expected, in order.
    insertAndObserve();
    context.fieldText = before + corrected;
    advance(2);
    EXPECT_EQ(dictationLines(), (std::vector<std::string>{promotedNone, promotedOne}));
    EXPECT_TRUE(learnedAlias("Kubernetes", "kubernetis"));
}

TEST_F(LearningTest, APersonalTermIsLearnedAtItsFirstSighting) {
    // This entry is the one difference from the first dictation of the test above; with it a
    // single sighting promotes the alias.
    dictionary->upsert("Kubernetes", {}, false);
    insertAndObserve();
    context.fieldText = before + corrected;
    advance(2);
    EXPECT_EQ(dictationLines(), std::vector<std::string>{promotedOne});
    EXPECT_TRUE(learnedAlias("Kubernetes", "kubernetis"));
}

TEST_F(LearningTest, ARewriteOrAnAddedParagraphTeachesNothingAndEndsTheWatch) {
    // The added paragraph is 13 units, far below the 64 the watch follows, so it is not the length
    // that rules it out. The rewrite contains the term itself, which shows that finding the term
    // is not enough.
    const std::string added = corrected + "\n\nPak zavolam";
    const std::string rewritten = "zitra Kubernetes nebude";
    for (const std::string& edit : {added, rewritten}) {
        SCOPED_TRACE(edit);
        logs.sink().clear();
        dictionary->upsert("Kubernetes", {}, false);
        insertAndObserve();
        context.fieldText = before + edit;
        advance(2);
        // Later checks would see the plain correction; the watch is already over.
        context.fieldText = before + corrected;
        // These steps reach 5 and 8 s. A watch that had only skipped the check at 2 s would find
        // the plain correction here and promote it, as the next test shows.
        advance(3);
        advance(3);
        EXPECT_FALSE(learnedAlias("Kubernetes", "kubernetis"));
        EXPECT_TRUE(dictationLines().empty());
    }
}

TEST_F(LearningTest, ACheckThatCannotSeeTheStretchIsSkippedAndALaterOneLearns) {
    struct Case {
        std::string name;
        // Sets up what the first check sees; the second sees the plain correction.
        std::function<void()> firstCheck;
    };
    // In the first row 65 units follow a correction as long as the insertion, which is one unit
    // over the limit. The other rows take away the application in front and the readable field.
    const Case cases[] = {
        {"more than 64 units typed beyond the insertion",
         [this] { context.fieldText = before + corrected + std::string(65, 'x'); }},
        {"another application in front", [this] {
             context.fieldText = before + corrected;
             workspace.activate({77, std::string("org.example.mail"), std::string("Mail"), false});
         }},
        {"the field cannot be read", [this] { context.fieldText.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logs.sink().clear();
        dictionary->upsert("Kubernetes", {}, false);
        // Drops the alias learned in the row before; otherwise the last expectation of this row
        // would hold without a new promotion.
        dictionary->unlearn("Kubernetes", "kubernetis");
        workspace.activate({1234, std::string("org.example.editor"), std::string("Editor"), false});
        insertAndObserve();
        c.firstCheck();
        advance(2);
        // A skipped check writes no line at all, not even one with 0 promoted.
        EXPECT_TRUE(dictationLines().empty());
        // Together with the new field text this undoes whatever the first check met, so the check
        // at 5 s sees the plain correction.
        workspace.activate({1234, std::string("org.example.editor"), std::string("Editor"), false});
        context.fieldText = before + corrected;
        advance(3);
        EXPECT_EQ(dictationLines(), std::vector<std::string>{promotedOne});
        EXPECT_TRUE(learnedAlias("Kubernetes", "kubernetis"));
    }
}

TEST_F(LearningTest, ExactlySixtyFourUnitsOfGrowthAreStillWatched) {
    dictionary->upsert("Kubernetes", {}, false);
    // One word more: 64 units beyond the inserted length, the most the watch follows.
    const std::string grown = corrected + " " + std::string(63, 'x');
    insertAndObserve();
    context.fieldText = before + grown;
    advance(2);
    // How many terms were promoted is left open; one line is enough to show that the check was not
    // skipped.
    ASSERT_EQ(dictationLines().size(), 1u);
}

TEST_F(LearningTest, OnlyAFieldWithAKnownSelectionAndCountOutsideAWebAreaIsWatched) {
    dictionary->upsert("Kubernetes", {}, false);
    struct Case {
        std::string name;
        std::function<void(FocusTarget&)> change;
    };
    const Case cases[] = {
        {"web area", [](FocusTarget& t) { t.inWebArea = true; }},
        {"no selection", [](FocusTarget& t) { t.selection.reset(); }},
        {"no character count", [](FocusTarget& t) { t.characterCount.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new target for each row, so that each case lacks exactly one of the conditions.
        FocusTarget target = fieldTarget();
        c.change(target);
        insertAndObserve(target);
        context.fieldText = before + corrected;
        advance(8);
        EXPECT_TRUE(dictationLines().empty());
        EXPECT_FALSE(learnedAlias("Kubernetes", "kubernetis"));
    }
}

TEST_F(LearningTest, ANewInsertionReplacesTheRunningWatchAndTerminationEndsIt) {
    dictionary->upsert("Kubernetes", {}, false);
    insertAndObserve();
    advance(1);
    // The second insertion's watch starts its own 2 s from here.
    insertAndObserve();
    context.fieldText = before + corrected;
    // Now 2.5 s after the first insertion and 1.5 s after the second. Silence proves that the
    // first watch is gone, since its check was due at 2 s; the next half second reaches the check
    // of the second.
    advance(1.5);
    EXPECT_TRUE(dictationLines().empty());
    advance(0.5);
    EXPECT_EQ(dictationLines(), std::vector<std::string>{promotedOne});

    logs.sink().clear();
    // Without the alias and the old line, a watch that outlived terminate would show up as a new
    // promotion.
    dictionary->unlearn("Kubernetes", "kubernetis");
    insertAndObserve();
    controller->terminate();
    context.fieldText = before + corrected;
    advance(8);
    EXPECT_TRUE(dictationLines().empty());
}

// MARK: explicit edits

TEST_F(LearningTest, AnExplicitEditAppliesFillersAndStylesAndReportsAKnownFillerAgain) {
    // The field fillers holds the whole list after the row, while applied holds what the edit
    // returned. In the second row "no" is returned again although the list has it, and only
    // "prostě" is added.
    struct Case {
        std::string original;
        std::string edited;
        std::vector<C> applied;
        std::vector<std::string> fillers;
        TimeStyle timeStyle;
        DateStyle dateStyle;
    };
    // Run in order over the same settings.
    const Case cases[] = {
        {"no tak jo pošli to", "tak pošli to", {C::filler("no"), C::filler("jo")}, {"no", "jo"}, TimeStyle::colon,
         DateStyle::spaced},
        {"no prostě pošli to", "pošli to", {C::filler("no"), C::filler("prostě")}, {"no", "jo", "prostě"},
         TimeStyle::colon, DateStyle::spaced},
        {"sejdeme se v 9:30", "sejdeme se v 9.30", {C::timeStyle(TimeStyle::dot)}, {"no", "jo", "prostě"},
         TimeStyle::dot, DateStyle::spaced},
        // The style in force already: nothing to apply.
        {"v 9:30", "v 9.30", {}, {"no", "jo", "prostě"}, TimeStyle::dot, DateStyle::spaced},
        {"přijď 16. 10.", "přijď 16.10.", {C::dateStyle(DateStyle::compact)}, {"no", "jo", "prostě"}, TimeStyle::dot,
         DateStyle::compact},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.original + " → " + c.edited);
        EXPECT_EQ(controller->learnFromEdit(c.original, c.edited, false), c.applied);
        EXPECT_EQ(settings->personalFillers(), c.fillers);
        EXPECT_EQ(settings->normalization().timeStyle, c.timeStyle);
        EXPECT_EQ(settings->normalization().dateStyle, c.dateStyle);
    }
    // The front line belongs to the first row, whose two dropped fillers count as 2 items and
    // leave the rewrite ratio at 0.
    EXPECT_EQ(dictationLines().front(), "learned 2 item(s) from an explicit edit (rewrite ratio 0.000000)");
    // All the edits above passed false as the last argument, so the last text was never set; the
    // next test passes true.
    EXPECT_EQ(controller->lastTranscript(), std::nullopt);

    controller->unlearn(C::filler("no"));
    EXPECT_EQ(settings->personalFillers(), (std::vector<std::string>{"jo", "prostě"}));
    // The undo goes back to the style in force before the learned change, which was spaced.
    controller->unlearn(C::dateStyle(DateStyle::compact));
    EXPECT_EQ(settings->normalization().dateStyle, DateStyle::spaced);
}

TEST_F(LearningTest, AnExplicitTermNeedsTwoSightingsUnlessPersonalAndUpdatesTheLastText) {
    // The first sighting returns nothing to apply, yet the last text is replaced by the edited one
    // all the same.
    EXPECT_TRUE(controller->learnFromEdit("mám windows jedenáct", "mám Windows 11", true).empty());
    EXPECT_EQ(controller->lastTranscript(), "mám Windows 11");
    EXPECT_EQ(controller->learnFromEdit("mám windows jedenáct", "mám Windows 11", true),
              std::vector<C>{C::term("Windows", "windows")});
    EXPECT_TRUE(learnedAlias("Windows", "windows"));
    EXPECT_EQ(dictationLines().back(), "learned 1 item(s) from an explicit edit (rewrite ratio 0.333333)");

    // A term already in the personal dictionary is returned at its first sighting.
    dictionary->upsert("Praze", {}, false);
    EXPECT_EQ(controller->learnFromEdit("v praze", "v Praze", true), std::vector<C>{C::term("Praze", "praze")});
    // The undo removes the alias of the named term and leaves the other learned one alone.
    controller->unlearn(C::term("Windows", "windows"));
    EXPECT_FALSE(learnedAlias("Windows", "windows"));
    EXPECT_TRUE(learnedAlias("Praze", "praze"));
}

TEST_F(LearningTest, UndoingEitherOfTwoTimeStyleChangesRestoresTheStyleBeforeTheLatest) {
    // The style goes from the default to dot and then to padded. The undo leads to dot, the style
    // before the latest change, whichever of the two candidates it is given.
    for (const C& undone : {C::timeStyle(TimeStyle::padded), C::timeStyle(TimeStyle::dot)}) {
        SCOPED_TRACE(undone.title());
        // The second pass needs the default style again: with dot still in force the first edit
        // would have nothing to apply and return an empty list.
        settings->setNormalization(NormalizationOptions{});
        ASSERT_EQ(controller->learnFromEdit("v 9:30", "v 9.30", false), std::vector<C>{C::timeStyle(TimeStyle::dot)});
        ASSERT_EQ(controller->learnFromEdit("v 9:30", "v 09:30", false),
                  std::vector<C>{C::timeStyle(TimeStyle::padded)});
        controller->unlearn(undone);
        EXPECT_EQ(settings->normalization().timeStyle, TimeStyle::dot);
        // The remembered style stays: a second undo changes nothing.
        controller->unlearn(undone);
        EXPECT_EQ(settings->normalization().timeStyle, TimeStyle::dot);
    }
}

TEST_F(LearningTest, UndoOfAStyleWithNothingLearnedChangesNothing) {
    // The padded style is set by hand, so no learned change has left a style to return to, and
    // both undos must leave the whole options equal.
    NormalizationOptions options;
    options.timeStyle = TimeStyle::padded;
    settings->setNormalization(options);
    controller->unlearn(C::timeStyle(TimeStyle::dot));
    controller->unlearn(C::dateStyle(DateStyle::compact));
    EXPECT_EQ(settings->normalization(), options);
}

TEST_F(LearningTest, ForgettingEmptiesFillersAndLearnedTermsButKeepsTheStyles) {
    // The edit is made twice because a term that is not personal needs two sightings.
    controller->learnFromEdit("mám windows jedenáct", "mám Windows 11", false);
    controller->learnFromEdit("mám windows jedenáct", "mám Windows 11", false);
    controller->learnFromEdit("no tak jo pošli to", "tak pošli to", false);
    controller->learnFromEdit("sejdeme se v 9:30", "sejdeme se v 9.30", false);
    controller->learnFromEdit("přijď 16. 10.", "přijď 16.10.", false);
    ASSERT_TRUE(learnedAlias("Windows", "windows"));

    controller->forgetLearned();
    EXPECT_TRUE(settings->personalFillers().empty());
    EXPECT_FALSE(learnedAlias("Windows", "windows"));
    EXPECT_EQ(dictionary->learnedCount(), 0);
    EXPECT_EQ(settings->normalization().timeStyle, TimeStyle::dot);
    EXPECT_EQ(settings->normalization().dateStyle, DateStyle::compact);
    // The styles before the learned changes are still remembered for undo.
    controller->unlearn(C::timeStyle(TimeStyle::dot));
    // Forgetting did not clear the remembered style, so the undo still finds colon, the one in
    // force before the learned dot.
    EXPECT_EQ(settings->normalization().timeStyle, TimeStyle::colon);
}

}  // namespace
}  // namespace velmar::controllertest
