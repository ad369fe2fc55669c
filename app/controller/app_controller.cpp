#include "app/controller/app_controller.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cmath>

#include <unicode/calendar.h>

#include "app/account/personalization_sync_controller.h"
#include "app/controller/keep_awake.h"
#include "app/controller/media_ducking.h"
#include "app/controller/permission_manager.h"
#include "app/controller/sound_feedback.h"
#include "app/hotkey/hotkey_manager.h"
#include "app/overlay/overlay_controller.h"
#include "app/settings/app_settings.h"
#include "app/stores/dictionary_store.h"
#include "app/stores/history_store.h"
#include "app/stores/latency_store.h"
#include "app/stores/snippet_store.h"
#include "app/stores/usage_store.h"
#include "core/policies/line_timer_policy.h"
#include "core/records/local_calendar.h"
#include "core/records/usage_summary.h"
#include "core/text/sentence_assembler.h"
#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/text/text.h"

namespace velmar {

namespace {

std::atomic<AppController*> sharedController{nullptr};

constexpr std::string_view sleepMessage = "Diktování přerušilo uspání počítače.";

}  // namespace

bool AppController::isBlank(std::string_view text) {
    return platform::text::trimmingWhitespaceAndNewlines(text).empty();
}

AppController::AppController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), clock_(services_.clock), tasks_(services_.mainQueue) {
    record_ = LatencyRecord(clock_.wallNow());
    drafts_ = std::make_unique<DictationDraftStore>(services_.dataDirectory, draftInterval, clock_,
                                                    services_.scheduler);
}

AppController::~AppController() {
    if (sharedController.load() == this) {
        sharedController.store(nullptr);
    }
    for (auto& connection : subscriptions_) {
        QObject::disconnect(connection);
    }
    // The adapters may outlive the controller: nothing of theirs may call back into it.
    if (started_) {
        auto& hotkeys = services_.hotkeys;
        hotkeys.onPress = nullptr;
        hotkeys.onRelease = nullptr;
        hotkeys.onToggle = nullptr;
        hotkeys.onInsertLast = nullptr;
        hotkeys.onCancel = nullptr;
        hotkeys.onKeystroke = nullptr;
        hotkeys.onCombination = nullptr;
        hotkeys.onInsertLastKeyChanged = nullptr;
        services_.account.setOnPhaseChange({});
        services_.settings.defaults().setWriteFailureHandler({});
        if (OverlayController* overlay = services_.overlay.overlayController()) {
            overlay->onCancel = nullptr;
            overlay->onLearn = nullptr;
            overlay->onUnlearn = nullptr;
            overlay->onDictateClick = nullptr;
            overlay->onMirrorClick = nullptr;
            overlay->onDictationShown = nullptr;
            overlay->onTimerClick = nullptr;
            overlay->timerStatus = nullptr;
            overlay->onAwakeClick = nullptr;
            overlay->onAwakePick = nullptr;
            overlay->awakeStatus = nullptr;
            overlay->onNudgeDictate = nullptr;
            overlay->onNudgeDismiss = nullptr;
            overlay->onNudgeOpenSettings = nullptr;
            overlay->onNudgeOpenAccount = nullptr;
            overlay->onPlacementChange = nullptr;
            if (CountdownTimerPort* timer = services_.timer) {
                timer->onOpenChange = nullptr;
                timer->onRunningChange = nullptr;
                timer->onFinished = nullptr;
                timer->onAlarmChange = nullptr;
            }
            if (CameraMirrorPort* mirror = services_.mirror) {
                mirror->onOpenChange = nullptr;
                mirror->onPickMic = nullptr;
            }
            if (KeepAwake* awake = services_.keepAwake) {
                awake->onStopped = nullptr;
                awake->onNeedsApproval = nullptr;
                awake->onHelperMissing = nullptr;
            }
        }
        if (platform::WorkspaceEvents* events = services_.workspaceEvents) {
            events->onApplicationLaunched = nullptr;
            events->onWillSleep = nullptr;
            events->onSessionResignActive = nullptr;
        }
    }
}

