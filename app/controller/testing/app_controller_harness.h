/*
 * Builds an AppController over fakes whose answers a test sets and whose calls it reads back. The
 * fixture owns the fakes, real stores and settings on top of them, and manual time; make() passes
 * them all to the controller. Results come back through one manual main queue, so a test acts,
 * then calls settle() or advance(), and then checks. Provider calls run on worker threads, which
 * is why FakeProvider locks its state and the other fakes defined here do not. Overrides have to
 * be in place before make().
 */
#pragma once

// Header-only: the library glob takes every .cpp.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QPointer>

#include "app/controller/app_controller.h"
#include "app/controller/media_ducking.h"
#include "app/controller/menu_focus.h"
#include "app/controller/permission_manager.h"
#include "app/controller/sound_feedback.h"
#include "app/hotkey/hotkey_manager.h"
#include "app/settings/app_settings.h"
#include "app/settings/testing/recording_defaults.h"
#include "app/stores/dictionary_store.h"
#include "app/stores/history_store.h"
#include "app/stores/latency_store.h"
#include "app/stores/snippet_store.h"
#include "app/stores/usage_store.h"
#include "app/workspace/workspace_navigation.h"
#include "core/records/local_calendar.h"
#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/desktop/login_item.h"
#include "platform/desktop/testing/fake_audio_device_enumerator.h"
#include "platform/desktop/testing/fake_accessibility_trust.h"
#include "platform/desktop/testing/fake_application_activation.h"
#include "platform/desktop/testing/fake_input_monitoring.h"
#include "platform/desktop/testing/fake_key_event_poster.h"
#include "platform/desktop/testing/fake_key_event_source.h"
#include "platform/desktop/testing/fake_media_players.h"
#include "platform/desktop/testing/fake_microphone_access.h"
#include "platform/desktop/testing/fake_pasteboard.h"
#include "platform/desktop/testing/fake_sound_player.h"
#include "platform/desktop/testing/fake_system_settings.h"
#include "platform/desktop/testing/fake_network_monitor.h"
#include "platform/desktop/testing/fake_workspace.h"
#include "platform/desktop/testing/fake_workspace_events.h"
#include "platform/secrets/in_memory_secret_store.h"
#include "tests/support/queue_settling.h"
#include "tests/support/temp_dir.h"

namespace velmar::controllertest {

// An account whose phase the test sets; every call is remembered.
class FakeAccount final : public AccountControlling {
public:
    AccountPhase current{AccountPhase::Kind::signedOut, ""};
    // A single slot: setting another callback replaces this one, while watch() adds to the list
    // below.
    std::function<void()> onChange;
    std::vector<std::string> calls;
    // Handed out by sttTokenSource() only while signed in; it is null until a test sets it, even
    // then.
    std::shared_ptr<STTTokenTaker> tokens;
    std::optional<std::string> grant;
    bool leaderboard = false;

    // What the privacy pane reads; a test changes them and then calls changed().
    bool busyFlag = false;
    std::optional<std::string> email;
    std::optional<std::string> syncError;
    // Two levels that differ: assigning std::nullopt leaves no answer at all, while assigning an
    // empty std::optional<std::string> gives an answer whose value is none.
    std::optional<std::optional<std::string>> scope;
    bool scopeBusy = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> watchers;

