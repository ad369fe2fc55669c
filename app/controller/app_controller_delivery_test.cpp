/*
 * Drives a started controller through whole dictations against the harness fakes and checks what
 * follows the release of the key: how the recognised text is polished, which route carries it into
 * a field or onto the card, and what the history, latency and usage records then say. The base
 * fixture has the controller running before a test body begins, so tests steer it afterwards by
 * changing the fakes. Field captures are answered from context.sequence first and from
 * context.target once that is used up, so the order of the press, release and insertion captures
 * matters. Derived fixtures hold back recognition or the answers about fields, which lets tests
 * look at the states in between.
 */
#include "app/controller/app_controller.h"

#include <gtest/gtest.h>

#include "app/controller/testing/app_controller_harness.h"
#include "platform/log/capture_log_sink.h"

namespace velmar::controllertest {
namespace {

// Builds an empty field with the caret at position 0. Tests tell fields apart by pid, so two
// fields in one test need different pids.
FocusTarget fieldOf(std::int32_t pid, std::string bundleID) {
    FocusTarget target;
    target.pid = pid;
    target.bundleID = std::move(bundleID);
    target.profile = "general";
    target.selection = platform::AXRange{0, 0};
    target.characterCount = 0;
    return target;
}

// Matches by substring, so a test can name just the stable part of a message, such as "(retry
// 60ms) failed", and leave out the reason after it.
bool logged(const platform::ScopedLogCapture& capture, std::string_view text) {
    for (const auto& message : capture.messages()) {
        if (message.find(text) != std::string::npos) return true;
    }
    return false;
}

// Counts messages, not occurrences: a message that holds the text twice still adds one.
int countLogged(const platform::ScopedLogCapture& capture, std::string_view text) {
    int n = 0;
    for (const auto& message : capture.messages()) n += message.find(text) != std::string::npos ? 1 : 0;
    return n;
}

class DeliveryTest : public AppControllerHarness {
protected:
    // Metrics are switched on before make().start(), so the controller starts with them enabled.
    // The test body runs after this constructor, so whatever it changes reaches a controller that
    // is already running.
    DeliveryTest() {
        settings->setMetricsEnabled(true);
        make().start();
        settle();
    }

    // A dictation of `chunks` tenths of a second at `level`, released at the end.
    void dictate(int chunks = 10, float level = 0.5f) {
        // Manual time moves 0.1 s after each chunk, so the default of 10 chunks puts the release
        // one second after the press. The length and the level both matter to tests of silent
        // recordings.
        controller->handlePress(now());
        settle();
        for (int i = 0; i < chunks; ++i) {
            sendChunk(level);
            advance(0.1);
        }
        controller->handleRelease(now());
        settle();
    }
    // The newest latency record; a failure (and an empty record) when the dictation left none.
    LatencyRecord lastRecord() const {
        // Records are kept newest first, hence front(). ADD_FAILURE is used because the ASSERT
        // macros cannot be used in a function that returns a value; the empty record lets the
        // caller's remaining checks run.
        const auto& records = latency->records();
        if (records.empty()) {
            ADD_FAILURE() << "no latency record";
            return {};
        }
        return records.front();
    }
    // Inserting at the front reverses the newest-first history, so the result reads in the order
    // the dictations were made. An entry without a method becomes an empty string and keeps its
    // place.
    std::vector<std::string> historyMethods() const {
        std::vector<std::string> methods;
        for (const auto& entry : history->entries()) methods.insert(methods.begin(), entry.method.value_or(""));
        return methods;
    }
};

// MARK: the post-recognition pipeline

TEST_F(DeliveryTest, FillersGoAndNumbersAreWrittenBeforeTheTextIsInserted) {
    // Six words go in and four come out: "ehm" is dropped and "dvacet pět" becomes "25". That is
    // why the latency record expects 4 words while the usage expects 6. The trailing space belongs
    // to the inserted text alone; lastTranscript() does not have it.
    provider->finalText = "ehm objednal jsem dvacet pět kusů";
    dictate();
    ASSERT_EQ(insertion.texts.size(), 1u);
    EXPECT_EQ(insertion.texts[0], "Objednal jsem 25 kusů. ");
    EXPECT_EQ(controller->lastTranscript(), "Objednal jsem 25 kusů.");
    EXPECT_EQ(lastRecord().mode, "fast");
    EXPECT_EQ(lastRecord().word_count, 4);
    EXPECT_TRUE(lastRecord().release_to_stt_final_ms.has_value());
    EXPECT_TRUE(lastRecord().postprocess_ms.has_value());
    EXPECT_TRUE(lastRecord().insertion_ms.has_value());
    // The usage counts the words the provider returned, before the polish.
    EXPECT_EQ(usage->summary().days.begin()->second.words, 6);
}

TEST_F(DeliveryTest, AnEmptyTextEndsEmptyOrSilentByTheLevelAndTheLength) {
    struct Case {
        float level;
        int tenths;
        const char* outcome;
        int silentNudges;
    };
    // Silence needs both a low level and enough length. At 0.02 for 2.0 s the run is silent; at
    // the same level for 1.4 s it is merely empty, and so it is at 0.03 for 2.0 s. The limits thus
    // lie between these values.
    const Case cases[] = {{0.02f, 20, "silent", 1}, {0.02f, 14, "empty", 0}, {0.03f, 20, "empty", 0}};
    // Text made of spaces alone counts as no text, so nothing is inserted and no history entry is
    // written.
    provider->finalText = "   ";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " " + std::to_string(c.tenths));
        // The overlay keeps its calls across dictations; clearing them makes the nudge count
        // belong to this case alone.
        overlay.calls.clear();
        dictate(c.tenths, c.level);
        EXPECT_EQ(lastRecord().outcome, c.outcome);
        EXPECT_EQ(overlay.count("silent"), c.silentNudges);
        EXPECT_TRUE(insertion.texts.empty());
        EXPECT_TRUE(history->entries().empty());
        EXPECT_EQ(controller->state(), DictationState::idle);
    }
}