AppController& AppController::shared() {
    AppController* controller = sharedController.load();
    if (!controller) {
        throw std::logic_error("AppController::shared before the application installed it");
    }
    return *controller;
}

bool AppController::hasShared() { return sharedController.load() != nullptr; }

void AppController::setShared(AppController* controller) { sharedController.store(controller); }

bool AppController::isPreviewLaunch(std::string_view bundleIdentifier, const std::vector<std::string>& arguments) {
    return bundleIdentifier == previewBundleIdentifier ||
           std::find(arguments.begin(), arguments.end(), previewArgument) != arguments.end();
}

bool AppController::isPreview() const { return isPreviewLaunch(services_.bundleIdentifier, services_.arguments); }

void AppController::later(std::function<void()> work) {
    services_.mainQueue.post([alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
        if (alive.lock()) {
            work();
        }
    });
}

void AppController::keep(QMetaObject::Connection connection) { subscriptions_.push_back(std::move(connection)); }

platform::PauseAwaiter AppController::sleepFor(double seconds) {
    return platform::pause(services_.scheduler,
                           std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
}

std::optional<std::string> AppController::accountAccessToken(AccountControlling& account, std::stop_token stop) {
    try {
        return account.waitForValidSession(stop).accessToken;
    } catch (...) {
        return std::nullopt;
    }
}

// MARK: start-up

void AppController::start() {
    if (isPreview() || started_) {
        return;
    }
    started_ = true;
    auto& settings = services_.settings;
    auto& account = services_.account;

    // Error reporting has no switch of its own.
    services_.errors.configure(services_.loadConfig ? services_.loadConfig() : std::nullopt, [] { return true; },
                               // The reporter sends from a thread of its own and may outlive this
                               // controller; the account outlives the reporter.
                               [&account](std::stop_token stop) { return accountAccessToken(account, std::move(stop)); });
    services_.errors.scanCrashReports();

    auto& hotkeys = services_.hotkeys;
    hotkeys.onPress = [this](double time) { handlePress(time); };
    hotkeys.onRelease = [this](double time) { handleRelease(time); };
    hotkeys.onToggle = [this](double time) { handleToggle(time); };
    hotkeys.onInsertLast = [this] { insertLast(); };
    hotkeys.onCancel = [this] { cancel(); };
    hotkeys.onKeystroke = [this] { noteKeystroke(); };
    hotkeys.onCombination = [this] { handleCombination(); };
    hotkeys.onInsertLastKeyChanged = [this] { emit insertLastKeyHeldElsewhereChanged(); };

    startNetworkMonitor();

    if (OverlayController* overlay = services_.overlay.overlayController()) {
        overlay->onCancel = [this] { cancel(); };
        overlay->onLearn = whileAlive([this](const std::string& transcript, const std::string& edited) {
            return learnFromEdit(transcript, edited, true);
        });
        overlay->onUnlearn = whileAlive([this](const LearningCandidate& candidate) { unlearn(candidate); });
        overlay->onDictateClick = [this] { handleToggle(uptimeNow()); };
        overlay->onMirrorClick = whileAlive([this] { toggleMirror(); });
        overlay->onDictationShown = whileAlive([this] {
            if (services_.mirror) services_.mirror->close();
            if (services_.timer) services_.timer->close();
        });
        if (CountdownTimerPort* timer = services_.timer) {
            overlay->onTimerClick = whileAlive([this] { handleTimerClick(); });
            overlay->timerStatus = whileAlive([timer] { return LineTimerPolicy::clock(timer->remaining()); });
            timer->onOpenChange = whileAlive([overlay](bool open) { overlay->setTimerOpen(open); });
            timer->onRunningChange =
                whileAlive([overlay, timer] { overlay->setTimerStatus(timer->isRunning(), timer->progress()); });
            timer->onFinished = whileAlive([this] { showTimeUpToast(); });
            timer->onAlarmChange = whileAlive([overlay](bool ringing) { overlay->setTimerRinging(ringing); });
        }
        if (CameraMirrorPort* mirror = services_.mirror) {
            mirror->onOpenChange = whileAlive([overlay](bool open) { overlay->setMirrorOpen(open); });
            mirror->onPickMic =
                whileAlive([&settings](std::string uid) { settings.setInputDeviceUID(std::move(uid)); });
        }
        if (KeepAwake* awake = services_.keepAwake) {
            overlay->onAwakeClick = [awake] { awake->toggle(); };
            overlay->onAwakePick = [awake](KeepAwakePolicy::Duration duration) { awake->start(duration); };
            overlay->awakeStatus = [awake] { return awake->statusText(); };
            auto showAwake = [overlay, awake] { overlay->setAwakeActive(awake->active()); };
            keep(connect(awake, &KeepAwake::activeChanged, this, [this, showAwake] { later(showAwake); }));
            later(showAwake);
            awake->onStopped = whileAlive(
                [this](std::optional<KeepAwakePolicy::StopReason> reason) { showKeepAwakeStopped(reason); });
            awake->onNeedsApproval = whileAlive([this] { showLidApprovalNotice(); });
            awake->onHelperMissing = whileAlive(
                [this](const KeepAwake::HelperMissingNotice& notice) { showHelperMissingNotice(notice.title, notice.command); });
        }
        overlay->onNudgeDictate = [this] { handleToggle(uptimeNow()); };
        overlay->onNudgeDismiss = [overlay] { overlay->hideNudge(); };
        overlay->onNudgeOpenSettings = [this] { services_.windows.showSettings(SettingsPane::dictation); };
        overlay->onNudgeOpenAccount = [this] { services_.windows.showSettings(SettingsPane::account); };
        overlay->setPlacement(settings.overlayPlacement());
        overlay->onPlacementChange = [&settings](OverlayPlacement placement) {
            settings.setOverlayPlacement(placement);
        };
        keep(connect(&settings, &AppSettings::overlayPlacementChanged, this, [this, overlay, &settings] {
            later([overlay, &settings] {
                const OverlayPlacement placement = settings.overlayPlacement();
                overlay->setPlacement(placement);
                overlay->setStyle(overlayStyleFor(placement));
            });
        }));
        overlay->setStyle(overlayStyleFor(settings.overlayPlacement()));
        overlay->showIdle();
    }

    account.connectHistory(services_.history, [&settings] { return settings.historySync(); });
    account.setUsage(&services_.usage);

    // Published values reach a subscriber first as they are now; the queued ones on a later turn.
    auto signInFollowUp = [this, &settings, &account] { applySignInState(account.phase(), settings.historySync()); };
    auto prewarm = [this, &settings, &account] {
        prewarmForAccount(account.phase(), settings.credentialMode(), settings.provider());
    };
    account.setOnPhaseChange([this, signInFollowUp, prewarm] {
        later(signInFollowUp);
        later(prewarm);
    });
    keep(connect(&settings, &AppSettings::historySyncChanged, this, [this, signInFollowUp] { later(signInFollowUp); }));
    later(signInFollowUp);
    auto lastHistorySync = std::make_shared<bool>(settings.historySync());
    keep(connect(&settings, &AppSettings::historySyncChanged, this, [&settings, &account, lastHistorySync] {
        if (settings.historySync() != *lastHistorySync) {
            *lastHistorySync = settings.historySync();
            account.setHistorySync(settings.historySync());
        }
    }));
    keep(connect(&settings, &AppSettings::credentialModeChanged, this, [this, prewarm] { later(prewarm); }));
    keep(connect(&settings, &AppSettings::providerChanged, this, [this, prewarm] { later(prewarm); }));
    later(prewarm);

    if (services_.makePersonalizationSync) {
        personalizationSync_ =
            services_.makePersonalizationSync(services_.dictionary, services_.snippets, services_.settings);
    }
    account.restoreSession();

    settings.turnHistoryOnOnce();
    services_.history.setPersistent(settings.historyEnabled());
    keep(connect(&settings, &AppSettings::historyEnabledChanged, this,
                 [this, &settings] { services_.history.setPersistent(settings.historyEnabled()); }));

    recoverDraft();
    reportUnreadableSettings();
    // Any thread may change a setting; the user hears of it on the main one.
    services_.settings.defaults().setWriteFailureHandler(
        [alive = std::weak_ptr<bool>(alive_), this, &queue = services_.mainQueue](const platform::Defaults::WriteFailure& failure) {
            queue.post([alive, this, failure] {
                if (alive.lock()) reportUnstoredSettings(failure);
            });
        });
    // The start's own writes may have failed already; an unreadable file left in place was told.
    if (const auto failure = services_.settings.defaults().lastWriteFailure(); failure && !unreadableKeptInPlace_) {
        std::string message = lastError_ ? *lastError_ + " " : std::string();
        setLastError(message + unstoredSettingsMessage(*failure));
        log_.log(platform::LogLevel::notice, "the settings of this start could not be stored; the user was told");
    }

    auto& permissions = services_.permissions;
    for (auto signal : {&PermissionManager::microphoneChanged, &PermissionManager::accessibilityChanged,
                        &PermissionManager::inputMonitoringChanged}) {
        keep(connect(&permissions, signal, this, [this] { later([this] { refreshHotkey(); }); }));
    }
    later([this] { refreshHotkey(); });
    keep(connect(&settings, &AppSettings::hotkeyChanged, this, [this] { later([this] { refreshHotkey(); }); }));
    keep(connect(&settings, &AppSettings::metricsEnabledChanged, this, [this, &settings] {
        if (!settings.metricsEnabled()) {
            services_.latency.clear();
        }
    }));
    keep(connect(&settings, &AppSettings::transcriptDiagnosticsEnabledChanged, this, [this, &settings] {
        if (!settings.transcriptDiagnosticsEnabled()) {
            services_.latency.clearSamples();
        }
    }));
    keep(connect(&settings, &AppSettings::inputDeviceUIDChanged, this,
                 [this] { later([this] { refreshInputDevices(); }); }));

    refreshInputDevices();
    if (const AudioInputDevices* devices = services_.inputDevices) {
        inputListener_ = devices->listen(
            whileAlive([this](const std::vector<platform::AudioSystemProperty>&) { scheduleInputRefresh(); }));
    }

    if (platform::WorkspaceEvents* events = services_.workspaceEvents) {
        events->onApplicationLaunched =
            whileAlive([this](std::optional<std::string> bundleID) { offerMirrorForMeeting(bundleID); });
        events->onWillSleep = whileAlive([this] { interruptForSleep(std::string(sleepMessage)); });
        events->onSessionResignActive = whileAlive([this] { interruptForSleep(std::string(sleepMessage)); });
        events->start();
    }

    refreshHotkey();
    logStartSummary();
}

void AppController::logStartSummary() {
    auto& settings = services_.settings;
    auto& permissions = services_.permissions;
    std::string hotkey;
    if (hotkeyActive_) {
        hotkey = "installed";
    } else if (permissions.allGranted()) {
        // The install failed just now; refreshHotkey left its reason as the last error.
        hotkey = "not installed (" + lastError_.value_or("unknown failure") + ")";
    } else {
        std::string missing;
        for (const auto& [granted, name] : {std::pair{permissions.microphone(), "microphone"},
                                            std::pair{permissions.accessibility(), "accessibility bus"},
                                            std::pair{permissions.inputMonitoring(), "keyboard listening"}}) {
            if (!granted) {
                missing += missing.empty() ? "" : ", ";
                missing += name;
            }
        }
        hotkey = "not installed (missing " + missing + ")";
    }
    log_.notice("start: hotkey %{public}s %{public}s; credential mode %{public}s; provider %{public}s",
                keyName(settings.hotkey()), hotkey, rawValue(settings.credentialMode()), settings.provider().rawValue());
}

// MARK: published state

void AppController::setState(DictationState state) {
    state_ = state;
    emit stateChanged();
}

void AppController::setLastError(std::optional<std::string> error) {
    lastError_ = std::move(error);
    emit lastErrorChanged();
}

bool AppController::insertLastKeyHeldElsewhere() const { return services_.hotkeys.insertLastKeyHeldElsewhere(); }

void AppController::setHotkeyActive(bool active) {
    hotkeyActive_ = active;
    emit hotkeyActiveChanged();
}

void AppController::setHandsFree(bool handsFree) {
    handsFree_ = handsFree;
    emit handsFreeChanged();
}

void AppController::setIsOffline(bool offline) {
    isOffline_ = offline;
    emit isOfflineChanged();
}

void AppController::setLastTranscript(std::optional<std::string> transcript) {
    lastTranscript_ = std::move(transcript);
    emit lastTranscriptChanged();
}

// MARK: hotkey tap and account follow-ups

void AppController::refreshHotkey() {
    if (isPreview()) {
        return;
    }
    if (services_.permissions.allGranted()) {
        const HotkeyChoice choice = services_.settings.hotkey();
        if (hotkeyActive_ && installedChoice_ == choice) {
            return;
        }
        try {
            services_.hotkeys.install(choice);
            installedChoice_ = choice;
            setHotkeyActive(true);
        } catch (const std::exception& error) {
            setHotkeyActive(false);
            setLastError(std::string(error.what()));
            services_.errors.report("hotkey_failed", error.what());
        }
        return;
    }
    if (hotkeyActive_) {
        services_.hotkeys.uninstall();
        setHotkeyActive(false);
        cancel();
    }
}

void AppController::applySignInState(const AccountPhase& phase, bool historySync) {
    const bool signedIn = phase.isSignedIn();
    if (signedIn && lastError_ == signInPrompt) {
        setLastError(std::nullopt);
    }
    services_.history.setCloudKeepsEntries(signedIn && historySync);
    if (signedIn && historySync) {
        services_.account.setHistorySync(true);
        services_.account.scheduleHistorySync(0.2);
    }
}

void AppController::prewarmForAccount(const AccountPhase& phase, CredentialMode mode, STTProviderID provider) {
    if (phase.isSignedIn() && mode == CredentialMode::account && !provider.isLocal()) {
        services_.account.prewarmSTTToken(provider);
    } else {
        services_.account.prewarmSTTToken(std::nullopt);
    }
}

// MARK: transitions, finishing, failures

void AppController::transition(DictationState to, float level) {
    if (!machine_.transition(to)) {
        return;
    }
    setState(to);
    refreshInsertLastOffer();
    if (to == DictationState::idle) {
        services_.overlay.returnToIdle();
    } else {
        services_.overlay.showRecording(to, level, handsFree_, activeStyleName_);
    }
}

void AppController::finish(const std::string& outcome, platform::Uuid id) {
    if (activeID_ != id) {
        return;
    }
    auto& settings = services_.settings;
    if (settings.duckingEnabled()) {
        services_.ducking.resumeMusic();
    }
    record_.outcome = outcome;
    if (!pendingText_ && outcome != "success") {
        if (auto rescued = rescueDraftText()) {
            pendingText_ = rescued;
            pendingApplication_ = draft_->applicationName;
            pendingApplicationBundleID_ = draft_->applicationBundleID;
            record_.insertion_method = "recovered";
            if (outcome == "error") {
                copyToPasteboard(*rescued);
                services_.overlay.showResult(*rescued);
                std::string message = lastError_.value_or("");
                message += message.empty() ? "" : " ";
                message += rescuedSuffix;
                setLastError(message);
            }
        }
    }
    draft_.reset();
    drafts_->clear();
    services_.latency.record(record_, settings.metricsEnabled());
    long words = 0;
    if (pendingText_) {
        setLastTranscript(*pendingText_);
        services_.history.add(*pendingText_, outcome, record_.insertion_method, pendingApplication_,
                              pendingApplicationBundleID_);
        words = wordCount(*pendingText_);
        pendingText_.reset();
    }
    pendingApplication_.reset();
    pendingApplicationBundleID_.reset();

    auto& account = services_.account;
    if (account.phase().isSignedIn()) {
        if (auto grant = account.takeCurrentGrant()) {
            std::string reported = "error";
            long reportedWords = 0;
            if (outcome == "success") {
                reported = "success";
                reportedWords = words;
            } else if (outcome == "cancelled" || outcome == "accidental") {
                reported = "cancelled";
            }
            account.reportUsage(*grant, pendingAudioSeconds_, reportedWords, reported, record_.provider);
        } else if (outcome == "success" && record_.provider == STTProviderID(STTProviderID::parakeetRedux).rawValue()) {
            account.reportLocalUsage(words, pendingAudioSeconds_);
        }
    }

    pendingAudioSeconds_ = 0;
    activeID_.reset();
    capturing_ = false;
    setHandsFree(false);
    activeStyleName_.reset();
    gesture_.reset();
    pressTarget_.reset();
    pressPid_.reset();
    releaseTarget_.reset();
    releaseBlindPid_.reset();
    // An offline recording ends here too, so that the next online dictation is not taken for it.
    if (offlineCapturing_) {
        offlineTask_.cancel();
        offlineCapturing_ = false;
        offlineBuffer_.clear();
        offlineSeconds_ = 0;
    }

    pendingTapTask_.cancel();
    services_.audio.stop();
    runTask_.cancel();
    partialTask_.cancel();
    deadline_.cancel();
    startTask_.cancel();
    corrector_.reset();
    if (provider_) {
        tasks_.start([this, provider = std::move(provider_)](std::stop_token) { return runProviderCancel(provider); });
        provider_.reset();
    }

    if (outcome == "success") {
        // A result shown on the card ends while polishing, where `success` is refused: idle keeps
        // the card and lets the next dictation arm.
        transition(state_ == DictationState::polishing ? DictationState::idle : DictationState::success);
    } else if (outcome == "error") {
        transition(DictationState::error);
    } else {
        transition(DictationState::idle);
    }

    if (outcome == "success" && words > 0) {
        account.maybeNudgeWeeklyOverview(weekWordTotal() + words);
        if (account.hasLeaderboard()) {
            account.loadLeaderboard();
            account.loadGlobalStats();
        }
    }
    if (outcome == "error" && physicalKeyDown_) {
        // The user still holds the key and talks: the failure stays in sight until the release.
        displayTask_.cancel();
        displayTask_ = {};
        failureHeld_ = true;
        return;
    }
    displayTask_ = tasks_.start(
        [this, outcome](std::stop_token stop) { return runDisplayReturn(outcome, std::move(stop)); });
}

platform::Task<void> AppController::runProviderCancel(std::shared_ptr<STTProvider> provider) {
    auto cancelled = provider;
    auto cancelling = offloaded([cancelled](std::stop_token) { cancelled->cancelSession(); });
    co_await cancelling;
}

platform::Task<void> AppController::runDisplayReturn(std::string outcome, std::stop_token stop) {
    co_await sleepFor(outcome == "error" ? errorDisplay : successDisplay);
    if (stop.stop_requested()) {
        co_return;
    }
    if (!activeID_) {
        transition(DictationState::idle);
    }
}

void AppController::reportFailure(const std::string& message, platform::Uuid id) {
    log_.error("dictation %{public}s failed in %{public}s: %{public}s", id.uuidString(), currentStateName(), message);
    setLastError(message);
    services_.errors.report("dictation_failed", message, std::nullopt,
                            {{"state", currentStateName()},
                             {"provider", record_.provider},
                             {"seconds", std::to_string(pendingAudioSeconds_)}});
    finish("error", id);
}

void AppController::runFailed(std::exception_ptr error, platform::Uuid id, TaskHandle startTask) {
    // The run's own start task: a newer dictation's is not this run's to end.
    startTask.cancel();
    if (activeID_ != id) {
        return;
    }
    if (platform::isCancellation(error)) {
        finish("cancelled", id);
        return;
    }
    reportFailure(errorMessage(error), id);
}

std::string AppController::errorMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Neznámá chyba.";
    }
}