    void setPhase(AccountPhase phase) {
        // The phase is stored before anyone is told, so the callback and the watchers already read
        // the new one through phase(). There is no comparison with the old phase; setting the same
        // one again notifies again.
        current = std::move(phase);
        if (onChange) onChange();
        changed();
    }
    // Tells the watchers that are still alive.
    void changed() {
        // Works on a copy because a notified watcher may call watch(), which can move the vector's
        // storage. The QPointer is tested just before its call, so a context destroyed by an
        // earlier watcher in the same pass is skipped. Dead entries stay in the list.
        auto live = watchers;
        for (auto& [context, notify] : live)
            if (context) notify();
    }
    AccountPhase phase() const override { return current; }
    void setOnPhaseChange(std::function<void()> change) override { onChange = std::move(change); }
    void restoreSession() override { calls.push_back("restoreSession"); }
    // Answers at once instead of waiting: a fixed session when signed in, an error otherwise.
    AuthSession waitForValidSession(std::stop_token) override {
        if (!current.isSignedIn()) throw TavrinError::message("signed out");
        return AuthSession{"token", "refresh", {}, "user", "a@b.cz"};
    }
    bool handleDeepLink(const std::string&) override { return false; }
    std::shared_ptr<STTTokenTaker> sttTokenSource(STTProviderID) override {
        return current.isSignedIn() ? tokens : nullptr;
    }
    void prewarmSTTToken(std::optional<STTProviderID> provider) override {
        calls.push_back("prewarm " + (provider ? std::string(provider->rawValue()) : std::string("none")));
    }
    void connectHistory(HistoryStore&, std::function<bool()>) override { calls.push_back("connectHistory"); }
    void setUsage(UsageStore*) override { calls.push_back("usage"); }
    void setHistorySync(bool enabled) override { calls.push_back(std::string("setHistorySync ") + (enabled ? "on" : "off")); }
    void scheduleHistorySync(double) override { calls.push_back("scheduleHistorySync"); }
    void startUsageSync() override { calls.push_back("syncUsage"); }
    // The grant is handed over once; a second call gets none until a test sets another.
    std::optional<std::string> takeCurrentGrant() override { return std::exchange(grant, std::nullopt); }
    void reportUsage(const std::string& grantID, double seconds, long words, const std::string& outcome,
                     const std::string& provider) override {
        // The cast drops the fraction of the seconds: grant g, 2.9 seconds, 5 words, outcome ok
        // and provider p give "reportUsage g 2 5 ok p".
        calls.push_back("reportUsage " + grantID + " " + std::to_string(static_cast<int>(seconds)) + " " +
                        std::to_string(words) + " " + outcome + " " + provider);
    }
    void reportLocalUsage(long words, double) override { calls.push_back("reportLocalUsage " + std::to_string(words)); }
    void maybeNudgeWeeklyOverview(long words) override { calls.push_back("nudgeWeekly " + std::to_string(words)); }
    bool hasLeaderboard() const override { return leaderboard; }
    void loadLeaderboard() override { calls.push_back("loadLeaderboard"); }
    void loadGlobalStats() override { calls.push_back("loadGlobalStats"); }
    bool busy() const override { return busyFlag; }
    std::optional<std::string> sessionEmail() const override { return email; }
    const std::optional<std::string>& historySyncError() const override { return syncError; }
    const std::optional<std::optional<std::string>>& overviewScope() const override { return scope; }
    bool overviewScopeBusy() const override { return scopeBusy; }
    void loadOverviewScope() override { calls.push_back("loadOverviewScope"); }
    void setOverviewScope(const std::optional<std::string>& value) override {
        calls.push_back("setOverviewScope " + value.value_or("none"));
    }
    void deleteWeeklyOverview(const std::optional<std::string>& week) override {
        calls.push_back("deleteWeeklyOverview " + week.value_or("all"));
    }
    void deleteAccount() override { calls.push_back("deleteAccount"); }
    void watch(QObject* context, std::function<void()> notify) override {
        watchers.emplace_back(context, std::move(notify));
    }
};

// Keeps reports in order for a test to inspect. The optional third argument of report() is not
// kept, and configure() counts its calls without storing what it was given.
class FakeErrorReporter final : public ErrorReporterService {
public:
    struct Event {
        std::string kind;
        std::string message;
        std::map<std::string, std::string> context;
    };
    std::vector<Event> events;
    int configured = 0;
    int scans = 0;
    void report(const std::string& kind, const std::string& message, const std::optional<std::string>&,
                const std::map<std::string, std::string>& context) override {
        events.push_back({kind, message, context});
    }
    void configure(std::optional<SupabaseConfig>, std::function<bool()>, AccessTokenSource) override { ++configured; }
    void scanCrashReports() override { ++scans; }
};

// A microphone whose chunks the test sends.
class FakeAudio final : public AudioCapturing {
public:
    std::vector<std::pair<int, std::string>> starts;
    int stops = 0;
    std::optional<std::string> failure;
    AudioChunkStream stream;