TEST_F(DeliveryTest, ARecordingEndedBySilenceShowsTheCardAndTheNextDictationArmsAtOnce) {
    provider->finalText = "ahoj jak se máš";
    press();
    settle();
    sendChunk();
    provider->partials->send("ahoj jak se máš");
    settle();
    // Neither sound nor partial text arrives during these 20.4 seconds and the key has not been
    // released, so it is the silence that ends the recording. The text then goes to the card
    // instead of the field.
    advanceInSteps(20.4, 0.2);
    ASSERT_TRUE(controller->endedForSilence());
    settle();
    EXPECT_TRUE(insertion.texts.empty());
    EXPECT_EQ(overlay.count("result Ahoj jak se máš."), 1);
    EXPECT_EQ(historyMethods(), std::vector<std::string>{"card"});
    EXPECT_EQ(historyOutcomes(), std::vector<std::string>{"success"});
    EXPECT_EQ(controller->lastTranscript(), "Ahoj jak se máš.");
    EXPECT_EQ(lastRecord().insertion_method, "card");

    // Within the display pause a new dictation goes all the way into the field.
    controller->handleRelease(now());
    settle();
    provider = std::make_shared<FakeProvider>();
    provider->finalText = "druhý diktát";
    dictate();
    // Two words get a capital and a trailing space but no full stop, while the four-word texts
    // above did get one.
    EXPECT_EQ(insertion.texts, std::vector<std::string>{"Druhý diktát "});
    EXPECT_EQ(historyOutcomes(), (std::vector<std::string>{"success", "success"}));
    EXPECT_EQ(controller->state(), DictationState::success);
}

TEST_F(DeliveryTest, SilenceWithoutTextEndsEmptyWithTheNothingRecordedNudge) {
    provider->finalText = "";
    press();
    settle();
    sendChunk();
    advanceInSteps(20.4, 0.2);
    settle();
    EXPECT_EQ(lastRecord().outcome, "empty");
    EXPECT_EQ(overlay.count("nudge Nic jsme nezaznamenali."), 1);
}

// MARK: routes

