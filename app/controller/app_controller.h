#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QMetaObject>
#include <QObject>

// moc cannot read the coroutine and concept headers these pull in; it needs none of them.
#ifndef Q_MOC_RUN
#include <coroutine>

#include "app/controller/accessibility_question.h"
#include "app/controller/account_controlling.h"
#include "app/controller/audio_capture_manager.h"
#include "app/controller/audio_input_devices.h"
#include "app/controller/companion_ports.h"
#include "app/controller/context_engine.h"
#include "app/controller/focus_target.h"
#include "app/controller/main_tasks.h"
#include "app/controller/recording_overlay.h"
#include "app/controller/text_insertion_manager.h"
#include "app/controller/workspace_windows.h"
#include "app/hotkey/hotkey_choice.h"
#include "app/settings/credential_mode.h"
#include "platform/defaults/defaults.h"
#include "app/shell/relaunch.h"
#include "core/policies/dictation_state_machine.h"
#include "core/policies/dictation_style.h"
#include "core/policies/hands_free_gesture.h"
#include "core/policies/keep_awake_policy.h"
#include "core/policies/speech_inactivity_policy.h"
#include "core/records/dictation_draft.h"
#include "core/records/dictation_draft_store.h"
#include "core/records/latency_record.h"
#include "core/text/calendar_day.h"
#include "core/text/dictionary_entry.h"
#include "core/text/fast_polish_engine.h"
#include "core/text/learning_classifier.h"
#include "core/text/normalization_options.h"
#include "core/wire/stt_provider.h"
#include "core/wire/stt_provider_id.h"
#include "core/wire/stt_result.h"
#include "core/wire/stt_session_config.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/scheduler.h"
#include "platform/desktop/network_monitor.h"
#include "platform/desktop/pasteboard.h"
#include "platform/desktop/system_settings.h"
#include "platform/desktop/workspace.h"
#include "platform/desktop/workspace_events.h"
#include "platform/log/logger.h"
#include "speech/credentials/credential_source.h"
#include "speech/credentials/keychain_store.h"
#include "speech/polish/incremental_corrector.h"
#include "speech/polish/polish_transport.h"
#include "speech/polish/smart_polish_engine.h"
#endif

namespace velmar {

class AppSettings;
class PermissionManager;
class LatencyStore;
class DictionaryStore;
class HistoryStore;
class UsageStore;
class SnippetStore;
class HotkeyManager;
class MenuFocusing;
class SoundFeedback;
class MediaDucking;
class KeepAwake;
class PersonalizationSyncController;

// The central object of the application: owns the stores and adapters a dictation needs, holds
// the state of the dictation that runs, and wires the application together once at start-up.
// Confined to the main thread; every task it starts runs there and dies with it.
class AppController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hotkeyActive READ hotkeyActive NOTIFY hotkeyActiveChanged)
    Q_PROPERTY(bool handsFree READ handsFree NOTIFY handsFreeChanged)
    Q_PROPERTY(bool isOffline READ isOffline NOTIFY isOfflineChanged)
    // The notice that the settings file could not be read at this start, for the sign-in and the
    // onboarding, which come before the overview; empty when it could.
    Q_PROPERTY(QString settingsResetNotice READ settingsResetNoticeText NOTIFY settingsResetNoticeChanged)