    AudioChunkStream start(int sampleRate, const std::string& deviceID) override {
        // A failing start throws before anything is recorded, so `starts` and `stream` stay as
        // they were. Each successful start makes a new channel, and later chunks go to that one.
        if (failure) throw TavrinError::message(*failure);
        starts.emplace_back(sampleRate, deviceID);
        stream = std::make_shared<platform::Channel<AudioChunk>>();
        return stream;
    }
    void stop() override {
        ++stops;
        // A stop before any start is counted too and finds no stream to finish. The finished
        // channel stays in `stream`, so a non-null `stream` does not mean that recording is still
        // going on.
        if (stream) stream->finish();
    }
    std::string activeDeviceName() const override { return "Test Mic"; }
};

class FakeContext final : public ContextCapturing {
public:
    // What captureTarget answers; none throws. While `sequence` holds answers, each capture takes
    // the front one instead.
    std::optional<FocusTarget> target;
    std::deque<std::optional<FocusTarget>> sequence;
    int captures = 0;
    // The live checks, by default all passing.
    std::function<bool(const FocusTarget&)> stillFocused = [](const FocusTarget&) { return true; };
    std::function<bool(const FocusTarget&)> sameField = [](const FocusTarget&) { return true; };
    std::function<bool(const FocusTarget&)> alive = [](const FocusTarget&) { return true; };
    // The passing answer is false here, unlike the checks around it: the target is not off screen.
    std::function<bool(const FocusTarget&)> offScreen = [](const FocusTarget&) { return false; };
    std::function<bool(std::int32_t)> acceptsBlind = [](std::int32_t) { return true; };
    std::function<bool(std::int32_t)> onScreenWindow = [](std::int32_t) { return true; };
    // isFocusUnchanged(), isSameField() and isElementAlive() ask this first, so a false here fails
    // all three whatever their own check says. fieldKeepsFocus(), fieldIsSame() and fieldAnswers()
    // do not consult it.
    std::function<bool(std::int32_t)> running = [](std::int32_t) { return true; };
    // While set, work handed to `perform` waits here, in order, until the test answers it.
    bool holdQuestions = false;
    std::deque<std::function<void()>> heldQuestions;
    // The field's text (ASCII in tests, so bytes are UTF-16 units), read by ranges and counts;
    // none fails the reads.
    std::optional<std::string> fieldText;

    // Answers the oldest held question; false when none is held.
    bool answerQuestion() {
        if (heldQuestions.empty()) return false;
        // The question leaves the queue before it runs, because running it may hand in more work
        // or answer another one. With A and B held, an A that performs C leaves B and then C
        // waiting.
        auto question = std::move(heldQuestions.front());
        heldQuestions.pop_front();
        question();
        return true;
    }

    void perform(std::function<void()> work) override {
        // Without a hold the work runs inside this call, so the caller sees its effects on return.
        // Switching the hold off does not release what already waits: that still needs
        // answerQuestion(), and newer work overtakes it.
        if (holdQuestions) {
            heldQuestions.push_back(std::move(work));
        } else {
            work();
        }
    }
    bool isProcessRunning(std::int32_t pid) override { return running(pid); }
    FocusTarget captureFocusedField(const std::optional<platform::RunningApplication>&, bool readWebDomain) override {
        // The given application is ignored; both kinds of capture share one counter and one
        // sequence of answers.
        return captureTarget(readWebDomain);
    }
    bool fieldKeepsFocus(const FocusTarget& t) override { return stillFocused(t); }
    bool fieldIsSame(const FocusTarget& t) override { return sameField(t); }
    bool fieldAnswers(const FocusTarget& t) override { return alive(t); }

    FocusTarget captureTarget(bool) override {
        ++captures;
        std::optional<FocusTarget> answer = target;
        // A sequence of A and then none, with target T, gives A, then a throw, then T for each
        // later capture. The capture that throws has been counted as well.
        if (!sequence.empty()) {
            answer = sequence.front();
            sequence.pop_front();
        }
        if (!answer) throw TavrinError::message("Není aktivní textové pole.");
        return *answer;
    }
    SessionContext sessionContext(const FocusTarget&, bool) override { return SessionContext({}, "okolní text"); }
    bool isFocusUnchanged(const FocusTarget& t) override { return running(t.pid) && stillFocused(t); }
    bool isSameField(const FocusTarget& t) override { return running(t.pid) && sameField(t); }
    bool isElementAlive(const FocusTarget& t) override { return running(t.pid) && alive(t); }
    bool isOffScreen(const FocusTarget& t) override { return offScreen(t); }
    bool hasEditableFocus(std::int32_t pid) override { return acceptsBlind(pid); }
    bool hasOnScreenWindow(std::int32_t pid) override { return onScreenWindow(pid); }
    std::optional<std::string> stringForRange(const platform::AXElement&, std::int64_t location,
                                              std::int64_t length) override {
        // The sign is checked before the casts below, since a negative value would turn into a
        // huge unsigned one. The range has to lie wholly inside the text: in "hello", location 1
        // with length 3 gives "ell", while location 3 with length 3 ends at 6, past the size of 5,
        // and gives none.
        if (!fieldText || location < 0 || length <= 0) return std::nullopt;
        if (static_cast<std::size_t>(location + length) > fieldText->size()) return std::nullopt;
        return fieldText->substr(static_cast<std::size_t>(location), static_cast<std::size_t>(length));
    }
    std::optional<std::int64_t> numberOfCharacters(const platform::AXElement&) override {
        // Absent text fails the read, whereas an empty text is a field with 0 characters.
        if (!fieldText) return std::nullopt;
        return static_cast<std::int64_t>(fieldText->size());
    }
};

// Menus of fake applications: the processes whose focus sits in a menu; closing one takes it out.
class FakeMenus final : public MenuFocusing {
public:
    std::set<std::int32_t> open;
    std::vector<std::int32_t> closed;
    bool closeFails = false;