struct RouteCase {
    // One row sets up the world at the press, the release and the start of the insertion, then
    // names the expected outcome. The name becomes part of the test's name, so it must be unique
    // and contain only characters that GoogleTest accepts there.
    const char* name;
    bool releaseField;          // a field is captured at the release
    bool releaseStillFocused;
    bool currentField;          // a field is captured when insertion begins
    bool pressOffScreen;
    bool pressFieldAlive;
    bool frontChanges;          // another application is in front when insertion begins
    bool pressWindowOnScreen;
    bool acceptsBlind;
    // True means the text was seen in the field, false that it was seen not to arrive, and no
    // value that it could not be checked.
    std::optional<bool> landed;
    const char* operation;      // "" for the card
    const char* method;
    bool card;
    // Expected where an accessibility insertion is accepted without a card. The rows with a blind
    // insertion or a card expect no watching of edits.
    bool observed;
};

class RouteTest : public DeliveryTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTest, TheFirstRouteThatHoldsTakesTheText) {
    const RouteCase& c = GetParam();
    // The three fields have different pids, so the number in the recorded operation shows which
    // one received the text: 1234 from the press, 2000 from the release, 3000 from the start of
    // the insertion.
    const FocusTarget press = fieldOf(1234, "org.example.editor");
    const FocusTarget release = fieldOf(2000, "org.example.chat");
    const FocusTarget current = fieldOf(3000, "org.example.mail");
    workspace.launch({2000, std::string("org.example.chat"), std::string("Chat"), false});
    workspace.launch({3000, std::string("org.example.mail"), std::string("Pošta"), false});
    // A press field has to exist before it can be off screen or alive. With both flags false the
    // press capture finds nothing, which leaves the blind routes and the card.
    const bool pressField = c.pressOffScreen || c.pressFieldAlive;
    context.sequence = {pressField ? std::optional(press) : std::nullopt,
                        c.releaseField ? std::optional(release) : std::nullopt,
                        c.currentField ? std::optional(current) : std::nullopt};
    context.target.reset();
    // The field found at the insertion always counts as focused and the press field never does, so
    // the press field cannot win as an ordinary focused field and has to go through the detached
    // route.
    context.stillFocused = [&](const FocusTarget& t) {
        if (t.pid == 2000) return c.releaseStillFocused;
        return t.pid == 3000;
    };
    context.offScreen = [&](const FocusTarget&) { return c.pressOffScreen; };
    context.sameField = [](const FocusTarget&) { return false; };
    context.alive = [&](const FocusTarget&) { return c.pressFieldAlive; };
    context.onScreenWindow = [&](std::int32_t) { return c.pressWindowOnScreen; };
    context.acceptsBlind = [&](std::int32_t) { return c.acceptsBlind; };
    // The two adapter calls report different method names, so the recorded method shows which call
    // was made, while both share the row's landing result.
    insertion.result = {"accessibility", c.landed};
    insertion.detachedResult = {"accessibility-detached", c.landed};

    controller->handlePress(now());
    settle();
    sendChunk();
    advance(0.5);
    controller->handleRelease(now());
    // Placed between the release and settle(), so that the other application is already in front
    // when the insertion begins.
    if (c.frontChanges) workspace.activate({5000, std::string("org.example.other"), std::string("Jiná"), false});
    settle();

    // No operation means that the adapter was never called, which is what an empty expected
    // operation stands for.
    const std::string operation = insertion.operations.empty() ? "" : insertion.operations[0];
    EXPECT_EQ(operation, c.operation);
    EXPECT_EQ(lastRecord().insertion_method, c.method);
    EXPECT_EQ(overlay.count("result "), c.card ? 1 : 0);
    EXPECT_EQ(controller->observingEdits(), c.observed);
    EXPECT_EQ(historyOutcomes(), std::vector<std::string>{"success"});
    EXPECT_EQ(historyMethods(), std::vector<std::string>{c.method});
}