public:
    static constexpr std::string_view previewBundleIdentifier = "cz.tavrin.workspace-preview";
    static constexpr std::string_view previewArgument = "--workspace-preview";
    static constexpr std::string_view signInPrompt = "Nejdřív se přihlaste. Pak můžete začít diktovat.";
    static constexpr std::string_view noCredentialMessage = "Přihlaste se ve Velmaru, pak můžete diktovat.";
    static constexpr std::string_view cloudStartMessage = "Spuštění streamu překročilo 8 sekund.";
    static constexpr std::string_view localStartMessage =
        "Příprava lokálního modelu trvá déle než 2 minuty. Zkuste to znovu.";
    static constexpr std::string_view maximumLengthMessage = "Maximální délka diktátu je 10 minut.";
    static constexpr std::string_view finishMessage = "Dokončení diktátu překročilo 12 sekund. Zkuste to znovu.";
    static constexpr std::string_view longFinishMessage =
        "Dokončení dlouhého diktátu překročilo 30 sekund. Zkuste to znovu.";
    static constexpr std::string_view streamEndedMessage = "Mikrofon předčasně ukončil stream.";
    static constexpr std::string_view noAudioMessage = "Mikrofon nevrátil žádné audio.";
    static constexpr std::string_view typingNudgeText = "Tohle jste mohli diktovat a ušetřit čas.";
    static constexpr std::string_view rescuedSuffix = "Rozdiktovaný text je ve schránce a v historii.";
    static constexpr std::string_view offlineQueueFullText = "Offline fronta je plná. Připojte se k internetu.";
    static constexpr std::string_view silentMicText = "Neslyším vás – zkontrolujte mikrofon.";
    // Told once, at the start that found the settings file unreadable and began from the defaults.
    static std::string unreadableSettingsMessage(const platform::Defaults::UnreadableFile& file);
    // What the user is told when a settings change reached no file.
    static std::string unstoredSettingsMessage(const platform::Defaults::WriteFailure& failure);

    static constexpr double tapThreshold = 0.18;
    static constexpr double doubleTapWindow = 0.4;
    // How long after a press of a modifier hotkey another key still makes it a chord (AltGr+V
    // types "@"): a modifier leads its key by about 0.1 to 0.25 s, and the start cue may come
    // this late without the press feeling unanswered; the audio is kept from the press on.
    static constexpr double typingWindow = 0.3;
    static constexpr double draftInterval = 1.0;
    static constexpr double cloudStartDeadline = 8;
    static constexpr double localStartDeadline = 120;
    static constexpr double maximumLength = 600;
    static constexpr double finishDeadline = 12;
    static constexpr double longFinishDeadline = 30;
    static constexpr double longRecording = 120;
    static constexpr double levelInterval = 0.04;
    static constexpr float soundLevel = 0.03f;
    static constexpr double inactivityPoll = 0.2;
    static constexpr int keytermLimit = 40;
    static constexpr double keystrokeWindow = 120;
    static constexpr std::size_t keystrokeNudgeCount = 200;
    static constexpr double successDisplay = 0.65;
    static constexpr double errorDisplay = 2.0;
    static constexpr double offlineQueueCapacity = 180;
    static constexpr double silentDiscardSeconds = 1.5;

    // A recording made without network, waiting for it.
    struct OfflineItem {
        std::vector<std::uint8_t> pcm;
        int sampleRate = 0;
        double seconds = 0;
        std::chrono::system_clock::time_point createdAt;
        std::optional<std::string> appName;
        std::optional<std::string> appBundleID;
    };

    using ProviderMaker =
        std::function<std::shared_ptr<STTProvider>(STTProviderID, std::shared_ptr<const CredentialSource>)>;

    // Everything the controller works with; built by the application in this order and kept
    // alive for the controller's life.
    struct Services {
        AppSettings& settings;
        PermissionManager& permissions;
        LatencyStore& latency;
        DictionaryStore& dictionary;
        HistoryStore& history;
        UsageStore& usage;
        SnippetStore& snippets;
        AccountControlling& account;
        // The account-service configuration read from the bundle; none when it is missing or bad.
        std::function<std::optional<SupabaseConfig>()> loadConfig;
        ErrorReporterService& errors;
        AudioCapturing& audio;
        // The system's input devices; none where they cannot be listed.
        const AudioInputDevices* inputDevices = nullptr;
        SoundFeedback& sounds;
        HotkeyManager& hotkeys;
        ContextCapturing& context;
        TextInserting& insertion;
        RecordingOverlay& overlay;
        MediaDucking& ducking;
        KeepAwake* keepAwake = nullptr;
        CountdownTimerPort* timer = nullptr;
        CameraMirrorPort* mirror = nullptr;
        WorkspaceWindows& windows;
        platform::Workspace& workspace;
        // The network path, the workspace's notifications and the system settings; none where
        // the platform lacks them.
        platform::NetworkMonitor* network = nullptr;
        platform::WorkspaceEvents* workspaceEvents = nullptr;
        platform::SystemSettings* systemSettings = nullptr;
        platform::Pasteboard& pasteboard;
        ProviderMaker makeProvider;
        std::shared_ptr<const PolishTransport> polishTransport;
        KeychainStore keychain;
        // The application's folder (the draft lives there).
        std::filesystem::path dataDirectory;
        platform::Scheduler& scheduler;
        const platform::Clock& clock;
        platform::MainQueue& mainQueue;
        // The identity of this build and its arguments, for the preview start.
        std::string bundleIdentifier;
        std::vector<std::string> arguments;
        // The IANA zone that snippet placeholders read the time in: the machine's unless set.
        std::string timeZone = CalendarDay::hostTimeZoneID();
        // Makes the sync of the dictionary, snippets and preferences with the account at start-up;
        // none where the account is not the real one.
        std::function<std::unique_ptr<PersonalizationSyncController>(DictionaryStore&, SnippetStore&, AppSettings&)>
            makePersonalizationSync = nullptr;
        // The menus of the applications, for a menu bar that the hotkey's release opened; none
        // where they cannot be read.
        MenuFocusing* menus = nullptr;
    };

    explicit AppController(Services services, QObject* parent = nullptr);
    ~AppController() override;
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    // The process's controller, once the application has installed it.
    static AppController& shared();
    static bool hasShared();
    static void setShared(AppController* controller);

    // True for the workspace-preview build or its argument.
    static bool isPreviewLaunch(std::string_view bundleIdentifier, const std::vector<std::string>& arguments);

    // The one-time wiring.
    void start();
    bool started() const { return started_; }

    // Hotkey handlers.
    void handlePress(double time);
    void handleRelease(double time);
    // The masking key for the held hotkey of the running dictation (once per hold).
    void maskDictationHotkey();
    void handleToggle(double time);
    void insertLast();
    void cancel();
    void noteKeystroke();
    void showTypingNudge();
    // Another key went down while the hotkey was held.
    void handleCombination();

    // Arming and recording.
    void beginDictation(double time);
    std::string dictationInputUID();
    std::shared_ptr<const CredentialSource> credentialSource(STTProviderID provider);
    bool hasPolishCredential();
    void armDeadline(double seconds, platform::Uuid id, std::string message);
    void endRecording(double time);
    void startInactivityWatch(platform::Uuid id);

    // Moving and ending a dictation.
    void transition(DictationState to, float level = 0);
    void finish(const std::string& outcome, platform::Uuid id);
    void reportFailure(const std::string& message, platform::Uuid id);

    // Post-recognition and insertion.
    // The general pasteboard's plain text, for the snippets' clipboard placeholder.
    std::optional<std::string> clipboardReader();
    void rememberTargetApplication(const FocusTarget& target);
    // Starts the correction watch of the field that received `text`.
    void observeInsertion(const std::string& text, const FocusTarget& target);
    // The field focused at the release, with retries while the same application stays in front.
    // The attempts wait for the application off the main thread.
    void captureReleaseTarget(platform::Uuid id);
    const std::optional<FocusTarget>& releaseTarget() const { return releaseTarget_; }
    std::optional<std::int32_t> releaseBlindPid() const { return releaseBlindPid_; }

    // Devices, notices and workspace events.
    void startNetworkMonitor();
    void refreshInputDevices();
    void scheduleInputRefresh();
    static bool virtualInputHostRunning(const AudioInputDevice& device, platform::Workspace& workspace);
    static bool applicationMatchesHost(const platform::RunningApplication& application,
                                       const std::vector<std::string>& hosts);
    void acceptSuggestedInput();
    void recoverDraft();
    // Says why every setting is back at its default when the settings file could not be read.
    void reportUnreadableSettings();
    void reportUnstoredSettings(const platform::Defaults::WriteFailure& failure);
    void offerMirrorForMeeting(const std::optional<std::string>& bundleID);
    static const std::set<std::string, std::less<>>& meetingBundleIDs();
    void interruptForSleep(const std::string& message);
    void toggleMirror();
    OverlayController* overlayController();
    void handleTimerClick();
    void showKeepAwakeStopped(std::optional<KeepAwakePolicy::StopReason> reason);
    void showLidApprovalNotice();
    void showHelperMissingNotice(const std::string& title, const std::string& command);
    void openLoginItemsSettings();
    void showTimeUpToast();

    // Learning from the user's edits.
    std::vector<LearningCandidate> learnFromEdit(const std::string& original, const std::string& edited,
                                                 bool updateLast);
    void unlearn(const LearningCandidate& candidate);
    void forgetLearned();

    // The offline queue's replay.
    void applyNetworkState(bool online);
    void processOfflineQueue();
    platform::Task<std::optional<std::string>> transcribeQueuedItem(OfflineItem item, std::stop_token stop);
    // The deterministic text pipeline for a replayed recording; none when no text is left.
    std::optional<std::string> cleanReplayedText(const STTResult& result);
    bool offlineProcessing() const { return offlineProcessing_; }

    // The hotkey event tap follows the permissions and the chosen hotkey.
    void refreshHotkey();
    // The sign-in follow-up and the speech-token prewarm of the account subscriptions.
    void applySignInState(const AccountPhase& phase, bool historySync);
    void prewarmForAccount(const AccountPhase& phase, CredentialMode mode, STTProviderID provider);

    // Offline recording.
    void beginOfflineCapture(double time);
    double offlineQueuedSeconds() const;
    void endOfflineCapture(double time);
    void resetOfflineCapture();

    // Ends the dictation machinery before the process exits; safe to call twice.
    void terminate();

    // Starts the program again once this process has ended: when the waiting shell runs, shuts
    // the controller down and quits; when it cannot start, says why in lastError and goes on.
    Q_INVOKABLE void relaunchApplication();
    // What starts the waiting shell and what quits the application (tests use their own).
    void setRelaunch(std::function<RelaunchOutcome()> relaunch, std::function<void()> quit);

    // Small pieces the stages share.
    std::optional<std::string> rescueDraftText();
    void copyToPasteboard(const std::string& text);
    long weekWordTotal();
    std::string currentStateName() const;
    // Non-empty pieces of the text split at white space.
    static long wordCount(std::string_view text);
    void refreshInsertLastOffer();

    // The clock of every press, release, chunk and sound.
    double uptimeNow() const { return clock_.uptime(); }
    static std::optional<std::string> accountAccessToken(AccountControlling& account, std::stop_token stop);

    // Published state.
    DictationState state() const { return state_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    void setLastError(std::optional<std::string> error);
    bool hotkeyActive() const { return hotkeyActive_; }
    // Another program holds the insert-last key; announced by insertLastKeyHeldElsewhereChanged.
    bool insertLastKeyHeldElsewhere() const;
    bool handsFree() const { return handsFree_; }
    bool isOffline() const { return isOffline_; }
    void setIsOffline(bool offline);
    const std::optional<std::string>& lastTranscript() const { return lastTranscript_; }
    void setLastTranscript(std::optional<std::string> transcript);
    const std::vector<AudioInputDevice>& inputDevices() const { return inputDevices_; }
    const std::optional<AudioInputDevice>& defaultInput() const { return defaultInput_; }
    const std::optional<std::string>& inputNotice() const { return inputNotice_; }
    const std::optional<std::string>& settingsResetNotice() const { return settingsResetNotice_; }
    QString settingsResetNoticeText() const;
    const std::optional<AudioInputDevice>& suggestedInput() const { return suggestedInput_; }

    // The running dictation, for the views and the tests.
    const std::optional<platform::Uuid>& activeID() const { return activeID_; }
    bool capturing() const { return capturing_; }
    bool offlineCapturing() const { return offlineCapturing_; }
    const std::vector<OfflineItem>& offlineQueue() const { return offlineQueue_; }
    const LatencyRecord& record() const { return record_; }
    const std::optional<std::string>& activeStyleName() const { return activeStyleName_; }
    const std::optional<FocusTarget>& pressTarget() const { return pressTarget_; }
    std::optional<std::int32_t> pressPid() const { return pressPid_; }
    const std::optional<DictationDraft>& draft() const { return draft_; }
    int pendingAudioSeconds() const { return pendingAudioSeconds_; }
    bool endedForSilence() const { return endedForSilence_; }
    bool waitForKeyRelease() const { return waitForKeyRelease_; }
    bool hasIncrementalCorrector() const { return corrector_ != nullptr; }
    // A correction watch runs on the field of the last insertion.
    bool observingEdits() const { return learningObservationTask_.isRunning(); }
    const STTProvider* provider() const { return provider_.get(); }
    const std::vector<double>& keystrokeTimes() const { return keystrokeTimes_; }

    // The stores and adapters, for the views.
    AppSettings& settings() { return services_.settings; }
    PermissionManager& permissions() { return services_.permissions; }
    LatencyStore& latency() { return services_.latency; }
    HistoryStore& history() { return services_.history; }
    DictionaryStore& dictionary() { return services_.dictionary; }
    SnippetStore& snippets() { return services_.snippets; }
    UsageStore& usage() { return services_.usage; }
    AccountControlling& account() { return services_.account; }
    platform::Pasteboard& pasteboard() { return services_.pasteboard; }
    // The application's secrets and the desktop's applications, for the settings sections.
    const KeychainStore& keychain() const { return services_.keychain; }
    platform::Workspace& workspace() { return services_.workspace; }
    platform::Scheduler& scheduler() { return services_.scheduler; }
    const platform::Clock& clock() const { return services_.clock; }
    // Made by the start; none before it or without a maker.
    PersonalizationSyncController* personalizationSync() const { return personalizationSync_.get(); }

signals:
    void stateChanged();
    void lastErrorChanged();
    void hotkeyActiveChanged();
    void insertLastKeyHeldElsewhereChanged();
    void handsFreeChanged();
    void isOfflineChanged();
    void lastTranscriptChanged();
    void inputDevicesChanged();
    void defaultInputChanged();
    void inputNoticeChanged();
    void settingsResetNoticeChanged();
    void suggestedInputChanged();

private:
    using TaskHandle = MainTasks::Handle;

    static bool isBlank(std::string_view text);

    // What the session task of one dictation gets.
    struct SessionBundle {
        std::shared_ptr<STTProvider> provider;
        STTSessionConfig config;
        platform::Uuid id;
        AudioChunkStream audio;
        std::vector<std::string> protectedTerms;
        DictationStyle style;
        std::vector<DictionaryEntry> entries;
        std::shared_ptr<IncrementalCorrector> corrector;
        PolishMode mode = PolishMode::fast;
        std::shared_ptr<SmartPolishing> polish;
        std::vector<std::string> keyterms;
        std::shared_ptr<FastPolishEngine> preview;
        // Filled by the run: its own session-start task and the seconds of audio it sent.
        TaskHandle startTask;
        double audioSeconds = 0;
    };
    // Shared between the session task and its session-start task.
    struct StartSignal {
        bool started = false;
        std::exception_ptr error;
        bool finished = false;
        // The run waiting for the start to end.
        std::coroutine_handle<> waiter;
    };

    void setState(DictationState state);
    void setHotkeyActive(bool active);
    void setHandsFree(bool handsFree);
    // One line on what the start left in place: the hotkey and why it is not installed, the
    // credential mode and the provider. Never a secret.
    void logStartSummary();

    // The fields every new dictation starts from, online or offline; returns its identifier.
    platform::Uuid openDictation(double time);
    platform::Task<void> runSession(SessionBundle bundle, std::stop_token stop);
    // Sends the buffered audio in arrival order and empties the buffer.
    platform::Task<void> sendPending(std::shared_ptr<STTProvider> provider,
                                     std::vector<std::vector<std::uint8_t>>& pending, platform::Uuid id,
                                     std::stop_token stop);
    platform::Task<void> runSessionStart(std::shared_ptr<STTProvider> provider, STTSessionConfig config,
                                         platform::Uuid id, std::shared_ptr<StartSignal> signal,
                                         std::function<void()> startConsumer, std::stop_token stop);
    void startPartialConsumer(std::shared_ptr<STTProvider> provider, platform::Uuid id,
                              std::shared_ptr<IncrementalCorrector> corrector,
                              std::shared_ptr<FastPolishEngine> preview, std::vector<std::string> protectedTerms,
                              std::vector<DictionaryEntry> entries);
    platform::Task<void> runPartialConsumer(std::shared_ptr<STTProvider> provider, platform::Uuid id,
                                            std::shared_ptr<IncrementalCorrector> corrector,
                                            std::shared_ptr<FastPolishEngine> preview,
                                            std::vector<std::string> protectedTerms,
                                            std::vector<DictionaryEntry> entries, std::stop_token stop);
    platform::Task<void> runInactivityWatch(platform::Uuid id, std::stop_token stop);
    platform::Task<void> runPendingTap(platform::Uuid id, std::stop_token stop);
    // A press of a modifier hotkey waits out the typing window unseen: a chord drops it, the
    // window's end or a lone release shows it as a dictation.
    bool pressWouldArm();
    void holdPress(double time);
    platform::Task<void> runTypingWindow(double time, std::stop_token stop);
    void showHeldPress();
    void dropHeldPress();
    void releaseHeldFailure();
    // The microphone for arming: the capture the held press started, or a new one.
    AudioChunkStream startCapture(int sampleRate);
    platform::Task<void> runDeadline(double seconds, platform::Uuid id, std::string message, std::stop_token stop);
    // The field captured for insert-last, or the process of the front program that has none.
    using ReinsertTarget = std::variant<FocusTarget, std::int32_t>;
    platform::Task<void> runReinsert(std::string text, ReinsertTarget target, platform::Uuid id, std::stop_token stop);
    platform::Task<void> runOfflineCapture(AudioChunkStream stream, int sampleRate, platform::Uuid id,
                                           std::stop_token stop);
    // Ends an offline recording at the maximum length, counted from the press.
    platform::Task<void> runOfflineLimit(platform::Uuid id, std::stop_token stop);
    // Ends an offline recording that reached a limit (`reason` says which) and queues it.
    void endOfflineCaptureAtLimit(const std::string& reason);
    // Queues the stopped recording, or drops a silent one; `limit` is why it stopped, if not
    // by the user.
    void queueOfflineRecording(const std::optional<std::string>& limit);
    platform::Task<void> runDisplayReturn(std::string outcome, std::stop_token stop);
    platform::Task<void> runProviderCancel(std::shared_ptr<STTProvider> provider);
    // The deterministic steps after recognition: the segments (or one segment of `text`) cut
    // into sentences, joined, tidied, fast-polished and laid out in paragraphs.
    struct FastText {
        std::string text;
        FastPolishResult fast;
    };
    FastText polishRecognised(const std::vector<TranscriptSegment>& segments, const std::string& text,
                              const std::vector<std::string>& protectedTerms, const DictationStyle& style,
                              const std::vector<DictionaryEntry>& entries,
                              std::function<std::optional<std::string>()> clipboard);
    // The recognised text of a run on its way to the field.
    platform::Task<void> runPipeline(STTResult result, SessionBundle& bundle, std::stop_token stop);
    // What the pipeline hands to the insertion stage.
    struct Delivery {
        platform::Uuid id;
        std::string text;
        std::optional<FocusTarget> current;
        std::string transcript;
        double audioSeconds = 0;
        double releaseTime = 0;
    };
    platform::Task<void> insertFinalText(Delivery delivery, std::stop_token stop);
    enum class InsertionRoute { releaseField, currentField, pressDetached, pressBlindDetached, releaseBlind, card };
    struct RouteChoice {
        InsertionRoute route = InsertionRoute::card;
        std::optional<FocusTarget> field;
        std::optional<std::int32_t> pid;
        // The run ended while the checks waited.
        bool abandoned = false;
    };
    platform::Task<RouteChoice> chooseInsertionRoute(platform::Uuid id, std::optional<FocusTarget> current,
                                                     std::stop_token stop);
    // What one release attempt found: the field, or why not, and whether the focus sits in a menu
    // of the press field's application.
    struct ReleaseAttempt {
        std::optional<FocusTarget> target;
        std::string failure;
        bool menuFocus = false;
    };
    platform::Task<void> runReleaseCapture(platform::Uuid id, std::optional<platform::RunningApplication> front,
                                           std::stop_token stop);
    // True when `releaseTarget_` was set.
    platform::Task<bool> tryCaptureReleaseTarget(std::string label, platform::Uuid id,
                                                 std::optional<platform::RunningApplication> front);
    // When the press field's application shows a menu that the release of a lone modifier
    // hotkey opened, closes it and keeps the press field as the release field.
    bool keepPressFieldOverMenu(const ReleaseAttempt& attempt);
    // Asks the accessibility interface off the main thread; see AccessibilityQuestion.
    template <class F>
    auto askAccessibility(F question) {
        using T = std::invoke_result_t<F&>;
        return AccessibilityQuestion<T>(services_.mainQueue, services_.context, std::function<T()>(std::move(question)));
    }
    // What the correction watch of one insertion holds.
    struct EditObservation {
        FocusTarget target;
        std::string inserted;
        std::int64_t insertedUTF16 = 0;
        std::int64_t location = 0;
        std::int64_t replacedUTF16 = 0;
        std::int64_t originalCharacterCount = 0;
    };
    platform::Task<void> observePostInsertionEdit(EditObservation observation, std::stop_token stop);
    platform::Task<void> runInputRefresh(std::stop_token stop);
    platform::Task<void> runOfflineReplay(std::stop_token stop);
    // The user-facing message of a caught error.
    static std::string errorMessage(std::exception_ptr error);
    // The one error path of a run; `startTask` is the run's own session-start task.
    void runFailed(std::exception_ptr error, platform::Uuid id, TaskHandle startTask);
    // The pause of a task, on the injected scheduler.
    platform::PauseAwaiter sleepFor(double seconds);
    template <class F>
    auto offloaded(F call) {
        return offload(services_.mainQueue, workers_, std::move(call));
    }
    // Tracks a subscription: connected now, cut when the controller goes.
    void keep(QMetaObject::Connection connection);
    // Runs on a later turn of the main queue, unless the controller is gone by then.
    void later(std::function<void()> work);
    // A callback that does nothing (and answers an empty value) once the controller is gone.
    template <class F>
    auto whileAlive(F work) const {
        return [alive = std::weak_ptr<bool>(alive_), work = std::move(work)](auto&&... args) {
            using Result = decltype(work(std::forward<decltype(args)>(args)...));
            if (!alive.lock()) {
                return Result();
            }
            return work(std::forward<decltype(args)>(args)...);
        };
    }
    bool isPreview() const;

    Services services_;
    const platform::Clock& clock_;

    // Published.
    DictationState state_ = DictationState::idle;
    std::optional<std::string> lastError_;
    bool hotkeyActive_ = false;
    std::function<RelaunchOutcome()> relaunch_;
    std::function<void()> quit_;
    bool handsFree_ = false;
    bool isOffline_ = false;
    std::optional<std::string> activeStyleName_;
    std::optional<std::string> lastTranscript_;
    std::vector<AudioInputDevice> inputDevices_;
    std::optional<AudioInputDevice> defaultInput_;
    std::optional<std::string> inputNotice_;
    std::optional<std::string> settingsResetNotice_;
    // The unreadable settings file could not be set aside: its notice says changes are not stored.
    bool unreadableKeptInPlace_ = false;
    std::optional<AudioInputDevice> suggestedInput_;

    DictationStateMachine machine_;
    std::vector<QMetaObject::Connection> subscriptions_;
    std::optional<platform::Uuid> activeID_;
    std::shared_ptr<STTProvider> provider_;
    TaskHandle runTask_;
    TaskHandle silenceTask_;
    std::optional<SpeechInactivityPolicy> speechInactivity_;
    bool endedForSilence_ = false;
    bool physicalKeyDown_ = false;
    bool waitForKeyRelease_ = false;
    // The press waiting out the typing window, its window (also that of a double tap's second
    // press) and the capture it started.
    std::optional<double> heldPressAt_;
    TaskHandle typingWindowTask_;
    AudioChunkStream earlyAudio_;
    int earlyAudioRate_ = 0;
    // A failure while the key is held stays on the overlay until the release.
    bool failureHeld_ = false;
    TaskHandle partialTask_;
    TaskHandle deadline_;
    TaskHandle displayTask_;
    double startedAt_ = 0;
    std::optional<double> releasedAt_;
    LatencyRecord record_;
    HandsFreeGesture gesture_{tapThreshold, doubleTapWindow, true};
    bool capturing_ = false;
    TaskHandle pendingTapTask_;
    std::optional<std::string> pendingText_;
    std::optional<DictationDraft> draft_;
    std::unique_ptr<DictationDraftStore> drafts_;
    std::optional<std::string> pendingApplication_;
    std::optional<std::string> pendingApplicationBundleID_;
    int pendingAudioSeconds_ = 0;
    float sessionMaxLevel_ = 0;
    double lastSoundAt_ = 0;
    bool silentWarned_ = false;
    std::optional<FocusTarget> releaseTarget_;
    std::optional<FocusTarget> pressTarget_;
    std::optional<std::int32_t> pressPid_;
    std::optional<std::int32_t> releaseBlindPid_;
    bool started_ = false;
    platform::Logger log_{"cz.tavrin.dictation.poc", "dictation"};
    std::optional<HotkeyChoice> installedChoice_;
    std::vector<OfflineItem> offlineQueue_;
    bool offlineCapturing_ = false;
    std::vector<std::uint8_t> offlineBuffer_;
    double offlineSeconds_ = 0;
    int offlineSampleRate_ = 0;
    TaskHandle offlineTask_;
    std::vector<double> keystrokeTimes_;
    std::shared_ptr<IncrementalCorrector> corrector_;
    // The session-start task of the running session, which the run's error path cancels.
    TaskHandle startTask_;
    TaskHandle learningObservationTask_;
    std::optional<NormalizationOptions::TimeStyle> previousTimeStyle_;
    std::optional<NormalizationOptions::DateStyle> previousDateStyle_;
    TaskHandle inputRefreshTask_;
    std::unique_ptr<AudioInputDevices::Token> inputListener_;
    std::optional<std::chrono::system_clock::time_point> lastMeetingOffer_;
    bool offlineProcessing_ = false;
    std::unique_ptr<PersonalizationSyncController> personalizationSync_;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Last: the tasks go before the threads they wait on, and both before the fields above.
    WorkerSet workers_;
    MainTasks tasks_;
};

}  // namespace velmar
