/*
 * Checks the row rules at two levels. saveEditedEntry runs against a real HistoryStore, while
 * HistoryRowState runs with a scripted save action and no store behind it. In the row tests a
 * complete edit therefore takes two calls: saveEdit, then storeTook, which plays the list handing
 * the stored entry back. Time moves only when a test advances the scheduler, so marks and focus
 * change at exact moments.
 */
#include "app/workspace/rules/history_row_rules.h"

#include <functional>

#include <gtest/gtest.h>

#include "app/stores/history_store.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/desktop/testing/fake_pasteboard.h"
#include "platform/files/testing/scoped_data_home.h"

namespace velmar::workspace {
namespace {

using namespace std::chrono_literals;

TEST(HistoryRowRules, ExpandButtonForLongOrMultiLineTexts) {
    struct Case {
        std::string text;
        bool expands;
    } cases[] = {
        {std::string(150, 'a'), false},
        {std::string(151, 'a'), true},
        {"krátký\ntext", true},
        {"krátký\r\ntext", true},
        {"řádek\u2028další", true},
        {"", false},
        // 150 characters of two bytes each: characters count, not bytes.
        {[] { std::string s; for (int i = 0; i < 150; ++i) s += "ž"; return s; }(), false},
    };
    // On failure the size printed is in bytes, so the "ž" case shows as 300, not 150.
    for (const Case& c : cases) EXPECT_EQ(needsExpandButton(c.text), c.expands) << c.text.size();
}

// The draft is compared as typed, so two added blanks already enable the button. Whether such a
// text is stored is decided later, by the store.
TEST(HistoryRowRules, SaveButtonEnabledForARealChange) {
    struct Case {
        std::string draft, stored;
        bool enabled;
    } cases[] = {
        {"", "Ahoj", false},
        {"   \n\t ", "Ahoj", false},
        {"Ahoj", "Ahoj", false},
        {"Ahoj  ", "Ahoj", true},
        {"Ahoj světe", "Ahoj", true},
    };
    for (const Case& c : cases) EXPECT_EQ(canSaveDraft(c.draft, c.stored), c.enabled) << "'" << c.draft << "'";
}

// A history with three dictations, the newest first, and a learner that records its calls.
class SaveEditedEntryTest : public ::testing::Test {
protected:
    SaveEditedEntryTest() {
        store.setCloudKeepsEntries(true);
        // Added oldest first, because the store puts the latest at the front: entries()[0] is
        // "nejnovější" and entries()[2] is "nejstarší". The clock moves a minute before each one.
        for (const char* text : {"nejstarší", "prostřední", "nejnovější"}) {
            clock.advance(60s);
            store.add(text, "success", std::nullopt, std::nullopt, std::nullopt);
        }
    }

    struct Call {
        std::string before, edited;
        bool latest;
    };
    // Returns the same candidate whatever the edit was, so a test sees that learning ran, not what
    // a real learner would find. The lambda captures the fixture and must not outlive it.
    LearnFromEdit learner() {
        return [this](const std::string& before, const std::string& edited, bool latest) {
            calls.push_back({before, edited, latest});
            return std::vector<LearningCandidate>{LearningCandidate::term("Praha", "praha")};
        };
    }

    // The order of these members matters. The data home is in place before the store is built and
    // goes away after it, and the store's initializer uses defaults and clock.
    platform::testing::ScopedDataHome dataHome;
    platform::InMemoryDefaults defaults;
    platform::ManualClock clock;
    HistoryStore store{defaults, clock};
    std::vector<Call> calls;
};

TEST_F(SaveEditedEntryTest, StoresTrimmedTextAndLearnsFromTheShownText) {
    // A copy, not a reference: it keeps "nejnovější" after the store has taken the new text, which
    // is what `before` is checked against.
    const HistoryEntry newest = store.entries()[0];
    const SavedEdit saved = saveEditedEntry(store, learner(), newest, "  Nejnovější v Praze \n");
    EXPECT_TRUE(saved.stored);
    ASSERT_EQ(saved.learned.size(), 1u);
    EXPECT_EQ(store.entries()[0].text, "Nejnovější v Praze");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].before, "nejnovější");
    EXPECT_EQ(calls[0].edited, "Nejnovější v Praze");
    EXPECT_TRUE(calls[0].latest);

