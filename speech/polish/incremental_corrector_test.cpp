/*
 * Exercises the corrector with scripted models, first its static text helpers, then the background
 * path and the final pass. Most tests share a fixture whose task queue and manual clock replace
 * threads and real time: feed leaves a task in the queue, runNext performs it on the calling
 * thread, and the recorded model calls show what was sent. Later tests depend on that order, since
 * finish builds on whatever correction the earlier tasks left. The waiting fixture puts a blocked
 * background call and a finish on threads of their own, and the last two tests use the corrector's
 * default threads and timers.
 */
#include "speech/polish/incremental_corrector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/concurrency/one_shot.h"
#include "platform/net/net_error.h"
#include "speech/polish/corrector_prompt.h"
#include "speech/testing/speech_fakes.h"

namespace velmar {
namespace {

using speechtest::ScriptedModel;
using speechtest::TaskQueue;
using Call = ScriptedModel::Call;

// A finished clause of exactly `length` characters: one word and a comma.
std::string clause(std::size_t length, char letter = 'x') { return std::string(length - 1, letter) + ","; }

// What the model makes of a text: its first letter capitalised.
std::string corrected(std::string text) {
    // Works on the first byte, so "dál" becomes "Dál", while a text that begins with a multi-byte
    // letter is not capitalised as a letter. The cast matters because toupper is undefined for
    // negative char values.
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// A model that corrects what it is given: the text, or the continuation alone after a corrected
// start.
std::optional<std::string> correcting(const Call& call, std::stop_token) {
    // With this heading in the prompt, the answer covers just what follows it; repeating the
    // corrected start would double it once the pieces are joined.
    const std::string heading = "Pokračování:\n";
    const std::size_t at = call.text.find(heading);
    return corrected(at == std::string::npos ? call.text : call.text.substr(at + heading.size()));
}

// A mark counts when white space follows it: the last full stop of "První věta. Druhá věta." ends
// the text, and the one in "a.b c" stands before a letter. The ellipsis and the emoji take several
// bytes, so the cut must fall on a character boundary.
TEST(IncrementalCorrectorParts, FindsTheFinishedPartOfAText) {
    const std::pair<const char*, const char*> cases[] = {
        {"bez jediného znaménka", ""},
        {"Ahoj, jak se máš", "Ahoj,"},
        {"První věta. Druhá věta.", "První věta."},
        {"Věta! Další?\nTřetí", "Věta! Další?"},
        {"No… a pak; konec", "No… a pak;"},
        {"a.b c", ""},
        {"Tab.\tdál", "Tab."},
        {"Palec 👍, dál", "Palec 👍,"},
        {"", ""},
    };
    for (const auto& [text, prefix] : cases) EXPECT_EQ(IncrementalCorrector::stablePrefix(text), prefix) << text;
}

TEST(IncrementalCorrectorParts, JudgesWhetherAnAnswerCanBeACorrection) {
    // Ten words and 49 characters, so the table can test exact limits: five words pass and four do
    // not; 22 words (2 × 10 + 2) pass and 23 do not; 138 characters (2 × 49 + 40) pass and 139 do
    // not. Characters are counted, not bytes, as the accented letters would otherwise raise the
    // limit.
    const std::string ten = "jedna dva tři čtyři pět šest sedm osm devět deset";
    const std::tuple<std::string, std::string, bool> cases[] = {
        {"sedm osm devět deset", ten, false},
        {"šest sedm osm devět deset", ten, true},
        {"jedna dva tři čtyři pět", ten, false},  // half the words, but the end is gone
        {"a b c d e", ten, false},
        {"a b c d e f g h i j k l m n o p q r s osm devět deset", ten, true},
        {"a b c d e f g h i j k l m n o p q r s t osm devět deset", ten, false},
        {std::string(2 * 49 + 40, 'x'), ten, false},  // five words would be enough, but too long
        {std::string(2 * 49 + 40 - 26, 'x') + " šest sedm osm devět deset", ten, true},
        {std::string(2 * 49 + 40 - 25, 'x') + " šest sedm osm devět deset", ten, false},
        {"slovo", "slovo", true},
        {"dvě\nslova a ještě", "slovo", true},
        {"jedna dvě tři čtyři pět", "slovo", false},
        {"", "slovo", false},
        {" \n ", "slovo", false},
        {"cokoli", " \t ", false},
        {"slova", "tři malá slova", true},
        {"x", "tři malá slova", false},
        {"Ve čtvrtek.", "ve středu, teda ne, ve čtvrtek", true},  // the words taken back are not missing
        {"Ve středu.", "ve středu, teda ne, ve čtvrtek", false},
        {"Nevím.", "no prostě nevím jako", true},  // nor are the fillers dropped
    };
    for (const auto& [candidate, source, plausible] : cases) {
        EXPECT_EQ(IncrementalCorrector::isPlausible(candidate, source), plausible) << candidate << " / " << source;
    }
}

TEST(IncrementalCorrectorParts, JoinsCorrectedPiecesWithOneSpace) {
    // The no-break space must be trimmed as well, although it takes two bytes in UTF-8 and is no
    // ASCII white space.
    EXPECT_EQ(IncrementalCorrector::joinCorrected(" Začátek,\t", "\u00a0pokračování. "), "Začátek, pokračování.");
    EXPECT_EQ(IncrementalCorrector::joinCorrected(" ", "b"), "b");
    // When one side is blank the other comes back as it was, here with its line break still in
    // place.
    EXPECT_EQ(IncrementalCorrector::joinCorrected("a\n", "\t"), "a\n");
}

class IncrementalCorrectorTest : public ::testing::Test {
protected:
    // The parameter hides the member of the same name, hence `this->model`. Each call replaces the
    // member, so call counts read afterwards belong to the latest corrector.
    std::unique_ptr<IncrementalCorrector> make(std::shared_ptr<ScriptedModel> model, int growth = 40) {
        this->model = model;
        return std::make_unique<IncrementalCorrector>(model, growth, timers, tasks.starter());
    }

    // Must stay above `timers`, whose initialiser uses it: members are built in the order they are
    // declared.
    platform::ManualClock clock;
    std::shared_ptr<platform::ManualScheduler> timers = std::make_shared<platform::ManualScheduler>(clock);
    TaskQueue tasks;
    // Held here as well as by the corrector, so the recorded calls can still be read after a
    // corrector has been destroyed.
    std::shared_ptr<ScriptedModel> model;
};

TEST_F(IncrementalCorrectorTest, CorrectsTheFinishedPartOnceItHasGrownEnough) {
    auto corrector = make(std::make_shared<ScriptedModel>(correcting));
    // 39 letters and a comma: exactly the minimum growth of 40.
    const std::string first = clause(40, 'a');

    // The finished part is 39 characters, one short; the unfinished " a dál" after it does not
    // count towards the growth.
    corrector->feed(clause(39, 'a') + " a dál");
    EXPECT_EQ(tasks.pending(), 0u);
    corrector->feed(first + " a dál");
    ASSERT_EQ(tasks.pending(), 1u);
    ASSERT_TRUE(tasks.runNext());
    ASSERT_EQ(model->calls().size(), 1u);
    EXPECT_EQ(model->calls()[0].text, first);
    EXPECT_EQ(model->calls()[0].instructions, CorrectorPrompt::instructions);
    // Background calls have a time-out of their own; the formula finish uses would give 0.6 +
    // 0.008 × 40 = 0.92 s here.
    EXPECT_DOUBLE_EQ(model->calls()[0].timeout, 4.0);
    EXPECT_EQ(corrector->backgroundCorrections(), 1);

    // The finished part must grow by the minimum growth again: 79 characters are not enough.
    const std::string grown79 = first + " " + clause(38, 'b');
    // 40 + 1 space + 39 = 80 characters, exactly 40 more than the part already corrected.
    const std::string grown80 = first + " " + clause(39, 'b');
    corrector->feed(grown79 + " dál");
    EXPECT_EQ(tasks.pending(), 0u);
    corrector->feed(grown80 + " dál");
    ASSERT_TRUE(tasks.runNext());
    ASSERT_EQ(model->calls().size(), 2u);
    // The model gets the corrected start as context and the new clause without the space that
    // separates them.
    EXPECT_EQ(model->calls()[1].text, CorrectorPrompt::continuation(corrected(first), clause(39, 'b')));
    EXPECT_EQ(model->calls()[1].instructions, CorrectorPrompt::continuationInstructions);
    EXPECT_EQ(corrector->backgroundCorrections(), 2);

    // Only the tail after the corrected part goes to the model at the end.
    const std::string held = corrected(first) + " " + corrected(clause(39, 'b'));
    const CorrectorOutcome outcome = corrector->finish(grown80 + " a konec", {}, 1.2);
    // The tail is corrected on its own and joined to the held text with one space, which gives " A
    // konec".
    EXPECT_EQ(outcome, (CorrectorOutcome{held + " A konec", true, std::nullopt}));
    ASSERT_EQ(model->calls().size(), 3u);
    EXPECT_EQ(model->calls()[2].text, CorrectorPrompt::continuation(held, "a konec"));
}

TEST_F(IncrementalCorrectorTest, DiscardsABadBackgroundResultAndTriesAgainOnTheNextGrowth) {
    const std::optional<std::string> bad[] = {
        std::nullopt,
        std::string("Mám 5 a k tomu ještě devět dalších slov navíc,"),  // more than 2 × 3 + 2 words
        std::string("Mám pět,"),                                        // the number is gone
    };
    for (const auto& answer : bad) {
        auto corrector = make(ScriptedModel::answering(answer));
        // Six characters and a clause of 34 make 40, counted in characters: the "á" alone takes
        // two bytes. The source has three words, which sets the limit of eight that the second
        // answer exceeds.
        const std::string first = "Mám 5 " + clause(34);  // "5" must survive
        corrector->feed(first + " dál");
        ASSERT_TRUE(tasks.runNext());
        EXPECT_EQ(corrector->backgroundCorrections(), 0);
        // Nothing was held, so the next piece is again the whole finished part.
        corrector->feed(first + " " + clause(39) + " dál");
        // The finished part is now 80 characters, 40 more than when the first attempt failed, so a
        // second one is due.
        EXPECT_EQ(tasks.pending(), 1u);
        tasks.runNext();
        EXPECT_EQ(model->calls().size(), 2u);
        EXPECT_EQ(model->calls()[1].text, first + " " + clause(39));
    }
    // A model that throws must count like one without an answer: nothing is accepted. The return
    // type is spelled out because a body that just throws would be deduced as void.
    auto corrector = make(std::make_shared<ScriptedModel>([](const Call&, std::stop_token) -> std::optional<std::string> {
        throw TavrinError::message("Chybí klíč.");
    }));
    corrector->feed(clause(40) + " dál");
    ASSERT_TRUE(tasks.runNext());
    EXPECT_EQ(corrector->backgroundCorrections(), 0);
}

TEST_F(IncrementalCorrectorTest, StartsTheNextPieceWhenThePartGrewWhileOneWasRunning) {
    auto corrector = make(std::make_shared<ScriptedModel>(correcting));
    const std::string first = clause(40, 'a');
    corrector->feed(first + " dál");
    // The second feed must not queue another task while one is outstanding; two at once would both
    // start from the same uncorrected beginning.
    corrector->feed(first + " " + clause(40, 'b') + " dál");  // grows while the first runs
    EXPECT_EQ(tasks.pending(), 1u);
    ASSERT_TRUE(tasks.runNext());
    // Completing the first task queues the next by itself, with no further feed, from the longest
    // text seen so far.
    ASSERT_EQ(tasks.pending(), 1u);
    tasks.runNext();
    ASSERT_EQ(model->calls().size(), 2u);
    EXPECT_EQ(model->calls()[1].text, CorrectorPrompt::continuation(corrected(first), clause(40, 'b')));
    EXPECT_EQ(corrector->backgroundCorrections(), 2);
}

TEST_F(IncrementalCorrectorTest, StopsCorrectingInTheBackgroundOnceThePartsDiverge) {
    auto corrector = make(std::make_shared<ScriptedModel>(correcting));
    corrector->feed(clause(40, 'a') + " dál");
    tasks.runNext();
    // At 90 characters the part has grown by 50, so length would allow a new task; what prevents
    // it is that the text no longer begins with the corrected part.
    corrector->feed(clause(90, 'z') + " dál");  // the recogniser rewrote the beginning
    EXPECT_EQ(tasks.pending(), 0u);

    // At the end the whole text is corrected afresh; the held correction is ignored.
    const std::string prepared = clause(90, 'z') + " konec";
    EXPECT_EQ(corrector->finish(prepared, {}, 1.2), (CorrectorOutcome{corrected(prepared), true, std::nullopt}));
    EXPECT_EQ(model->calls().back().text, prepared);
    // The plain instructions show that no continuation prompt was built on the outdated start.
    EXPECT_EQ(model->calls().back().instructions, CorrectorPrompt::instructions);
}

TEST_F(IncrementalCorrectorTest, FinishReturnsTheHeldCorrectionWhenNothingIsLeft) {
    auto corrector = make(std::make_shared<ScriptedModel>(correcting));
    corrector->feed(clause(40) + " dál");
    tasks.runNext();
    // White space alone is left after the corrected part, so there is nothing to send and the held
    // text is returned without it.
    EXPECT_EQ(corrector->finish(clause(40) + " \t ", {}, 1.2), (CorrectorOutcome{corrected(clause(40)), true, std::nullopt}));
    EXPECT_EQ(corrector->finish("", {}, 1.2).text, "");
    // The single call is the background one; neither finish, the empty text included, asked the
    // model.
    EXPECT_EQ(model->calls().size(), 1u);
}

TEST_F(IncrementalCorrectorTest, FinishFallsBackToThePreparedTextWithAReason) {
    const std::string prepared = "V 9:30 nasadíme Kubernetes a Figmu necháme.";
    // "Jira" does not occur in the prepared text, so its absence from an answer is no loss, as the
    // accepted case shows. "Kubernetes" does occur and must survive.
    const std::vector<std::string> terms = {"Jira", "Kubernetes"};
    struct Case {
        const char* name;
        ScriptedModel::Handler answer;
        CorrectorOutcome expected;
    };
    auto reply = [](std::optional<std::string> text) {
        return [text](const Call&, std::stop_token) { return text; };
    };
    // An exception_ptr lets one helper carry unrelated error types; rethrowing keeps the original
    // type, by which a cancellation is told from other failures.
    auto failWith = [](std::exception_ptr error) {
        return [error](const Call&, std::stop_token) -> std::optional<std::string> { std::rethrow_exception(error); };
    };
    // The reasons also fix the order of the guards: "Jasně." loses the number and the term too,
    // yet is reported as implausible. The error about a key shares the reason "timeout" with a
    // real time-out.
    const Case cases[] = {
        {"accepted", reply("V 9:30 nasadíme Kubernetes, Figmu necháme."),
         {"V 9:30 nasadíme Kubernetes, Figmu necháme.", true, std::nullopt}},
        {"cancelled", failWith(std::make_exception_ptr(platform::CancellationError())), {prepared, false, "cancelled"}},
        {"time-out", failWith(std::make_exception_ptr(platform::NetError(platform::NetErrorKind::timedOut, "late"))),
         {prepared, false, "timeout"}},
        {"credential", failWith(std::make_exception_ptr(TavrinError::message("Chybí klíč."))), {prepared, false, "timeout"}},
        {"no answer", reply(std::nullopt), {prepared, false, "implausible"}},
        {"an answer, not a correction", reply("Jasně."), {prepared, false, "implausible"}},
        {"number lost", reply("V půl desáté nasadíme Kubernetes a Figmu necháme."), {prepared, false, "numbers-changed"}},
        {"term lost", reply("V 9:30 nasadíme cluster a Figmu necháme."), {prepared, false, "protected-term-changed"}},
    };
    for (const Case& c : cases) {
        auto corrector = make(std::make_shared<ScriptedModel>(c.answer));
        EXPECT_EQ(corrector->finish(prepared, terms, 1.2), c.expected) << c.name;
        // One call per case: a rejected or failed answer is not tried again. Nothing was fed, so
        // that call carries the whole text.
        ASSERT_EQ(model->calls().size(), 1u);
        EXPECT_EQ(model->calls()[0].text, prepared);
        EXPECT_EQ(model->calls()[0].instructions, CorrectorPrompt::instructions);
    }
}

TEST_F(IncrementalCorrectorTest, FinishLimitsTheTailAndTheModelsTime) {
    auto corrector = make(std::make_shared<ScriptedModel>([](const Call& call, std::stop_token) { return call.text; }));
    const std::string tooLong(601, 'x');
    // Refused by length before the model is asked, which the empty call list confirms.
    EXPECT_EQ(corrector->finish(tooLong, {}, 1.2), (CorrectorOutcome{tooLong, false, "too-long-for-budget"}));
    EXPECT_TRUE(model->calls().empty());

    const std::string longest(600, 'x');
    // The large budget lets the length decide the time-out: 0.6 + 0.008 × 600 = 5.4 s, well below
    // 10 s.
    EXPECT_EQ(corrector->finish(longest, {}, 10.0).reason, std::nullopt);
    const std::string fifty(50, 'y');
    // Fifty characters give 0.6 + 0.4 = 1.0 s, below the budget of 1.2 s; in the next call the
    // budget of 0.5 s is the smaller and wins.
    corrector->finish(fifty, {}, 1.2);
    corrector->finish(fifty, {}, 0.5);
    ASSERT_EQ(model->calls().size(), 3u);
    EXPECT_NEAR(model->calls()[0].timeout, 0.6 + 0.008 * 600, 1e-9);
    EXPECT_NEAR(model->calls()[1].timeout, 1.0, 1e-9);
    EXPECT_NEAR(model->calls()[2].timeout, 0.5, 1e-9);
}

// The background model blocks until the test opens the gate; finish must wait for it only as long
// as the budget on the injected clock allows.
class IncrementalCorrectorWaiting : public IncrementalCorrectorTest {
protected:
    void SetUp() override {
        corrector = make(std::make_shared<ScriptedModel>([this](const Call& call, std::stop_token stop) {
            // Blocks the background call alone. The text finish sends differs from `first`, as a
            // continuation or with " dál" at the end, so it passes straight through.
            if (call.text == first) gate.wait();
            return correcting(call, stop);
        }));
        corrector->feed(first + " dál");
        ASSERT_EQ(tasks.pending(), 1u);
        background = std::jthread([this] { tasks.runNext(); });
        // The background call must be in progress before finish starts, or finish would have
        // nothing to wait for.
        ASSERT_TRUE(speechtest::eventually([this] { return model->calls().size() == 1; }));
        finishing = std::async(std::launch::async, [this] { return corrector->finish(first + " dál", {}, 1.2); });
        // A pending timer shows that finish has begun to measure its budget. Advancing the clock
        // earlier would not count towards it, and the test could hang.
        ASSERT_TRUE(speechtest::eventually([this] { return timers->pendingCount() == 1; }));
    }
    void TearDown() override {
        // Opened even if the test failed half-way, or the join below would wait for ever. A test
        // may already have opened it, or joined the thread, hence the check.
        gate.resolve();
        if (background.joinable()) background.join();
    }

    const std::string first = clause(40);
    platform::OneShot<void> gate;
    std::unique_ptr<IncrementalCorrector> corrector;
    std::jthread background;
    // Declared last and so destroyed first: a future from std::async waits for its task, so finish
    // has returned before the corrector and the gate go.
    std::future<CorrectorOutcome> finishing;
};

TEST_F(IncrementalCorrectorWaiting, UsesABackgroundResultThatArrivesWithinTheBudget) {
    // One millisecond before the 1.2 s run out, finish must still be waiting.
    timers->advance(std::chrono::milliseconds(1199));
    EXPECT_EQ(finishing.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    gate.resolve();
    EXPECT_EQ(finishing.get(), (CorrectorOutcome{corrected(first) + " Dál", true, std::nullopt}));
    EXPECT_EQ(model->calls().back().text, CorrectorPrompt::continuation(corrected(first), "dál"));
}

TEST_F(IncrementalCorrectorWaiting, GoesOnWithoutItOnceTheBudgetIsSpent) {
    timers->advance(std::chrono::milliseconds(1200));
    // With no background result held, the whole text is corrected afresh instead of a
    // continuation.
    EXPECT_EQ(finishing.get(), (CorrectorOutcome{corrected(first + " dál"), true, std::nullopt}));
    EXPECT_EQ(model->calls().back().text, first + " dál");
    EXPECT_EQ(corrector->backgroundCorrections(), 0);
    // The late result still lands.
    gate.resolve();
    // Joining first makes the count below certain without polling, since the task has then run to
    // its end.
    background.join();
    EXPECT_EQ(corrector->backgroundCorrections(), 1);
}

TEST_F(IncrementalCorrectorTest, ABackgroundTaskOfAGoneCorrectorDoesNothing) {
    auto corrector = make(ScriptedModel::answering("Opraveno,"));
    corrector->feed(clause(40) + " dál");
    // The queued task outlives the corrector, so it must notice that its state is gone and leave
    // the model alone.
    corrector.reset();
    ASSERT_TRUE(tasks.runNext());
    EXPECT_TRUE(model->calls().empty());
}

TEST(IncrementalCorrector, ReleasingItStopsAndJoinsItsModelCalls) {
    std::atomic<bool> returned{false};
    // Opened at the end only, so that a call left running cannot outlast the test.
    platform::OneShot<void> gate;
    auto model = std::make_shared<ScriptedModel>([&](const Call&, std::stop_token stop) -> std::optional<std::string> {
        // Sets the flag from a destructor, so it is set however the handler is left, also by an
        // exception out of the wait.
        struct Returned {
            std::atomic<bool>& flag;
            ~Returned() { flag = true; }
        } mark{returned};
        gate.wait(stop);
        return "Opraveno,";
    });
    auto corrector = std::make_unique<IncrementalCorrector>(model, 40);
    corrector->feed(clause(40) + " dál");
    // The call must be running before the release; a task that had not started would leave the
    // flag false.
    ASSERT_TRUE(speechtest::eventually([&] { return model->calls().size() == 1; }));
    corrector.reset();
    // Checked at once, without polling: the destructor has to join the thread before it returns.
    EXPECT_TRUE(returned) << "the model call outlived the corrector";
    gate.resolve();
    // The handler refers to locals of this test, so the test waits until the handler has left
    // before they go out of scope.
    EXPECT_TRUE(speechtest::eventually([&] { return returned.load(); }));
}

TEST(IncrementalCorrector, RunsOnItsOwnThreadsAndTimersByDefault) {
    auto model = std::make_shared<ScriptedModel>(correcting);
    IncrementalCorrector corrector(model, 40);
    corrector.feed(clause(40) + " dál");
    // The correction runs on a real thread here, so the test polls until its result is accepted;
    // finish then has just "dál" left to correct.
    ASSERT_TRUE(speechtest::eventually([&] { return corrector.backgroundCorrections() == 1; }));
    EXPECT_EQ(corrector.finish(clause(40) + " dál", {}, 1.2),
              (CorrectorOutcome{corrected(clause(40)) + " Dál", true, std::nullopt}));
}

}  // namespace
}  // namespace velmar