// The rows show the order of preference. In "releaseField" both the release field and the current
// one are available, and 2000 wins; in "clickedElsewhere" the release field has lost the focus, so
// 3000 takes the text. An unverifiable result is accepted for an ordinary insertion, yet the
// detached one then shows the card as well. Without a press field, the process from the press can
// still be written to blindly: "blind 1234" while it stays in front, "blindDetached 1234" once
// another application has come forward.
INSTANTIATE_TEST_SUITE_P(
    Routes, RouteTest,
    ::testing::Values(
        RouteCase{"releaseField", true, true, true, false, false, false, true, true, true, "insert 2000",
                  "accessibility", false, true},
        RouteCase{"releaseFieldUnverifiable", true, true, false, false, false, false, true, true, std::nullopt,
                  "insert 2000", "accessibility", false, true},
        RouteCase{"releaseFieldNotLanded", true, true, false, false, false, false, true, true, false, "insert 2000",
                  "card-after-accessibility", true, false},
        RouteCase{"clickedElsewhere", true, false, true, false, false, false, true, true, true, "insert 3000",
                  "accessibility", false, true},
        RouteCase{"pressFieldOnAnotherSpace", false, false, false, true, true, true, false, false, true,
                  "detached 1234", "accessibility-detached", false, true},
        RouteCase{"detachedUnconfirmed", false, false, false, true, true, true, false, false, std::nullopt,
                  "detached 1234", "card-after-accessibility-detached", true, false},
        RouteCase{"pressProcessBlind", false, false, false, false, false, true, false, false, true,
                  "blindDetached 1234", "card-after-clipboard-blind-detached", true, false},
        RouteCase{"releaseProcessBlind", false, false, false, false, false, false, true, true, true, "blind 1234",
                  "clipboard-blind", false, false},
        RouteCase{"nothingFits", false, false, false, false, false, false, true, false, true, "", "card", true,
                  false}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST_F(DeliveryTest, ATextSeenNotToLandIsReportedWithItsMethodAndApplication) {
    // The error event carries the adapter's own method name, whereas the latency record puts
    // "card-after-" in front of it, because the text was offered on the card afterwards.
    insertion.result = {"clipboard-after-ax", false};
    dictate();
    ASSERT_EQ(errors.events.size(), 1u);
    EXPECT_EQ(errors.events[0].kind, "insertion_not_landed");
    EXPECT_EQ(errors.events[0].message, "Text nedorazil do pole (clipboard-after-ax)");
    EXPECT_EQ(errors.events[0].context,
              (std::map<std::string, std::string>{{"app", "org.example.editor"}, {"method", "clipboard-after-ax"}}));
    EXPECT_EQ(lastRecord().insertion_method, "card-after-clipboard-after-ax");
}

TEST_F(DeliveryTest, TermsAreCountedOnlyWhenTheSettingIsOnAndTheAdapterWasCalled) {
    dictionary->upsert("Kubernetes", {"kubernetis"}, true);
    provider->finalText = "nasadím to do Kubernetes";
    settings->setFrequencyEnabled(false);
    dictate();
    settings->setFrequencyEnabled(true);
    advance(1);
    dictate();
    // With no field to capture and the program itself in front, neither a field nor another
    // process can take the third text.
    context.target.reset();
    workspace.frontmostPID = workspace.ownPID;
    advance(1);
    dictate();  // nowhere to go: the card
    // Three dictations contain the term but one counts: the first ran with the setting off, the
    // second was inserted with it on, and the third went to the card without an adapter call.
    std::int64_t uses = 0;
    for (const auto& entry : dictionary->allEntries()) {
        if (entry.canonical == "Kubernetes") uses = entry.frequency;
    }
    EXPECT_EQ(uses, 1);
    EXPECT_EQ(historyMethods(), (std::vector<std::string>{"accessibility", "accessibility", "card"}));
}

TEST_F(DeliveryTest, AnAdapterFailureIsTheRunsFailureWithTheTextKept) {
    // The adapter's message becomes lastError() word for word, and the history and the latency
    // record both end as "error".
    insertion.failure = "Schránka se mezitím změnila. Zopakujte diktování.";
    dictate();
    EXPECT_EQ(controller->lastError(), "Schránka se mezitím změnila. Zopakujte diktování.");
    EXPECT_EQ(historyOutcomes(), std::vector<std::string>{"error"});
    EXPECT_EQ(lastRecord().outcome, "error");
    EXPECT_EQ(controller->state(), DictationState::error);
}

TEST_F(DeliveryTest, ARunEndedDuringTheInsertionLeavesTheNextDictationAlone) {
    // Runs inside the adapter call. It ends the current run by its ID and then starts a new
    // dictation, so the adapter returns to a run that is no longer active. The ID has to be read
    // before the toggle, since afterwards activeID() names the new dictation.
    insertion.during = [this] {
        controller->reportFailure("Diktování přerušilo uspání počítače.", *controller->activeID());
        provider = std::make_shared<FakeProvider>();
        controller->handleToggle(now());
    };
    dictate();
    settle();
    // The old run wrote nothing after its adapter returned: the new dictation's record is clean.
    ASSERT_TRUE(controller->activeID());
    EXPECT_EQ(controller->state(), DictationState::recording);
    EXPECT_FALSE(controller->record().insertion_method.has_value());
    EXPECT_FALSE(controller->record().insertion_ms.has_value());
    EXPECT_EQ(historyOutcomes(), std::vector<std::string>{"error"});
    // The interrupted run adds no words to the usage, although its text had already been
    // recognised.
    EXPECT_EQ(usage->summary().days.size(), 0u);
}

// MARK: the release target

class ReleaseTargetTest : public DeliveryTest {
protected:
    // Recognition is kept from finishing after the release, so the run never reaches the
    // insertion. The captures counted in these tests therefore come from the press, the release
    // and its retries.
    ReleaseTargetTest() { provider->blockStop = true; }
    void pressAndRelease() {
        controller->handlePress(now());
        settle();
        sendChunk();
        advance(0.5);
        controller->handleRelease(now());
        settle();
    }
};

TEST_F(ReleaseTargetTest, AReadableFieldIsTakenAtOnceWithoutRetries) {
    platform::ScopedLogCapture capture;
    pressAndRelease();
    advance(1.2);
    EXPECT_TRUE(controller->releaseTarget());
    EXPECT_EQ(controller->releaseBlindPid(), 1234);
    EXPECT_FALSE(logged(capture, "release target capture"));
    // One capture at the press and one at the release; the 1.2 seconds that follow add none.
    EXPECT_EQ(context.captures, 2);
}

TEST_F(ReleaseTargetTest, AFieldThatAppearsLateIsFoundByTheSecondRetry) {
    platform::ScopedLogCapture capture;
    // The press finds the editor, while the immediate attempt and the 60 ms retry find nothing.
    // The sequence is then used up, so the second retry gets context.target and succeeds. That
    // makes four captures, and the later wait adds no fifth.
    context.sequence = {editorTarget(), std::nullopt, std::nullopt};
    pressAndRelease();
    advance(0.06);
    EXPECT_FALSE(controller->releaseTarget());
    advance(0.12);
    EXPECT_TRUE(controller->releaseTarget());
    EXPECT_TRUE(logged(capture, "release target capture (immediate) failed: Není aktivní textové pole."));
    EXPECT_TRUE(logged(capture, "release target capture (retry 60ms) failed"));
    advance(1.2);
    EXPECT_EQ(context.captures, 4);
}

TEST_F(ReleaseTargetTest, ASecureFieldFailsSixTimesAndKeepsTheBlindCandidate) {
    platform::ScopedLogCapture capture;
    context.sequence = {editorTarget()};
    context.target.reset();
    pressAndRelease();
    for (int i = 0; i < 30; ++i) advance(0.1);
    // The immediate attempt and five retries make six. The open bracket in the text matters: it
    // leaves out the "abandoned" message, which has none.
    EXPECT_EQ(countLogged(capture, "release target capture ("), 6);
    EXPECT_TRUE(logged(capture, "release target capture (retry 450ms) failed"));
    EXPECT_FALSE(controller->releaseTarget());
    // Failing to find a field does not clear the process that was in front at the release; it
    // stays available for a blind insertion.
    EXPECT_EQ(controller->releaseBlindPid(), 1234);
}

TEST_F(ReleaseTargetTest, AnotherApplicationInFrontAbandonsTheRetries) {
    platform::ScopedLogCapture capture;
    context.sequence = {editorTarget()};
    context.target.reset();
    pressAndRelease();
    advance(0.06);
    // The switch comes after the 60 ms retry, so two failures are already logged. The next retry
    // notices the new application, gives up and drops the blind candidate, and the count stays at
    // 2.
    workspace.activate({5000, std::string("org.example.other"), std::string("Jiná"), false});
    advance(0.12);
    EXPECT_TRUE(logged(capture, "release target capture abandoned: a different app came to the front"));
    EXPECT_FALSE(controller->releaseBlindPid());
    advance(1.2);
    EXPECT_EQ(countLogged(capture, "release target capture ("), 2);
}

TEST_F(ReleaseTargetTest, OwnWindowInFrontIsNoBlindCandidateAndACancelStopsTheRetries) {
    platform::ScopedLogCapture capture;
    context.sequence = {editorTarget()};
    context.target.reset();
    // The program's own window cannot be a blind candidate, but the retries still run, since a
    // field may yet appear. That is why two failures are expected before the cancel.
    workspace.activate({workspace.ownPID, std::string("cz.tavrin.dictation.poc"), std::string("Velmar"), false});
    pressAndRelease();
    EXPECT_FALSE(controller->releaseBlindPid());
    advance(0.06);
    EXPECT_EQ(countLogged(capture, "release target capture ("), 2);
    controller->cancel();
    settle();
    advance(1.2);
    EXPECT_EQ(countLogged(capture, "release target capture ("), 2);
}


// MARK: a menu that the release opened

TEST_F(ReleaseTargetTest, AMenuTheReleaseOpenedIsClosedAndThePressFieldKept) {
    platform::ScopedLogCapture capture;
    FocusTarget press = fieldOf(1234, "org.example.editor");
    // A caret at 7 differs from the 0 that fieldOf() sets, so the later check proves that the
    // release target is the field captured at the press, with its selection intact.
    press.selection = platform::AXRange{7, 0};
    context.sequence = {press};
    context.target.reset();
    menus.open = {1234};
    pressAndRelease();
    ASSERT_TRUE(controller->releaseTarget());
    EXPECT_EQ(controller->releaseTarget()->pid, 1234);
    EXPECT_EQ(controller->releaseTarget()->selection, (platform::AXRange{7, 0}));
    EXPECT_EQ(menus.closed, std::vector<std::int32_t>{1234});
    EXPECT_TRUE(logged(capture, "release focus was in a menu; closed it and kept the press field"));
    // Found at once: no retries.
    advance(1.2);
    EXPECT_EQ(context.captures, 2);
}

TEST_F(ReleaseTargetTest, AMenuIsLeftAloneWhereNoLoneModifierCouldHaveOpenedIt) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
    };
    // Each entry spoils the conditions of the test above, in which the menu is closed. The loop
    // restores those conditions first and runs setUp last, so that its change is what the
    // controller meets.
    const std::vector<Case> cases = {
        {"no menu has the focus", [this] { menus.open.clear(); }},
        {"the menu belongs to another application",
         [this] {
             menus.open = {5000};
             context.sequence = {std::nullopt, std::nullopt};
             workspace.activate({5000, std::string("org.example.other"), std::string("Jiná"), false});
         }},
        {"no field was focused at the press", [this] { context.sequence = {std::nullopt, std::nullopt}; }},
        {"the hotkey has a real key", [this] { settings->setHotkey(HotkeyChoice::controlOptionSpace); }},
        {"the menu cannot be closed", [this] { menus.closeFails = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workspace.activate({1234, std::string("org.example.editor"), std::string("Editor"), false});
        settings->setHotkey(HotkeyChoice::rightOption);
        // Also resets closeFails and the list of closed menus, so nothing carries over from the
        // case before.
        menus = {};
        menus.open = {1234};
        context.sequence = {fieldOf(1234, "org.example.editor")};
        context.target.reset();
        c.setUp();
        pressAndRelease();
        EXPECT_FALSE(controller->releaseTarget());
        EXPECT_TRUE(menus.closed.empty());
        // Ends the run so that the next case can start a new one. The time that follows shows that
        // no late retry sets a target either.
        controller->cancel();
        advance(1.2);
        EXPECT_FALSE(controller->releaseTarget());
    }
}

TEST_F(DeliveryTest, TheTextGoesIntoThePressFieldOnceTheMenuIsClosed) {
    provider->finalText = "ahoj";
    FocusTarget press = fieldOf(1234, "org.example.editor");
    // The release capture meets the open menu; once it is closed the field is focused again.
    context.sequence = {press, std::nullopt, std::nullopt};
    context.target.reset();
    menus.open = {1234};
    // Reads menus.open at the moment of the question, so the press field counts as focused only
    // after the menu has been closed. If the check came before the closing, the text would not
    // reach this field.
    context.stillFocused = [this](const FocusTarget& t) { return t.pid == 1234 && menus.open.empty(); };
    dictate();
    EXPECT_EQ(insertion.operations, std::vector<std::string>{"insert 1234"});
    EXPECT_EQ(insertion.texts, std::vector<std::string>{"Ahoj "});
    EXPECT_EQ(historyOutcomes(), std::vector<std::string>{"success"});
    EXPECT_EQ(overlay.count("result Ahoj."), 0);
}

// MARK: checks that wait for the application off the main thread

class WaitingChecksTest : public DeliveryTest {
protected:
    WaitingChecksTest() {
        provider->finalText = "ahoj";
        workspace.launch({2000, std::string("org.example.chat"), std::string("Chat"), false});
        // From here on, questions about fields wait in heldQuestions until answerQuestion()
        // releases one. The capture at the press is not among them.
        context.holdQuestions = true;
    }
    // Press, some speech, release; recognition ends at once, so the release attempt and the
    // field capture before the insertion both wait.
    void dictateAndHold() {
        controller->handlePress(now());
        settle();
        sendChunk();
        advance(0.5);
        controller->handleRelease(now());
        settle();
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_EQ(context.heldQuestions.size(), 2u);
    }
};

TEST_F(WaitingChecksTest, AReleaseFieldAnsweredLateIsTheOneTheInsertionChecksFirst) {
    context.sequence = {editorTarget(), fieldOf(2000, "org.example.chat"), std::nullopt};
    context.target.reset();
    context.stillFocused = [](const FocusTarget& t) { return t.pid == 2000; };
    dictateAndHold();
    // The text is already recognised, but the run cannot choose a route until the waiting captures
    // are answered.
    EXPECT_EQ(controller->state(), DictationState::polishing);
    EXPECT_FALSE(controller->releaseTarget());
    // Both answers arrive before the main thread takes either: they are applied in order.
    EXPECT_TRUE(context.answerQuestion());
    EXPECT_TRUE(context.answerQuestion());
    settle();
    EXPECT_TRUE(controller->releaseTarget());
    EXPECT_EQ(controller->state(), DictationState::inserting);
    // The check whether the release field still has the focus is itself a held question, so
    // reaching the inserting state does not yet mean an adapter call. answerQuestion() returns
    // false once nothing waits, which ends the loop below.
    EXPECT_TRUE(insertion.operations.empty());
    while (context.answerQuestion()) settle();
    EXPECT_EQ(insertion.operations, std::vector<std::string>{"insert 2000"});
    EXPECT_EQ(historyOutcomes(), std::vector<std::string>{"success"});
}

TEST_F(WaitingChecksTest, AnAnswerForADictationThatEndedMeanwhileTouchesNoOther) {
    struct Case {
        const char* name;
        std::size_t answeredBeforeTheEnd;  // 0: the release attempt still waits; 2: a route check waits
    };
    for (const Case c : {Case{"release attempt", 0}, Case{"route check", 2}}) {
        SCOPED_TRACE(c.name);
        insertion.operations.clear();
        provider = std::make_shared<FakeProvider>();
        provider->finalText = "ahoj";
        // Every capture after the press finds the chat's field, the late ones too.
        context.sequence = {editorTarget()};
        context.target = fieldOf(2000, "org.example.chat");
        dictateAndHold();
        // With 0 both captures are still unanswered when the run ends. With 2 both have been
        // answered, and settle() has let the run go on to ask its route check.
        for (std::size_t i = 0; i < c.answeredBeforeTheEnd; ++i) {
            EXPECT_TRUE(context.answerQuestion());
            settle();
        }
        // Ended from outside (the insertion refuses a cancel), then the next dictation arms while
        // the old answers are still out.
        controller->reportFailure("Diktování přerušilo uspání počítače.", *controller->activeID());
        settle();
        provider = std::make_shared<FakeProvider>();
        press();
        settle();
        ASSERT_EQ(controller->state(), DictationState::recording);
        while (context.answerQuestion()) settle();
        // The late answers belong to the old run, so the new dictation keeps recording, gets no
        // release target and inserts nothing. The newest record is still the old run's error.
        EXPECT_EQ(controller->state(), DictationState::recording);
        EXPECT_FALSE(controller->releaseTarget());
        EXPECT_TRUE(insertion.operations.empty());
        EXPECT_EQ(lastRecord().outcome, "error");
        controller->cancel();
        settle();
        advance(1.2);
    }
}

}  // namespace
}  // namespace velmar::controllertest