// MARK: small shared pieces

std::optional<std::string> AppController::rescueDraftText() {
    if (!draft_ || draft_->isEmpty()) {
        return std::nullopt;
    }
    const auto entries = services_.dictionary.allEntries();
    auto& settings = services_.settings;
    FastPolishEngine engine(settings.normalization(), services_.snippets.snippets(), true, true,
                            settings.personalFillers(), clock_.wallNow(), [] { return std::optional<std::string>(); },
                            services_.timeZone);
    std::vector<std::string> protectedTerms;
    protectedTerms.reserve(entries.size());
    for (const auto& entry : entries) {
        protectedTerms.push_back(entry.canonical);
    }
    const std::string tidied = SentenceAssembler::tidy(draft_->text, protectedTerms, true);
    std::string text = engine.polish(tidied, entries).text;
    if (isBlank(text)) {
        return std::nullopt;
    }
    return text;
}

void AppController::copyToPasteboard(const std::string& text) {
    services_.pasteboard.clearContents();
    services_.pasteboard.setString(text);
}

long AppController::weekWordTotal() {
    const LocalCalendar calendar = LocalCalendar::current();
    const auto today = calendar.startOfDay(clock_.wallNow());
    auto icu = calendar.makeIcuCalendar();
    UErrorCode status = U_ZERO_ERROR;
    icu->setTime(static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(today.time_since_epoch()).count()),
                 status);
    const int weekday = icu->get(UCAL_DAY_OF_WEEK, status);
    if (U_FAILURE(status)) {
        return 0;
    }
    const int back = (weekday - UCAL_MONDAY + 7) % 7;
    const auto weekStart = calendar.addingDays(today, -back);
    if (!weekStart) {
        return 0;
    }
    const auto& days = services_.usage.summary().days;
    long total = 0;
    for (int offset = 0; offset < 7; ++offset) {
        const auto day = calendar.addingDays(*weekStart, offset);
        if (!day) {
            continue;
        }
        if (auto found = days.find(UsageSummary::key(*day, calendar)); found != days.end()) {
            total += static_cast<long>(found->second.words);
        }
    }
    return total;
}

