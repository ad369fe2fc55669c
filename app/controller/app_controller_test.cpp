/*
 * Drives AppController through start-up, hotkey dictation, failures, re-insertion and the typing
 * nudge against the harness's fakes, and checks what reaches them. Tests on AppControllerTest find
 * a controller already started, while those on AppControllerHarness arrange settings, permissions
 * or stores first and call make().start() themselves. A dictation goes in as a press, release or
 * toggle, with audio from sendChunk() and words from the fake provider, and its result is read
 * from the insertion, the history, the latency records and lastError(). Time moves by hand with
 * advance(), so a limit is probed just before and just after it, and settle() lets pending work
 * catch up before the checks.
 */
#include "app/controller/app_controller.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "app/account/personalization_sync_controller.h"
#include "app/controller/testing/app_controller_harness.h"
#include "platform/log/capture_log_sink.h"

namespace velmar::controllertest {
namespace {

// Starts the controller in the constructor, so a test body can only change settings after the
// start. A test that needs them in place earlier has to use AppControllerHarness directly.
class AppControllerTest : public AppControllerHarness {
protected:
    AppControllerTest() {
        make().start();
        settle();
    }
    std::vector<std::string> states;
    // Connects to the controller that exists at the time of the call. After another make() the new
    // controller would need its own call, and states holds nothing from before the connection.
    void watchStates() {
        QObject::connect(controller.get(), &AppController::stateChanged,
                         [this] { states.emplace_back(rawValue(controller->state())); });
    }
};

// MARK: start-up

TEST_F(AppControllerTest, StartWiresOnceForcesHistoryOnAndInstallsTheTap) {
    EXPECT_TRUE(controller->started());
    EXPECT_TRUE(controller->hotkeyActive());
    EXPECT_EQ(keys.liveTaps(), 1);
    EXPECT_TRUE(settings->historyEnabled());
    EXPECT_TRUE(settings->historySync());
    EXPECT_EQ(errors.configured, 1);
    EXPECT_EQ(errors.scans, 1);
    // The calls are copied before the second start(), so a repeated start that reached the account
    // again would show as a longer list.
    const auto calls = account.calls;
    controller->start();
    settle();
    EXPECT_EQ(errors.configured, 1);
    EXPECT_EQ(keys.createdTaps(), 1);
    EXPECT_EQ(account.calls, calls);
}

// Enough to tell from the log why the hotkey does nothing, and never a key.
TEST_F(AppControllerHarness, TheStartSaysInOneLineWhatTheHotkeyLacksAndWhichCredentialsAndProviderServe) {
    // setUp applies what differs from the common baseline that the loop restores, and line is the
    // exact log message expected for it.
    struct Case {
        std::string name;
        std::function<void()> setUp;
        std::string line;
    };
    const Case cases[] = {
        {"installed", [] {}, "start: hotkey right Alt installed; credential mode developerKey; provider soniox"},
        {"permissions missing",
         [this] {
             accessibility.setTrusted(false);
             inputMonitoring.setPermitted(false);
             settings->setCredentialMode(CredentialMode::account);
             settings->setProvider(STTProviderID::deepgram);
         },
         "start: hotkey right Alt not installed (missing accessibility bus, keyboard listening); credential mode "
         "account; provider deepgram"},
        {"tap refused",
         [this] {
             keys.setRefusing(true);
             settings->setHotkey(HotkeyChoice::leftControl);
             settings->setCredentialMode(CredentialMode::broker);
             settings->setProvider(STTProviderID::openai);
         },
         "start: hotkey left Ctrl not installed (Globální klávesa není dostupná. Povolte Přístupnost a "
         "čtení klávesnice.); credential mode broker; provider openai"},
    };
    const std::string secret = "sk-never-in-the-log-42";
    // The same secret is put in both places a key could come from, the secret store and the
    // environment, so that a leak from either one is caught by the search through the log records.
    KeychainStore(keychainStore).save(secret, "soniox");
    ::setenv("DEEPGRAM_API_KEY", secret.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes the shared fakes and settings, so the baseline is restored first.
        // Without it the missing permissions of the second case would still hold in the third, and
        // its line would name the wrong reason.
        grantAll();
        keys.setRefusing(false);
        settings->setHotkey(HotkeyChoice::rightOption);
        settings->setCredentialMode(CredentialMode::developerKey);
        settings->setProvider(STTProviderID::soniox);
        c.setUp();
        // Comes after setUp(), so that the permissions the case has just withdrawn are read before
        // the controller starts.
        permissions->refresh();
        // Opened only now, so the records cover this case's start and not the preparation above.
        platform::ScopedLogCapture logs;
        make().start();
        settle();
        std::vector<std::string> lines;
        for (const auto& record : logs.records()) {
            EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
            if (record.category == "dictation" && record.message.starts_with("start:")) {
                lines.push_back(record.message);
            }
        }
        // Comparing whole vectors also checks the count: no start line, or two of them, fails as
        // surely as a wrong text.
        EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
    ::unsetenv("DEEPGRAM_API_KEY");
}

// The sync of the personal data is made once, with the controller's own stores, before the saved
// session is restored, so that it sees the sign-in.
TEST_F(AppControllerHarness, StartMakesThePersonalizationSyncOnceBeforeTheSessionRestore) {
    int made = 0;
    makePersonalizationSync = [&](DictionaryStore& dictionaryStore, SnippetStore& snippetStore,
                                  AppSettings& appSettings) {
        ++made;
        EXPECT_EQ(&dictionaryStore, dictionary.get());
        EXPECT_EQ(&snippetStore, snippets.get());
        EXPECT_EQ(&appSettings, settings.get());
        // The marker goes into the same list in which the fake account notes restoreSession, which
        // gives both events one common order to compare.
        account.calls.push_back("personalizationSync");
        // The factory hands back null, so this start also has to get by without a sync object.
        return std::unique_ptr<PersonalizationSyncController>();
    };
    make().start();
    // A second start() must not call the factory again, which is why made is still expected to be
    // 1.
    controller->start();
    settle();
    EXPECT_EQ(made, 1);
    const auto madeAt = std::find(account.calls.begin(), account.calls.end(), "personalizationSync");
    const auto restoredAt = std::find(account.calls.begin(), account.calls.end(), "restoreSession");
    // Checked first because a missing restoreSession would give end(), and any marker would then
    // seem to come earlier. A missing marker needs no such check: madeAt would be end() and the
    // comparison below would fail.
    ASSERT_NE(restoredAt, account.calls.end());
    EXPECT_LT(madeAt, restoredAt);
}

// Launch after launch over the same defaults: the first start turns the history and its sync on,
// and what the user turns off afterwards stays off.
TEST_F(AppControllerHarness, HistoryIsTurnedOnAtTheFirstStartOnlyAndTheUsersChoiceStands) {
    // The Before values are what the user has set when a launch begins, the After values what
    // holds once it has started. Only the first row differs between the two: false, false becomes
    // true, true. The last row has the same input and stays false, because it is no longer the
    // first start.
    struct Launch {
        bool enabledBefore;
        bool syncBefore;
        bool enabledAfter;
        bool syncAfter;
    };
    const std::vector<Launch> launches = {
        {false, false, true, true},
        {false, true, false, true},
        {true, false, true, false},
        {false, false, false, false},
    };
    for (std::size_t i = 0; i < launches.size(); ++i) {
        const Launch& launch = launches[i];
        // The old controller goes before the settings object it was made with is replaced below.
        controller.reset();
        settings->setHistoryEnabled(launch.enabledBefore);
        settings->setHistorySync(launch.syncBefore);
        // A new AppSettings over the same defaults stands for a new process: only what was written
        // to the defaults carries over from one launch to the next.
        settings = std::make_unique<AppSettings>(defaults, loginItem);
        make().start();
        settle();
        EXPECT_EQ(settings->historyEnabled(), launch.enabledAfter) << "launch " << i;
        EXPECT_EQ(settings->historySync(), launch.syncAfter) << "launch " << i;
        // The store's own persist flag has to follow the setting, so that history turned off is
        // also not kept.
        EXPECT_EQ(history->persist(), launch.enabledAfter) << "launch " << i;
    }
}

TEST_F(AppControllerHarness, ThePreviewArgumentLeavesTheControllerUnstarted) {
    // Turned off beforehand so that the first-start switch would be visible: a real first start
    // would set it to true again.
    settings->setHistorySync(false);
    make({"Tavrin", "--workspace-preview"}).start();
    settle();
    EXPECT_FALSE(controller->started());
    EXPECT_EQ(keys.createdTaps(), 0);
    EXPECT_FALSE(settings->historySync());
    EXPECT_TRUE(AppController::isPreviewLaunch("cz.tavrin.workspace-preview", {}));
    // The bundle identifier has to match as a whole. One that merely ends in the same text is not
    // a preview.
    EXPECT_FALSE(AppController::isPreviewLaunch("org.example.cz.tavrin.workspace-preview", {}));
}

// One latency record and one transcript sample are stored, then the two settings are turned off in
// turn. Turning diagnostics off empties the samples and must leave the record, and only turning
// metrics off empties the records.
TEST_F(AppControllerTest, SubscriptionsThatSkipTheCurrentValueReactOnlyToChanges) {
    latency->record(LatencyRecord(clock.wallNow()), true);
    latency->recordSample("a", "b", "c", "soniox", false, false, true);
    settings->setTranscriptDiagnosticsEnabled(false);
    EXPECT_EQ(latency->records().size(), 1u);
    EXPECT_TRUE(latency->transcriptSamples().empty());
    settings->setMetricsEnabled(false);
    EXPECT_TRUE(latency->records().empty());
}

TEST_F(AppControllerTest, APermissionLostRemovesTheTapAndItsReturnInstallsItAgain) {
    accessibility.setTrusted(false);
    // The fake's new state counts only once permissions has been refreshed, here and again when
    // the permission returns.
    permissions->refresh();
    settle();
    EXPECT_FALSE(controller->hotkeyActive());
    EXPECT_EQ(keys.liveTaps(), 0);
    accessibility.setTrusted(true);
    permissions->refresh();
    settle();
    EXPECT_TRUE(controller->hotkeyActive());
    // One live tap, not two: the return installs a replacement and adds nothing beside it.
    EXPECT_EQ(keys.liveTaps(), 1);
}

// MARK: hold, tap, double tap, toggle

TEST_F(AppControllerTest, AHeldKeyRecordsAndItsReleaseEndsTheDictationInTheField) {
    watchStates();
    press();
    settle();
    EXPECT_TRUE(controller->activeID());
    EXPECT_EQ(audio.starts.size(), 1u);
    EXPECT_EQ(audio.starts[0].first, 16000);
    EXPECT_EQ(soundPlayer->plays().size(), 1u);
    // Thirty chunks 0.1 s apart make a hold of about 3 s, far beyond a tap, and the provider must
    // get each of the thirty.
    for (int i = 0; i < 30; ++i) {
        sendChunk();
        advance(0.1);
    }
    controller->handleRelease(now());
    settle();
    EXPECT_EQ(provider->started, 1);
    EXPECT_EQ(provider->sent.size(), 30u);
    EXPECT_EQ(provider->stopped, 1);
    // The text typed into the field carries a trailing space, while lastTranscript() keeps it
    // without one.
    EXPECT_EQ(insertion.texts, std::vector<std::string>{"Ahoj světe "});
    EXPECT_EQ(historyOutcomes(), std::vector<std::string>{"success"});
    EXPECT_EQ(controller->lastTranscript(), "Ahoj světe");
    // One sound was played at the start of the recording, so the second belongs to its end.
    EXPECT_EQ(soundPlayer->plays().size(), 2u);
    EXPECT_EQ(states, (std::vector<std::string>{"arming", "recording", "finalizingSTT", "polishing", "inserting",
                                                "success"}));
    // The success state is shown for a moment and the dictation stays active until then. After
    // 0.65 s both must be over.
    advance(0.65);
    EXPECT_EQ(controller->state(), DictationState::idle);
    EXPECT_FALSE(controller->activeID());
}

// The machine's zone for the life of one test, as TZ sets it for a process.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // The value is copied into a string because setenv() below may invalidate the pointer that
        // getenv() returned.
        if (const char* old = std::getenv("TZ")) previous_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Restores the earlier value, or removes TZ if it was not set. Setting it to an empty string
    // instead would not be the same, as that selects UTC rather than the system's zone. The
    // tzset() call makes the C library take up the change.
    ~ScopedTimeZone() {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    // Not copyable, since a second copy would put the old zone back while the first is still meant
    // to hold its own.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    // Empty when TZ was not set at construction, which the destructor must tell apart from a value
    // that is an empty string.
    std::optional<std::string> previous_;
};

TEST_F(AppControllerTest, ASnippetsTimeIsTheMachinesLocalTime) {
    // 12:00 UTC on 1 July 2026.
    clock.setWallTime(std::chrono::sys_days{std::chrono::year{2026} / 7 / 1} + std::chrono::hours(12));
    snippets->upsert("razítko času", "Odesláno {čas}", Snippet::Mode::standalone, false, false);
    // The hour expected for 12:00 UTC on a summer day: New York is four hours behind, so 8, Tokyo
    // nine ahead, so 21, and Prague two ahead, so 14.
    struct Case {
        const char* zone;
        int hour;
    };
    for (const Case c : {Case{"America/New_York", 8}, Case{"Asia/Tokyo", 21}, Case{"Europe/Prague", 14}}) {
        SCOPED_TRACE(c.zone);
        // Set before the controller is made and held to the end of the iteration, so the whole
        // dictation runs in this zone.
        ScopedTimeZone zone(c.zone);
        make().start();
        settle();
        insertion.texts.clear();
        provider = std::make_shared<FakeProvider>();
        // The final text is the snippet's trigger and nothing else, which is what makes the
        // standalone snippet replace it.
        provider->finalText = "razítko času";
        controller->handlePress(now());
        settle();
        sendChunk();
        advance(0.5);
        controller->handleRelease(now());
        settle();
        ASSERT_EQ(insertion.texts.size(), 1u);
        // The expected time is formatted by the settings' own normalization, so the test pins the
        // hour and not the way it is written.
        EXPECT_EQ(insertion.texts[0], "Odesláno " + settings->normalization().time(c.hour, 0) + " ");
        advance(1);
    }
}

// The dictation is still open 0.39 s after the short press and closed at 0.41 s, so the wait for a
// second tap ends between the two. Until then the press cannot be judged, because a second tap
// would turn it into a hands-free dictation.
TEST_F(AppControllerTest, ASingleTapIsAccidentalAfterTheDoubleTapWindow) {
    pressFor(0.1);
    EXPECT_TRUE(controller->activeID());
    advance(0.39);
    EXPECT_TRUE(controller->activeID());
    advance(0.02);
    EXPECT_FALSE(controller->activeID());
    EXPECT_EQ(latency->records().front().outcome, "accidental");
    EXPECT_EQ(insertion.texts.size(), 0u);
}

// With hands-free off there is no second tap to wait for, so the same 0.1 s press is settled at
// its release, without any advance().
TEST_F(AppControllerTest, WithoutHandsFreeAShortPressIsAccidentalAtOnce) {
    settings->setHandsFreeEnabled(false);
    pressFor(0.1);
    EXPECT_FALSE(controller->activeID());
    EXPECT_EQ(latency->records().front().outcome, "accidental");
}

TEST_F(AppControllerTest, ADoubleTapLocksHandsFreeAndTheNextPressStops) {
    pressFor(0.1);
    advance(0.2);
    // The second press comes 0.2 s after the first short press, inside the double-tap window, and
    // continues the same dictation as a locked one.
    controller->handlePress(now());
    settle();
    EXPECT_TRUE(controller->handsFree());
    // The release of the second tap has to be ignored, as it would end a held dictation. Its time
    // is given 0.05 s ahead and the clock itself does not move.
    controller->handleRelease(now() + 0.05);
    settle();
    for (int i = 0; i < 5; ++i) {
        sendChunk();
        advance(0.1);
    }
    // Well past the double-tap window, to show that the lock outlives it and the dictation is not
    // dropped as accidental.
    advance(1.0);
    EXPECT_TRUE(controller->capturing());
    controller->handlePress(now());
    settle();
    EXPECT_FALSE(controller->handsFree());
    EXPECT_EQ(insertion.texts.size(), 1u);
    EXPECT_EQ(historyOutcomes(), std::vector<std::string>{"success"});
}

// Only 0.05 s lie between the two toggles, shorter than the 0.1 s press that counts as accidental,
// and still the text is inserted. The shortest-press rule does not apply to a toggled dictation.
TEST_F(AppControllerTest, ToggleStartsLockedAndASecondToggleEnds) {
    controller->handleToggle(now());
    settle();
    EXPECT_TRUE(controller->handsFree());
    sendChunk();
    advance(0.05);
    controller->handleToggle(now());
    settle();
    EXPECT_EQ(insertion.texts.size(), 1u);
}

// MARK: arming preconditions

TEST_F(AppControllerTest, WithoutAPermissionAPressDoesNothing) {
    microphone.setStatus(platform::MicrophoneAuthorization::denied);
    permissions->refresh();
    controller->beginDictation(now());
    EXPECT_FALSE(controller->activeID());
    EXPECT_TRUE(audio.starts.empty());
    EXPECT_TRUE(soundPlayer->plays().empty());
    EXPECT_FALSE(controller->lastError());
}

TEST_F(AppControllerTest, AccountModeSignedOutPromptsAndOpensTheWorkspace) {
    settings->setCredentialMode(CredentialMode::account);
    // A code that has been sent is not yet a sign-in, so this phase still counts as signed out.
    account.setPhase({AccountPhase::Kind::codeSent, "a@b.cz"});
    controller->beginDictation(now());
    EXPECT_EQ(controller->lastError(), std::string(AppController::signInPrompt));
    EXPECT_EQ(windows.shown, std::vector<std::string>{"workspace"});
    EXPECT_FALSE(controller->activeID());
    // The sign-in check comes before the microphone is opened, so a refused start records nothing.
    EXPECT_TRUE(audio.starts.empty());
    // Signing in clears exactly that prompt.
    account.setPhase({AccountPhase::Kind::signedIn, ""});
    settle();
    EXPECT_FALSE(controller->lastError());
}

// The phase says signed in, so the dictation gets past the sign-in check and fails later, when a
// credential is needed. That is why the reported event names the state "recording" and not the
// idle one.
TEST_F(AppControllerTest, AccountModeSignedInWithoutTokenCacheReportsTheMissingCredential) {
    settings->setCredentialMode(CredentialMode::account);
    account.setPhase({AccountPhase::Kind::signedIn, ""});
    settle();
    controller->beginDictation(now());
    settle();
    EXPECT_EQ(controller->lastError(), "Přihlaste se ve Velmaru, pak můžete diktovat.");
    EXPECT_EQ(controller->state(), DictationState::error);
    ASSERT_EQ(errors.events.size(), 1u);
    EXPECT_EQ(errors.events[0].kind, "dictation_failed");
    EXPECT_EQ(errors.events[0].context.at("state"), "recording");
    EXPECT_EQ(errors.events[0].context.at("provider"), "soniox");
    // The error state clears by itself within 2 s, after which a new dictation can begin from
    // idle.
    advance(2.0);
    EXPECT_EQ(controller->state(), DictationState::idle);
}

TEST_F(AppControllerTest, ACaptureThatCannotStartIsReported) {
    audio.failure = "Žádný mikrofon není k dispozici.";
    controller->beginDictation(now());
    settle();
    EXPECT_EQ(controller->lastError(), "Žádný mikrofon není k dispozici.");
    EXPECT_FALSE(controller->activeID());
}

// There is no settle() between beginDictation() and the checks, so the record, the draft, the pid
// and the provider all have to be in place before that call returns.
TEST_F(AppControllerTest, ArmingFillsTheRecordAndTheDraft) {
    controller->beginDictation(now());
    EXPECT_EQ(controller->record().provider, "soniox");
    EXPECT_EQ(controller->record().input_device, "Test Mic");
    EXPECT_EQ(controller->record().style, "direct");
    EXPECT_FALSE(controller->activeStyleName());
    EXPECT_EQ(controller->pressPid(), 1234);
    ASSERT_TRUE(controller->draft());
    EXPECT_EQ(controller->draft()->applicationBundleID, "org.example.editor");
    EXPECT_FALSE(controller->hasIncrementalCorrector());
    EXPECT_EQ(madeProviders, std::vector<STTProviderID>{STTProviderID::soniox});
}

// MARK: deadlines and the inactivity watch

TEST_F(AppControllerTest, ASessionThatNeverStartsHitsTheStartDeadline) {
    provider->allowStart = false;
    controller->beginDictation(now());
    settle();
    advance(7.9);
    EXPECT_TRUE(controller->activeID());
    advance(0.2);
    EXPECT_FALSE(controller->activeID());
    EXPECT_EQ(controller->lastError(), std::string(AppController::cloudStartMessage));
    settle();
    EXPECT_EQ(provider->cancelled, 1);
}

// The provider starts only after 6 s. The loop adds 59 times 10 s, which makes 596 s, and the last
// 4.2 s pass 600. Counted from the provider's start it would be only 594.2 s, and the dictation
// would still be running.
TEST_F(AppControllerTest, TheMaximumLengthCountsFromTheStartOfTheDictation) {
    provider->allowStart = false;
    controller->handleToggle(now());
    settle();
    advance(6.0);
    provider->releaseStart();
    settle();
    sendChunk();
    // 594 s remain; speech keeps the inactivity watch quiet.
    for (int i = 0; i < 59; ++i) {
        const std::string said = "slovo " + std::to_string(i);
        provider->partials->send(said);
        // A worker reads the text: let it reach the draft before time moves on, or a busy machine
        // sees twenty silent seconds.
        const auto heard = [&] { return controller->draft() && controller->draft()->text == said; };
        // Waits up to 500 times 10 ms of real time, with manual time standing still, so a slow
        // worker costs only patience.
        for (int wait = 0; wait < 500 && !heard(); ++wait) settle(std::chrono::milliseconds(10));
        ASSERT_TRUE(heard()) << said;
        // Ten seconds for each new text stay under the twenty that would end the recording for
        // silence.
        advanceInSteps(10.0, 2.0);
    }
    EXPECT_TRUE(controller->activeID());
    provider->partials->send("konec");
    advanceInSteps(4.2, 0.2);
    EXPECT_FALSE(controller->activeID());
    // The words said so far are rescued.
    EXPECT_EQ(controller->lastError(),
              std::string(AppController::maximumLengthMessage) + " " + std::string(AppController::rescuedSuffix));
}

// The repeated text arrives at 10 s. The recording runs on at 19.8 s and is over at 20.2 s, so the
// count goes back to the first "ahoj"; had the repetition counted as speech, it would last until
// about 30 s.
TEST_F(AppControllerTest, TwentySecondsWithoutNewTextEndTheRecordingAndSwallowTheHeldKeysRelease) {
    press();
    settle();
    sendChunk();
    provider->partials->send("ahoj");
    settle();
    advanceInSteps(10.0, 0.2);
    provider->partials->send("ahoj");  // the same text is no new speech
    settle();
    advanceInSteps(9.8, 0.2);
    EXPECT_TRUE(controller->capturing());
    advanceInSteps(0.4, 0.2);
    EXPECT_FALSE(controller->capturing());
    EXPECT_TRUE(controller->endedForSilence());
    // The key is still down although the recording is over. Its coming release is marked to be
    // swallowed, and once swallowed the mark is gone, so the next press and release work as usual.
    EXPECT_TRUE(controller->waitForKeyRelease());
    controller->handleRelease(now());
    EXPECT_FALSE(controller->waitForKeyRelease());
}

// The key is released before the session has started, so the audio has to wait and the dictation
// still has to finish. The two chunks differ in size, which makes a swapped order visible in sent.
TEST_F(AppControllerTest, AudioBeforeTheSessionStartsIsSentInOrderAfterIt) {
    provider->allowStart = false;
    controller->handlePress(now());
    settle();
    sendChunk(0.5f, 3200);
    sendChunk(0.5f, 1600);
    advance(0.3);
    controller->handleRelease(now());
    settle();
    EXPECT_TRUE(provider->sent.empty());
    provider->releaseStart();
    settle();
    EXPECT_EQ(provider->sent, (std::vector<std::size_t>{3200, 1600}));
    EXPECT_EQ(insertion.texts.size(), 1u);
}

// Held for 0.5 s, too long to be an accidental tap, so the absence of audio is reported as an
// error and not passed over.
TEST_F(AppControllerTest, AReleaseWithoutAnyAudioReportsIt) {
    controller->handlePress(now());
    settle();
    advance(0.5);
    controller->handleRelease(now());
    settle();
    EXPECT_EQ(controller->lastError(), std::string(AppController::noAudioMessage));
}

// The capture ends while the key is still held, which is a failure of its own and not a normal end
// of the dictation.
TEST_F(AppControllerTest, AStreamThatEndsBeforeTheReleaseReportsIt) {
    press();
    settle();
    sendChunk();
    audio.stream->finish();
    settle();
    EXPECT_EQ(controller->lastError(), std::string(AppController::streamEndedMessage));
}

TEST_F(AppControllerTest, TheFinishingDeadlineFollowsTheRecordingLength) {
    // A recording of 125 s gets the long deadline and one of 60 s the short one, so the border
    // lies somewhere between them.
    struct Case {
        double recorded;
        double limit;
        std::string_view message;
    };
    for (const Case& c : {Case{125, AppController::longFinishDeadline, AppController::longFinishMessage},
                          Case{60, AppController::finishDeadline, AppController::finishMessage}}) {
        SCOPED_TRACE(c.recorded);
        provider = std::make_shared<FakeProvider>();
        // The provider never finishes its stop, which leaves only the deadline to end the
        // dictation.
        provider->blockStop = true;
        controller->handleToggle(now());
        settle();
        sendChunk();
        for (double done = 0; done < c.recorded; done += 5) {
            // The number makes each text new. The same text again would not count as speech, and
            // the inactivity watch would end the recording after 20 s.
            provider->partials->send("slovo " + std::to_string(done));
            advanceInSteps(5.0, 1.0);
        }
        controller->handleToggle(now());
        settle();
        EXPECT_EQ(controller->state(), DictationState::finalizingSTT);
        // Checks 0.2 s before the limit and then 0.2 s after it, counted from the second toggle
        // and not from the start of the recording.
        advanceInSteps(c.limit - 0.2, 0.2);
        EXPECT_TRUE(controller->activeID());
        advanceInSteps(0.4, 0.2);
        EXPECT_FALSE(controller->activeID());
        EXPECT_EQ(controller->lastError(), std::string(c.message) + " " + std::string(AppController::rescuedSuffix));
        // Lets the display of the error end, so the next case starts from idle.
        advance(2.0);
    }
}

// MARK: cancel, insert-last, nudge

TEST_F(AppControllerTest, CancelSilencesARingingAlarmFirstThenCancelsTheDictation) {
    press();
    settle();
    countdown.ringing = true;
    controller->cancel();
    EXPECT_EQ(countdown.alarmsStopped, 1);
    EXPECT_TRUE(controller->activeID());
    controller->cancel();
    EXPECT_FALSE(controller->activeID());
    EXPECT_EQ(latency->records().front().outcome, "cancelled");
}

// A cancel keeps the words in the history only: no error and nothing on the clipboard. A failure,
// as in the next test, puts them on the clipboard too.
TEST_F(AppControllerTest, CancellingWithADraftRescuesItIntoTheHistory) {
    press();
    settle();
    sendChunk();
    provider->partials->send("rozdiktovaný text");
    settle();
    controller->cancel();
    ASSERT_EQ(history->entries().size(), 1u);
    EXPECT_EQ(history->entries()[0].outcome, "cancelled");
    EXPECT_EQ(history->entries()[0].method, "recovered");
    EXPECT_FALSE(controller->lastError());
    EXPECT_EQ(pasteboard.itemCount(), 0u);
}

TEST_F(AppControllerTest, AFailureWithADraftPutsItOnTheClipboardAndTheCard) {
    press();
    // The settle() calls matter here: the dictation has to be active for activeID() to hold a
    // value, and the partial has to be in the draft before the failure is reported.
    settle();
    provider->partials->send("první slova");
    settle();
    controller->reportFailure("Spojení selhalo.", *controller->activeID());
    EXPECT_EQ(*controller->lastError(), "Spojení selhalo. " + std::string(AppController::rescuedSuffix));
    EXPECT_EQ(overlay.count("result "), 1);
    EXPECT_EQ(pasteboard.itemCount(), 1u);
}

TEST_F(AppControllerTest, InsertLastTypesTheLastTextAgainAndCancelCannotStopIt) {
    // Leaves a failed dictation behind first. Its record is already there when the re-insertion
    // runs, so front() below also shows that the newest record comes first.
    pressFor(0.5);
    EXPECT_EQ(controller->lastError(), std::string(AppController::noAudioMessage));
    controller->setLastTranscript("Znovu");
    controller->insertLast();
    settle();
    EXPECT_EQ(insertion.texts, std::vector<std::string>{"Znovu "});
    EXPECT_EQ(latency->records().front().provider, "reinsert");
    EXPECT_EQ(latency->records().front().outcome, "success");
    // Without a last text insertLast() does nothing, so the count stays at one.
    controller->setLastTranscript(std::nullopt);
    controller->insertLast();
    EXPECT_EQ(insertion.texts.size(), 1u);
}

// A terminal shows no field but takes the paste, as it does at the end of a dictation; only a
// program that takes neither hears of the missing field.
TEST_F(AppControllerTest, InsertLastWithoutAFieldPastesIntoTheFrontProgramAsADictationDoes) {
    struct Case {
        const char* name;
        bool field;              // the capture finds a field
        bool takesPaste;         // the front program takes a blind paste
        bool ownFront;           // this application is in front
        // Empty when nothing is known about the paste, false when the text was seen not to be
        // fetched. Only false brings up the card with the text, and even then the outcome stays
        // "success".
        std::optional<bool> confirmed;  // what the blind paste saw
        std::vector<std::string> operations;
        std::string method;      // of the latency record
        std::string outcome;
        bool card;
    };
    const std::string noField = "Není aktivní textové pole.";
    const Case cases[] = {
        {"a field", true, true, false, std::nullopt, {"insert 1234"}, "accessibility", "success", false},
        {"a terminal", false, true, false, std::nullopt, {"blind 1234"}, "clipboard-blind", "success", false},
        {"a terminal that never fetched the text", false, true, false, false, {"blind 1234"}, "clipboard-blind",
         "success", true},
        {"a program that takes no paste", false, false, false, std::nullopt, {}, "", "error", false},
        {"this application in front", false, true, true, std::nullopt, {}, "", "error", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        insertion.operations.clear();
        insertion.texts.clear();
        overlay.calls.clear();
        insertion.blindResult = {"clipboard-blind", c.confirmed};
        context.target = c.field ? std::optional<FocusTarget>(editorTarget()) : std::nullopt;
        context.acceptsBlind = [takes = c.takesPaste](std::int32_t) { return takes; };
        // The program in front has pid 1234, as the expected operations show. Giving this
        // application the same pid puts it in front itself, and then no paste is tried although
        // the case says one would be taken.
        workspace.ownPID = c.ownFront ? 1234 : 4321;
        controller->setLastTranscript("Znovu");
        controller->insertLast();
        settle();
        EXPECT_EQ(insertion.operations, c.operations);
        // One text is expected for each operation, so a case without operations expects an empty
        // list.
        EXPECT_EQ(insertion.texts, std::vector<std::string>(c.operations.size(), "Znovu "));
        EXPECT_FALSE(controller->activeID());
        ASSERT_FALSE(latency->records().empty());
        EXPECT_EQ(latency->records().front().outcome, c.outcome);
        EXPECT_EQ(latency->records().front().insertion_method.value_or(""), c.method);
        EXPECT_EQ(controller->lastError(), c.outcome == "error" ? std::optional<std::string>(noField) : std::nullopt);
        EXPECT_EQ(overlay.count("result Znovu"), c.card ? 1 : 0);
        advance(5.0);  // the failure's display ends before the next case
    }
}

// Keys come 0.5 s apart, so the 200th falls 99.5 s after the first, inside the two minutes. At 199
// there is no nudge yet, and after the nudge the stored times are emptied so that the count begins
// anew.
TEST_F(AppControllerTest, TheTypingNudgeNeedsTwoHundredKeysWithinTwoMinutes) {
    for (int i = 0; i < 199; ++i) {
        controller->noteKeystroke();
        clock.advance(std::chrono::milliseconds(500));
    }
    EXPECT_EQ(overlay.count("nudge "), 0);
    controller->noteKeystroke();
    EXPECT_EQ(overlay.count("nudge " + std::string(AppController::typingNudgeText)), 1);
    EXPECT_TRUE(controller->keystrokeTimes().empty());
    // Keys typed in this application start the count again.
    controller->noteKeystroke();
    workspace.activate({4000, std::string("cz.tavrin.dictation.poc"), std::string("Velmar"), false});
    controller->noteKeystroke();
    EXPECT_TRUE(controller->keystrokeTimes().empty());
}

// MARK: the two mended faults

TEST_F(AppControllerTest, AnOfflineTapThatEndsAsAccidentalLeavesNoOfflineStateBehind) {
    controller->setIsOffline(true);
    pressFor(0.1);
    EXPECT_TRUE(controller->offlineCapturing());
    advance(0.45);
    EXPECT_FALSE(controller->activeID());
    EXPECT_FALSE(controller->offlineCapturing());
    controller->setIsOffline(false);
    controller->handlePress(now());
    settle();
    sendChunk();
    advance(1.0);
    controller->handleRelease(now());
    settle();
    EXPECT_EQ(insertion.texts.size(), 1u);
    EXPECT_TRUE(controller->offlineQueue().empty());
}

// The first dictation is cancelled with no settle() after its chunks, so its audio may still be on
// the way when the second one begins. The new one must start at 0 pending seconds and not take
// over the 20 s of the first.
TEST_F(AppControllerTest, AnEndedRunNeverWritesItsSecondsIntoTheNextDictation) {
    press();
    settle();
    for (int i = 0; i < 20; ++i) sendChunk(0.5f, 32000);  // 20 s of audio
    const auto first = *controller->activeID();
    controller->cancel();
    EXPECT_FALSE(controller->activeID());
    press();
    settle();
    EXPECT_NE(*controller->activeID(), first);
    EXPECT_EQ(controller->pendingAudioSeconds(), 0);
    sendChunk(0.5f, 32000);
    advance(1.0);
    controller->handleRelease(now());
    settle();
    EXPECT_EQ(insertion.texts.size(), 1u);
}

}  // namespace
}  // namespace velmar::controllertest

namespace velmar::controllertest {
namespace {

TEST_F(AppControllerHarness, ThePolishCredentialDecidesWhetherTheCorrectorIsBuilt) {
    // credential is what hasPolishCredential() should say, corrector whether a dictation builds
    // one; the last row, with a key but the corrector off, is where they differ. In broker mode
    // only the address counts, so a stored key does not help, and an empty key counts as none.
    struct Case {
        const char* name;
        CredentialMode mode;
        std::string brokerURL;
        std::optional<std::string> openAIKey;
        bool correctorEnabled;
        bool credential;
        bool corrector;
    };
    const Case cases[] = {
        {"broker with an address", CredentialMode::broker, "https://broker.example/v1/stt/token", std::nullopt, true,
         true, true},
        {"broker without an address", CredentialMode::broker, "", "sk-x", true, false, false},
        {"own key stored", CredentialMode::developerKey, "", "sk-x", true, true, true},
        {"no key", CredentialMode::developerKey, "", std::nullopt, true, false, false},
        {"empty key", CredentialMode::developerKey, "", "", true, false, false},
        {"corrector off", CredentialMode::developerKey, "", "sk-x", false, true, false},
    };
    make().start();
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->setCredentialMode(c.mode);
        settings->setBrokerURL(c.brokerURL);
        settings->setCorrectorEnabled(c.correctorEnabled);
        // A new store for each case, or the key of an earlier one would still be found in "no
        // key". The controller is made again afterwards so that it gets this store.
        keychainStore = std::make_shared<platform::InMemorySecretStore>();
        make().start();
        settle();
        // Saved only after the start, so the answer has to come from the store as it is now and
        // not from a value read while starting.
        if (c.openAIKey) KeychainStore(keychainStore).save(*c.openAIKey, "openai");
        EXPECT_EQ(controller->hasPolishCredential(), c.credential);
        controller->beginDictation(now());
        ASSERT_TRUE(controller->activeID());
        // Asked with the dictation under way, since that is when the corrector is built. The
        // cancel() after it leaves no dictation open for the next case.
        EXPECT_EQ(controller->hasIncrementalCorrector(), c.corrector);
        controller->cancel();
        settle();
    }
}

// Account mode without a token fails for a cloud provider, yet here the dictation becomes active.
// The start deadline lies between 119.9 s and 120.1 s instead of about 8 s, and passing it gives
// the local message and not the cloud one.
TEST_F(AppControllerHarness, TheOnDeviceProviderNeedsNoCredentialAndWaitsLonger) {
    settings->setCredentialMode(CredentialMode::account);
    account.setPhase({AccountPhase::Kind::signedIn, ""});
    settings->setProvider(STTProviderID::parakeetRedux);
    provider->allowStart = false;
    make().start();
    settle();
    controller->beginDictation(now());
    settle();
    ASSERT_TRUE(controller->activeID());
    EXPECT_EQ(madeProviders, std::vector<STTProviderID>{STTProviderID::parakeetRedux});
    advance(119.9);
    EXPECT_TRUE(controller->activeID());
    advance(0.2);
    EXPECT_EQ(controller->lastError(), std::string(AppController::localStartMessage));
}

}  // namespace
}  // namespace velmar::controllertest