    bool hasMenuFocus(std::int32_t pid) override { return open.contains(pid); }
    bool closeMenu(std::int32_t pid) override {
        // A failing close changes nothing: the process stays in `open`, so hasMenuFocus() goes on
        // answering true, and `closed` gets no entry.
        if (closeFails) return false;
        closed.push_back(pid);
        open.erase(pid);
        return true;
    }
};

// Inserts nowhere; remembers each call as "<operation> <pid>" and answers the operation's result,
// or throws `failure`.
class FakeInsertion final : public TextInserting {
public:
    std::vector<std::string> texts;
    std::vector<std::string> operations;
    // One answer for each operation, so that a test can tell from the result which way the text
    // went; all can be changed before the call.
    InsertionResult result{"accessibility", true};
    InsertionResult blindResult{"clipboard-blind", std::nullopt};
    InsertionResult detachedResult{"accessibility-detached", true};
    InsertionResult blindDetachedResult{"clipboard-blind-detached", std::nullopt};
    std::optional<std::string> failure;
    // Runs inside the call, before it answers (a test may cancel or start a dictation there).
    std::function<void()> during;

    // None of the four operations looks at its stop token: an insertion whose stop was requested
    // is still recorded and answered. The text and the target are taken by value, so the coroutine
    // frame holds its own copies.
    platform::Task<InsertionResult> insert(std::string text, FocusTarget target, std::stop_token) override {
        co_return answer("insert", target.pid, std::move(text), result);
    }
    platform::Task<InsertionResult> insertBlind(std::string text, std::int32_t pid, std::stop_token) override {
        co_return answer("blind", pid, std::move(text), blindResult);
    }
    platform::Task<InsertionResult> insertDetached(std::string text, FocusTarget target, std::stop_token) override {
        co_return answer("detached", target.pid, std::move(text), detachedResult);
    }
    platform::Task<InsertionResult> insertBlindDetached(std::string text, std::int32_t pid, std::stop_token) override {
        co_return answer("blindDetached", pid, std::move(text), blindDetachedResult);
    }

private:
    InsertionResult answer(const std::string& operation, std::int32_t pid, std::string text, InsertionResult value) {
        // Recorded ahead of the hook and the failure, so an insertion that throws still shows up
        // in `operations` and `texts`.
        operations.push_back(operation + " " + std::to_string(pid));
        texts.push_back(std::move(text));
        // The hook is emptied before it runs, so it fires once and an insertion started from
        // inside it does not enter it again. A `failure` set by the hook still applies to this
        // call, but a changed result does not, because `value` was copied on entry.
        if (during) std::exchange(during, nullptr)();
        if (failure) throw TavrinError::message(*failure);
        return value;
    }
};

// Every call as a line: "recording recording 0.50 free", "idle", "result <text>", "nudge <text>".
class FakeOverlay final : public RecordingOverlay {
public:
    std::vector<std::string> calls;
    // showResult() sets it and dismissResult() clears it; returnToIdle() leaves it as it is.
    bool presenting = false;
    std::optional<bool> canInsertLast;
    // Every toast shown and its primary action, in order.
    std::vector<OverlayToast> toasts;
    // The entry at an index belongs to the toast at the same index. A toast shown without an
    // action adds an empty function, so check it before calling. Secondary actions are not kept.
    std::vector<std::function<void()>> primaries;
    // The application's overlay behind the seam, when a test gives one.
    OverlayController* concrete = nullptr;
    OverlayController* overlayController() override { return concrete; }
    void showRecording(DictationState state, float level, bool handsFree,
                       const std::optional<std::string>&) override {
        char buffer[96];
        // The level is rounded to two places, so that lines compare exactly: 0.456 hands-free in
        // the recording state gives "recording recording 0.46 free". The style name does not
        // appear in the line.
        std::snprintf(buffer, sizeof buffer, "recording %s %.2f%s", std::string(rawValue(state)).c_str(), level,
                      handsFree ? " free" : "");
        calls.emplace_back(buffer);
    }
    void returnToIdle() override { calls.emplace_back("idle"); }
    void showResult(const std::string& text) override {
        presenting = true;
        calls.push_back("result " + text);
    }
    // Adds no line to `calls`, and neither do hideNudge() and setCanInsertLast(); read
    // `presenting` or `canInsertLast` for those effects.
    void dismissResult() override { presenting = false; }
    bool isPresentingResult() const override { return presenting; }
    void showNudge(const std::string& text, bool, NudgeAction) override { calls.push_back("nudge " + text); }
    void showSilentMicNudge() override { calls.emplace_back("silent"); }
    void hideNudge() override {}
    void showToast(const OverlayToast& toast, std::function<void()> primary, std::function<void()>) override {
        calls.push_back("toast " + toast.title);
        toasts.push_back(toast);
        primaries.push_back(std::move(primary));
    }
    void setCanInsertLast(bool value) override { canInsertLast = value; }
    int count(std::string_view prefix) const {
        int n = 0;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. With "result a", "idle" and "result b" recorded, count("result") is 2; an empty
        // prefix counts every call.
        for (const auto& call : calls) n += call.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
};

class FakeWindows final : public WorkspaceWindows {
public:
    std::vector<std::string> shown;
    // The route is not recorded, so openings of different workspace routes look the same here.
    void showWorkspace(WorkspaceRoute) override { shown.emplace_back("workspace"); }
    void showSettings(SettingsPane pane) override { shown.push_back("settings " + std::string(rawValue(pane))); }
};

class FakeCountdown final : public CountdownTimerPort {
public:
    bool ringing = false;
    bool panelOpen = false;
    // Set by the test alone: open(), close() and stopAlarm() touch neither this nor the progress
    // and the time left, so no countdown really runs.
    bool running = false;
    double fraction = 0;
    double secondsLeft = 0;
    int alarmsStopped = 0;
    // "open", "close", "stopAlarm" as they come.
    std::vector<std::string> calls;
    std::optional<std::pair<QRectF, OverlayPlacement>> openedAt;
    bool isRinging() const override { return ringing; }
    bool isOpen() const override { return panelOpen; }
    bool isRunning() const override { return running; }
    double progress() const override { return fraction; }
    double remaining() const override { return secondsLeft; }
    void open(QRectF anchor, OverlayPlacement placement) override {
        calls.emplace_back("open");
        openedAt = {anchor, placement};
        panelOpen = true;
    }
    void close() override {
        // Closing the panel does not silence a ringing alarm; `ringing` changes in stopAlarm(),
        // which counts its calls even when nothing rings.
        calls.emplace_back("close");
        panelOpen = false;
    }
    void stopAlarm() override {
        calls.emplace_back("stopAlarm");
        ringing = false;
        ++alarmsStopped;
    }
};

class FakeMirror final : public CameraMirrorPort {
public:
    Phase current = Phase::closed;
    std::vector<AudioInputDevice> mics;
    // "open <preferred mic>", "close" as they come.
    std::vector<std::string> calls;
    std::function<QRectF()> anchor;
    std::optional<OverlayPlacement> placement;
    Phase phase() const override { return current; }
    void setMics(std::vector<AudioInputDevice> list) override { mics = std::move(list); }
    void open(std::function<QRectF()> anchorFrame, OverlayPlacement at, std::string preferredMicUID) override {
        calls.push_back("open " + preferredMicUID);
        // The function is stored and not called, so a test can ask it for the frame later, after
        // the anchor may have moved.
        anchor = std::move(anchorFrame);
        placement = at;
        // Opening goes live at once. A test that needs another phase assigns `current` itself.
        current = Phase::live;
    }
    void close() override {
        calls.emplace_back("close");
        current = Phase::closed;
    }
};

// A recognition session the test steers: startSession waits until `allowStart` (or fails with
// `startFailure`), stopSession answers `finalText`.
class FakeProvider final : public STTProvider {
public:
    // Guards the state that provider calls on worker threads share with the test. The same lock is
    // used for waiting, and a waiting call gives it up, so sendAudio() and cancelSession() can
    // still run meanwhile.
    std::mutex mutex;
    // The "any" variant is needed because its wait() accepts a stop token: a stop request then
    // wakes the waiter without a notify.
    std::condition_variable_any changed;
    bool allowStart = true;
    std::optional<std::string> startFailure;
    std::string finalText = "Ahoj světe";
    // stopSession waits for its stop request instead of answering.
    bool blockStop = false;
    std::vector<std::size_t> sent;
    int started = 0;
    int stopped = 0;
    int cancelled = 0;
    std::vector<TranscriptSegment> segments;
    // When set, startSession first takes a credential from it, as a cloud session does.
    std::shared_ptr<const CredentialSource> credentials;
    std::optional<STTCredential> credential;
    // One channel serves every session of this object, and it stays finished after the first
    // stopSession() or cancelSession().
    std::shared_ptr<platform::Channel<std::string>> partials =
        std::make_shared<platform::Channel<std::string>>(platform::BufferingNewest{4});