    // Index 2 still holds the oldest entry, since an edit leaves the order alone.
    const HistoryEntry older = store.entries()[2];
    EXPECT_TRUE(saveEditedEntry(store, learner(), older, "Nejstarší").stored);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[1].latest);
}

// Three ways for the store to say no: nothing left after trimming, nothing changed after trimming,
// and an unknown id. In each case the learner must not even be called, hence the check on `calls`
// at the end.
TEST_F(SaveEditedEntryTest, RefusedTextsStoreAndLearnNothing) {
    const HistoryEntry middle = store.entries()[1];
    HistoryEntry gone = middle;
    // A fresh id stands for a deleted entry: the text is real, but the store has nothing under
    // that id.
    gone.id = platform::Uuid::random();
    struct Case {
        const char* name;
        HistoryEntry entry;
        std::string text;
    } cases[] = {
        {"blank", middle, " \n "},
        {"only blanks added", middle, "  prostřední\n"},
        {"deleted meanwhile", gone, "jiný text"},
    };
    for (const Case& c : cases) {
        const SavedEdit saved = saveEditedEntry(store, learner(), c.entry, c.text);
        EXPECT_FALSE(saved.stored) << c.name;
        EXPECT_TRUE(saved.learned.empty()) << c.name;
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(store.entries()[1].text, "prostřední");
}

// createdAt is not set because the row state never reads it.
HistoryEntry rowEntry(std::string text, std::string outcome = "success") {
    HistoryEntry e;
    e.id = platform::Uuid::random();
    e.text = std::move(text);
    e.outcome = std::move(outcome);
    return e;
}

// A row over a scripted save: it returns `nextSave` and records what it was given.
class HistoryRowStateTest : public ::testing::Test {
protected:
    // Destroys the row made before, so a reference from an earlier call is no longer valid after
    // this one.
    HistoryRowState& makeRow(HistoryEntry entry) {
        HistoryRowState::Actions actions;
        actions.remove = [this] { ++removes; };
        actions.save = [this](const std::string& draft) {
            saves.push_back(draft);
            // nextSave is read when the save runs, so a test sets it any time before saveEdit.
            return nextSave;
        };
        actions.unlearn = [this](const LearningCandidate& item) { unlearned.push_back(item); };
        row = std::make_unique<HistoryRowState>(std::move(entry), std::move(actions), scheduler, pasteboard);
        return *row;
    }
    // The list hands the row the entry as the store now holds it.
    void storeTook(const std::string& text) {
        // Starts from the row's current entry, so the id and outcome stay and only the text
        // differs.
        HistoryEntry updated = row->entry();
        updated.text = text;
        row->setEntry(updated);
    }

    platform::ManualClock clock;
    platform::ManualScheduler scheduler{clock};
    platform::FakePasteboard pasteboard;
    // Declared after the scheduler and pasteboard it refers to, so it is destroyed first and can
    // still cancel its timers.
    std::unique_ptr<HistoryRowState> row;
    SavedEdit nextSave{true, {}};
    std::vector<std::string> saves;
    std::vector<LearningCandidate> unlearned;
    int removes = 0;
};

const LearningCandidate praha = LearningCandidate::term("Praha", "praha");
const LearningCandidate no = LearningCandidate::filler("no");
const LearningCandidate dot = LearningCandidate::timeStyle(NormalizationOptions::TimeStyle::dot);

TEST_F(HistoryRowStateTest, EditingHidesTheExpandButtonAndFocusesTheEditor) {
    HistoryRowState& r = makeRow(rowEntry(std::string(151, 'x')));
    EXPECT_TRUE(r.showsExpandButton());
    r.toggleExpanded();
    EXPECT_TRUE(r.expanded());
    r.startEditing();
    EXPECT_TRUE(r.editing());
    EXPECT_EQ(r.draft(), std::string(151, 'x'));
    EXPECT_FALSE(r.showsExpandButton());
    // The draft starts as the stored text, so there is nothing to save yet.
    EXPECT_FALSE(r.canSave());
    EXPECT_FALSE(r.editorFocused());
    // Focus is scheduled with no delay, but it still waits for the scheduler to run; advancing by
    // zero is enough.
    scheduler.advance(0ms);
    EXPECT_TRUE(r.editorFocused());
    r.cancelEdit();
    EXPECT_FALSE(r.editing());
    EXPECT_TRUE(r.draft().empty());
}

TEST_F(HistoryRowStateTest, CopyPutsTheDraftWhileEditingAndConfirmsUntilAfterTheLastCopy) {
    HistoryRowState& r = makeRow(rowEntry("uložený text"));
    r.copyText();
    EXPECT_EQ(pasteboard.plainText(), "uložený text");
    EXPECT_TRUE(r.copied());
    scheduler.advance(1s);
    r.startEditing();
    r.setDraft("rozepsaný text");
    r.copyText();
    EXPECT_EQ(pasteboard.plainText(), "rozepsaný text");
    scheduler.advance(1s);  // 2 s after the first copy, 1 s after the second
    EXPECT_TRUE(r.copied());
    // Now 1.5 s have passed since the second copy, which is the full time of the mark.
    scheduler.advance(500ms);
    EXPECT_FALSE(r.copied());
}

TEST_F(HistoryRowStateTest, SaveThatLearnedNothingShowsSavedForTwoAndAHalfSeconds) {
    HistoryRowState& r = makeRow(rowEntry("Ahoj"));
    r.startEditing();
    r.setDraft("Ahoj světe  ");
    ASSERT_TRUE(r.canSave());
    r.saveEdit();
    // The row passes on the draft with its trailing blanks; trimming is left to the save behind
    // the action.
    ASSERT_EQ(saves, std::vector<std::string>{"Ahoj světe  "});
    EXPECT_FALSE(r.editing());
    EXPECT_TRUE(r.draft().empty());
    // Equals the trimmed draft, so the row takes it as its own save and the mark goes on.
    storeTook("Ahoj světe");
    EXPECT_TRUE(r.showsSavedMark());
    scheduler.advance(2400ms);
    EXPECT_TRUE(r.showsSavedMark());
    scheduler.advance(100ms);
    EXPECT_FALSE(r.showsSavedMark());
}

TEST_F(HistoryRowStateTest, SaveTheStoreRefusedShowsNoSavedMark) {
    HistoryRowState& r = makeRow(rowEntry("Ahoj"));
    r.startEditing();
    r.setDraft("Ahoj světe");
    nextSave = SavedEdit{false, {}};  // deleted by a sync meanwhile
    r.saveEdit();
    EXPECT_FALSE(r.editing());
    EXPECT_FALSE(r.saved());
    EXPECT_FALSE(r.showsSavedMark());
    scheduler.advance(0ms);  // the editor's focus
    // Once the focus timer has run nothing is left waiting, which shows that a refused save starts
    // no reset.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(HistoryRowStateTest, OwnSaveKeepsItsChipsWhileAForeignChangeClearsThem) {
    HistoryRowState& r = makeRow(rowEntry("v praze"));
    r.startEditing();
    r.setDraft("v Praze\n");
    // The row never checks the candidates against the text, so any chips will do here.
    nextSave = SavedEdit{true, {praha, no}};
    r.saveEdit();
    EXPECT_EQ(r.learned(), (std::vector<LearningCandidate>{praha, no}));
    EXPECT_FALSE(r.showsSavedMark());
    scheduler.advance(0ms);  // the editor's focus
    // The save was stored, yet no reset is waiting: with chips on show, the time of the mark has
    // not begun.
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    storeTook("v Praze");  // our own save reaching the row
    EXPECT_EQ(r.learned().size(), 2u);
    EXPECT_FALSE(r.showsSavedMark());

    // The remembered text was used up by the change before, so this one counts as foreign.
    // Clearing the chips uncovers the mark and starts its 2.5 s.
    storeTook("v Praze, z jiného zařízení");  // a sync from elsewhere
    EXPECT_TRUE(r.learned().empty());
    // The mark that comes back does not stay for good.
    EXPECT_TRUE(r.showsSavedMark());
    scheduler.advance(2500ms);
    EXPECT_FALSE(r.showsSavedMark());
}

// A foreign text arriving during an edit replaces the row's entry but must not touch what the user
// is typing.
TEST_F(HistoryRowStateTest, AChangeWhileEditingKeepsDraftAndChips) {
    HistoryRowState& r = makeRow(rowEntry("v praze"));
    r.startEditing();
    r.setDraft("v Praze");
    nextSave = SavedEdit{true, {praha}};
    r.saveEdit();
    storeTook("v Praze");
    r.startEditing();
    EXPECT_TRUE(r.learned().empty());  // a new edit removes the chips of the last save
    r.setDraft("v Praze dnes");
    storeTook("odjinud");
    EXPECT_EQ(r.draft(), "v Praze dnes");
    EXPECT_TRUE(r.editing());
}

TEST_F(HistoryRowStateTest, ForgetRemovesEveryEqualChipAndTheSavedMarkThenClears) {
    HistoryRowState& r = makeRow(rowEntry("text"));
    r.startEditing();
    r.setDraft("Text");
    // The same candidate twice: forgetting it once removes both chips, with a single call to
    // unlearn.
    nextSave = SavedEdit{true, {praha, dot, praha}};
    r.saveEdit();
    storeTook("Text");

    r.forget(praha);
    EXPECT_EQ(unlearned, std::vector<LearningCandidate>{praha});
    EXPECT_EQ(r.learned(), std::vector<LearningCandidate>{dot});
    EXPECT_FALSE(r.showsSavedMark());
    // Passes a reference into the row's own list. forget has to copy the item first, as erasing
    // would pull it away during the call.
    r.forget(r.learned()[0]);
    EXPECT_EQ(unlearned.size(), 2u);
    EXPECT_EQ(unlearned[1], dot);
    EXPECT_TRUE(r.showsSavedMark());
    scheduler.advance(2500ms);
    EXPECT_FALSE(r.showsSavedMark());
}

// The default nextSave is stored with nothing learned, so the mark shows at once without any chip
// to forget.
TEST_F(HistoryRowStateTest, StartEditingClearsTheSavedMark) {
    HistoryRowState& r = makeRow(rowEntry("a"));
    r.startEditing();
    r.setDraft("b");
    r.saveEdit();
    storeTook("b");
    ASSERT_TRUE(r.showsSavedMark());
    r.startEditing();
    EXPECT_FALSE(r.showsSavedMark());
}

TEST_F(HistoryRowStateTest, LeavingTheScreenStopsTheResetsAndKeepsTheFlags) {
    HistoryRowState& r = makeRow(rowEntry("a"));
    r.copyText();
    r.startEditing();
    r.setDraft("b");
    r.saveEdit();
    r.leftScreen();
    // Longer than both the 1.5 s of the copy mark and the 2.5 s of the saved mark, so a timer
    // still running would have cleared its flag.
    scheduler.advance(5s);
    EXPECT_TRUE(r.copied());
    EXPECT_TRUE(r.saved());
}

// The outcome is compared exactly, so "Success" with a capital letter also counts as a failure.
TEST_F(HistoryRowStateTest, MarksAndRemove) {
    struct Case {
        std::string outcome;
        bool failure;
    } cases[] = {{"success", false}, {"error", true}, {"empty", true}, {"Success", true}};
    for (const Case& c : cases) EXPECT_EQ(makeRow(rowEntry("a", c.outcome)).showsFailureMark(), c.failure) << c.outcome;
    HistoryRowState& r = makeRow(rowEntry("a"));
    // Removing goes straight to the action, even in the middle of an edit.
    r.startEditing();
    r.remove();
    EXPECT_EQ(removes, 1);
}

// The steps share one row and build on each other, so their order matters. The copy's reset is due
// 1500 ms after the copy, and no time passes in between. That same advance also runs the pending
// focus, which leaves the transition as it is.
TEST_F(HistoryRowStateTest, EachFlagChangeCarriesItsAnimationTime) {
    using T = HistoryRowState::Transition;
    HistoryRowState& r = makeRow(rowEntry(std::string(151, 'x')));
    struct Step {
        const char* what;
        std::function<void()> act;
        T transition;
        int ms;
    } steps[] = {
        {"expand", [&] { r.toggleExpanded(); }, T::expanded, 200},
        {"copy", [&] { r.copyText(); }, T::copied, 160},
        {"edit", [&] { r.startEditing(); }, T::editing, 180},
        {"type", [&] { r.setDraft("y"); }, T::none, 0},
        {"copy's reset", [&] { scheduler.advance(1500ms); }, T::copied, 160},
        {"save", [&] { r.saveEdit(); }, T::editing, 180},
        {"text from elsewhere", [&] { storeTook("z"); }, T::none, 0},
        {"edit again", [&] { r.startEditing(); }, T::editing, 180},
        {"cancel", [&] { r.cancelEdit(); }, T::editing, 180},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(r.lastTransition(), step.transition) << step.what;
        EXPECT_EQ(HistoryRowState::transitionDuration(r.lastTransition()).count(), step.ms) << step.what;
    }
}

}  // namespace
}  // namespace velmar::workspace