long AppController::wordCount(std::string_view text) {
    long words = 0;
    bool inWord = false;
    for (char c : text) {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        if (!space && !inWord) {
            ++words;
        }
        inWord = !space;
    }
    return words;
}

std::string AppController::currentStateName() const { return std::string(rawValue(state_)); }

void AppController::refreshInsertLastOffer() {
    if (!services_.overlay.overlayController()) {
        return;
    }
    if (activeID_) {
        services_.overlay.setCanInsertLast(false);
        return;
    }
    const bool hasText = lastTranscript_ && !isBlank(*lastTranscript_);
    services_.overlay.setCanInsertLast(hasText && services_.permissions.allGranted());
}

// MARK: opening a dictation

platform::Uuid AppController::openDictation(double time) {
    services_.overlay.dismissResult();
    displayTask_.cancel();
    setLastError(std::nullopt);
    endedForSilence_ = false;
    const platform::Uuid id = platform::Uuid::random();
    activeID_ = id;
    capturing_ = true;
    startedAt_ = time;
    releasedAt_.reset();
    pendingText_.reset();
    sessionMaxLevel_ = 0;
    lastSoundAt_ = time;
    silentWarned_ = false;
    return id;
}

// MARK: termination

void AppController::setRelaunch(std::function<RelaunchOutcome()> relaunch, std::function<void()> quit) {
    relaunch_ = std::move(relaunch);
    quit_ = std::move(quit);
}

void AppController::relaunchApplication() {
    const RelaunchOutcome outcome = relaunch_ ? relaunch_() : velmar::relaunchApplication();
    if (outcome.error) {
        setLastError(*outcome.error);
        return;
    }
    terminate();
    if (quit_) {
        quit_();
    } else {
        QCoreApplication::quit();
    }
}

void AppController::terminate() {
    learningObservationTask_.cancel();
    cancel();
    services_.hotkeys.uninstall();
    if (services_.keepAwake) {
        services_.keepAwake->stop();
    }
}

}  // namespace velmar