    void releaseStart() {
        std::lock_guard lock(mutex);
        // Changed under the lock, so a startSession() that has just found it false cannot miss the
        // notify that follows.
        allowStart = true;
        changed.notify_all();
    }
    std::shared_ptr<platform::Channel<std::string>> partialTranscriptStream() override { return partials; }
    std::vector<TranscriptSegment> finalizedSegments() override { return segments; }
    void startSession(const STTSessionConfig&, std::stop_token stop) override {
        // Outside the lock: the take may wait for the main thread.
        std::optional<STTCredential> taken;
        if (credentials) taken = credentials->credential(stop);
        std::unique_lock lock(mutex);
        if (taken) credential = std::move(taken);
        // Returns when starting is allowed or a stop is requested. The stop is checked next and
        // therefore wins even when starting is allowed; then comes the set failure. `started`
        // counts only sessions that pass both, whereas `credential` is kept even for one that does
        // not.
        changed.wait(lock, stop, [this] { return allowStart; });
        if (stop.stop_requested()) throw platform::CancellationError();
        if (startFailure) throw TavrinError::message(*startFailure);
        ++started;
    }
    void sendAudio(std::span<const std::uint8_t> chunk, std::stop_token) override {
        std::lock_guard lock(mutex);
        sent.push_back(chunk.size());
    }
    STTResult stopSession(std::stop_token stop) override {
        std::unique_lock lock(mutex);
        if (blockStop) {
            // The condition is never true, so a notify from releaseStart() does not end this wait;
            // a stop request does. Leaving by the exception skips the lines below: `stopped` is
            // not counted and the partials are not finished.
            changed.wait(lock, stop, [] { return false; });
            throw platform::CancellationError();
        }
        ++stopped;
        partials->finish();
        return STTResult{finalText, "soniox", 0, {}};
    }
    void cancelSession() override {
        std::lock_guard lock(mutex);
        // Nothing is notified here, so a call waiting in startSession() or stopSession() goes on
        // waiting until its own stop token fires.
        ++cancelled;
        partials->finish();
    }
};

// The controller over fakes, on manual time. Worker threads run the provider calls and stream
// reads; `settle()` runs the main queue until nothing more arrives.
class AppControllerHarness : public ::testing::Test {
protected:
    AppControllerHarness() {
        // Comes before the permission manager is built, which therefore finds all three
        // permissions granted. A test about a missing permission takes it back afterwards.
        grantAll();
        settings = std::make_unique<AppSettings>(defaults, loginItem);
        settings->setCredentialMode(CredentialMode::developerKey);
        settings->setSoundFeedback(true);
        permissions = std::make_unique<PermissionManager>(PermissionManager::Services{
            microphone, accessibility, inputMonitoring, systemSettings, activation, scheduler, queue});
        latency = std::make_unique<LatencyStore>(clock);
        dictionary = std::make_unique<DictionaryStore>(clock, temp.path() / "dict", [] { return CzechLanguagePack{}; });
        history = std::make_unique<HistoryStore>(defaults, clock, temp.path() / "history");
        // Both job runners call the job on the spot, so this store's work is finished when its
        // call returns. The fixed UTC calendar keeps day boundaries the same on every machine.
        usage = std::make_unique<UsageStore>(
            temp.path() / "usage", LocalCalendar::forZone("UTC"), [](UsageStore::Job job) { job(); },
            [](UsageStore::Job job) { job(); });
        snippets = std::make_unique<SnippetStore>(defaults, clock, LocalCalendar::forZone("UTC"), temp.path() / "snip");
        sounds = std::make_unique<SoundFeedback>(soundPlayer);
        hotkeys = std::make_unique<HotkeyManager>(keys, queue, clock, &keyPoster);
        ducking = std::make_unique<MediaDucking>(players);
        // The same process and bundle as in editorTarget(), so that the frontmost application and
        // the captured field agree by default. A test that changes one usually has to change the
        // other.
        workspace.activate({1234, std::string("org.example.editor"), std::string("Editor"), false});
        context.target = editorTarget();
        keychainStore = std::make_shared<platform::InMemorySecretStore>();
    }

    // The controller holds references to the fakes and stores, so it goes before them. A derived
    // fixture's own members are destroyed before this body runs; a fixture that lends one of them
    // as an override has to reset the controller itself.
    ~AppControllerHarness() override { controller.reset(); }

    static FocusTarget editorTarget() {
        FocusTarget target;
        target.pid = 1234;
        target.bundleID = "org.example.editor";
        target.profile = "general";
        return target;
    }

    void grantAll() {
        microphone.setStatus(platform::MicrophoneAuthorization::authorized);
        accessibility.setTrusted(true);
        inputMonitoring.setPermitted(true);
    }

    AppController& make(std::vector<std::string> arguments = {}) {
        // On a second call the new controller is complete before the assignment destroys the old
        // one, so for a moment both are attached to the same fakes. Reset `controller` first when
        // a test needs the old one gone.
        controller = std::make_unique<AppController>(AppController::Services{
            .settings = *settings,
            .permissions = *permissions,
            .latency = *latency,
            .dictionary = *dictionary,
            .history = *history,
            .usage = *usage,
            .snippets = *snippets,
            .account = accountOverride ? *accountOverride : static_cast<AccountControlling&>(account),
            .loadConfig = [] { return std::optional<SupabaseConfig>(); },
            .errors = errors,
            .audio = audioOverride ? *audioOverride : static_cast<AudioCapturing&>(audio),
            .inputDevices = &inputDevices,
            .sounds = *sounds,
            .hotkeys = *hotkeys,
            .context = contextOverride ? *contextOverride : static_cast<ContextCapturing&>(context),
            .insertion = insertion,
            .overlay = overlay,
            .ducking = *ducking,
            .keepAwake = keepAwake,
            .timer = &countdown,
            .mirror = &mirror,
            .windows = windows,
            .workspace = workspaceOverride ? *workspaceOverride : static_cast<platform::Workspace&>(workspace),
            .network = &network,
            .workspaceEvents = &workspaceEvents,
            .systemSettings = &systemSettings,
            .pasteboard = pasteboard,
            .makeProvider = providerMaker ? providerMaker
                                          : AppController::ProviderMaker(
                                                [this](STTProviderID id, std::shared_ptr<const CredentialSource>) {
                                                    // Notes the id asked for and returns the one shared
                                                    // fake, so its counters add up over several
                                                    // dictations. `provider` is read at each call and
                                                    // can be swapped in between. The credential source
                                                    // passed in is ignored; the fake uses its own
                                                    // `credentials`. A test's own providerMaker bypasses
                                                    // this list.
                                                    madeProviders.push_back(id);
                                                    return std::static_pointer_cast<STTProvider>(provider);
                                                }),
            .polishTransport = nullptr,
            .keychain = KeychainStore(keychainStore),
            .dataDirectory = temp.path() / "Tavrin",
            .scheduler = scheduler,
            .clock = clock,
            .mainQueue = queue,
            .bundleIdentifier = "cz.tavrin.dictation.poc",
            .arguments = std::move(arguments),
            .makePersonalizationSync = makePersonalizationSync,
            .menus = &menus,
        });
        return *controller;
    }

    // Runs the main queue until it stays empty for a short real while (workers post into it).
    void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(30)) {
        testsupport::settleQueue(queue, quiet, std::chrono::seconds(5));
    }

    // Moves manual time on, running what falls due and what it posts.
    void advance(double seconds) {
        // The clock is moved directly and the scheduler, built on the same clock, is then advanced
        // by zero, so the time counts once. The whole stretch passes in one jump: work that falls
        // due on the way already sees the final time. Use advanceInSteps() where the moments in
        // between matter.
        clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
        scheduler.advance(std::chrono::nanoseconds(0));
        settle();
    }
    void advanceInSteps(double seconds, double step = 0.1) {
        // The small tolerance absorbs rounding: ten additions of 0.1 give slightly less than 1.0,
        // and without it an eleventh step would run. A length that is no multiple of the step is
        // rounded up, so 0.25 in steps of 0.1 moves the clock by 0.3.
        for (double done = 0; done + 1e-9 < seconds; done += step) {
            clock.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(step)));
            scheduler.advance(std::chrono::nanoseconds(0));
            // Between steps only the queue is drained; waiting in real time for the workers is
            // left to the single settle() at the end, which keeps long stretches quick.
            queue.drain();
        }
        settle();
    }

    // The time base for presses, releases and chunk stamps. Passing anything else to the handlers
    // would mix two clocks.
    double now() const { return clock.uptime(); }

    // 100 ms of loud 16 kHz audio.
    void sendChunk(float level = 0.5f, std::size_t bytes = 3200) {
        // The default of 3200 bytes is 0.1 s at 16000 samples per second and 2 bytes per sample.
        // The bytes are all 1, so the loudness lies in `level` alone. A failed assertion leaves
        // only this helper, and the calling test runs on.
        ASSERT_TRUE(audio.stream);
        audio.stream->send(AudioChunk{std::vector<std::uint8_t>(bytes, 1), level, now()});
        settle();
    }

    // A press of the hotkey held for a dictation: a modifier hotkey's press becomes one once the
    // typing window has passed without another key.
    void press() {
        controller->handlePress(now());
        settle();
        // For a modifier hotkey this moves manual time on, so now() after press() lies one typing
        // window past the press itself. For other hotkeys the time stays where it was.
        if (isModifierOnly(hotkeys->choice())) advance(AppController::typingWindow);
    }

    // A press and a release `held` seconds later, through the handlers. A hold that outlasts the
    // typing window sees its end on time, as a real one does.
    void pressFor(double held) {
        controller->handlePress(now());
        settle();
        // The hold is split without changing its length: with a window of w, a hold of w + 1 s
        // advances by w, settles, and then advances by 1 s. A hold no longer than the window goes
        // in one piece, and the release comes with the window's work still not due.
        if (isModifierOnly(hotkeys->choice()) && held > AppController::typingWindow) {
            advance(AppController::typingWindow);
            held -= AppController::typingWindow;
        }
        advance(held);
        controller->handleRelease(now());
        settle();
    }

    std::vector<std::string> historyOutcomes() const {
        std::vector<std::string> outcomes;
        for (const auto& entry : history->entries()) outcomes.push_back(entry.outcome);
        return outcomes;
    }

    // Declared ahead of the stores that keep their files under it, so the directory outlives them
    // at destruction.
    testsupport::TempDir temp;
    platform::ManualClock clock;
    // Takes the clock by its constructor, as `keyPoster` does below, so `clock` has to stay
    // declared above both.
    platform::ManualScheduler scheduler{clock};
    platform::ManualMainQueue queue;
    settingstest::RecordingDefaults defaults;
    platform::InMemoryLoginItem loginItem;
    platform::FakeMicrophoneAccess microphone;
    platform::FakeAccessibilityTrust accessibility;
    platform::FakeInputMonitoring inputMonitoring;
    platform::FakeSystemSettings systemSettings;
    platform::FakeApplicationActivation activation;
    std::shared_ptr<platform::FakeSoundPlayer> soundPlayer = std::make_shared<platform::FakeSoundPlayer>();
    platform::FakeKeyEventSource keys;
    platform::FakeKeyEventPoster keyPoster{clock};
    FakeMenus menus;
    platform::FakeMediaPlayers players;
    platform::FakeWorkspace workspace;
    platform::FakeNetworkMonitor network;
    platform::FakeWorkspaceEvents workspaceEvents;
    platform::FakePasteboard pasteboard;
    // Created in the constructor and passed to each controller that make() builds, so a later
    // controller in the same test works on the same store as the one before.
    std::shared_ptr<platform::SecretStore> keychainStore;
    FakeAccount account;
    FakeErrorReporter errors;
    FakeAudio audio;
    FakeContext context;
    FakeInsertion insertion;
    FakeOverlay overlay;
    FakeWindows windows;
    FakeCountdown countdown;
    FakeMirror mirror;
    // The system's input devices, none until a test adds them.
    std::shared_ptr<platform::FakeAudioDeviceEnumerator> audioDevices =
        std::make_shared<platform::FakeAudioDeviceEnumerator>();
    AudioInputDevices inputDevices{audioDevices};
    // A keep-awake controller, when a test gives one before make().
    KeepAwake* keepAwake = nullptr;
    std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
    std::vector<STTProviderID> madeProviders;
    // Real pieces in place of the fakes, set before make().
    AudioCapturing* audioOverride = nullptr;
    // The desktop's own, for tests against real applications.
    ContextCapturing* contextOverride = nullptr;
    // Like the other overrides, not owned: it must outlive the controller. While it is set, the
    // fake of the same kind no longer reaches the controller, so steering or reading that fake has
    // no effect.
    platform::Workspace* workspaceOverride = nullptr;
    AccountControlling* accountOverride = nullptr;
    AppController::ProviderMaker providerMaker;
    decltype(AppController::Services::makePersonalizationSync) makePersonalizationSync;

    // These are real objects, made in the constructor body once the fakes they rest on exist.
    // Since make() comes later, a test can change settings or fill a store first and have the
    // controller start from that state.
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<PermissionManager> permissions;
    std::unique_ptr<LatencyStore> latency;
    std::unique_ptr<DictionaryStore> dictionary;
    std::unique_ptr<HistoryStore> history;
    std::unique_ptr<UsageStore> usage;
    std::unique_ptr<SnippetStore> snippets;
    std::unique_ptr<SoundFeedback> sounds;
    std::unique_ptr<HotkeyManager> hotkeys;
    std::unique_ptr<MediaDucking> ducking;
    // Null until make() has run. press() and pressFor() use it without a check, so call make()
    // before them.
    std::unique_ptr<AppController> controller;
};

}  // namespace velmar::controllertest
