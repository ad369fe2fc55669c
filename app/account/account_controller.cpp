/*
 * Chooses the account's starting phase from the configuration, restores a saved session, and
 * carries work between the main thread and threads that may block. Published state changes through
 * small setters that store first and emit afterwards, so a slot reads the new value. Restoring a
 * session fences off the earlier one, publishes the new one, then starts the renewal timer and the
 * account load as tasks owned by the controller. Callers on other threads post their work to the
 * main queue, wait for a one-shot outcome, and check a shared liveness flag before the controller
 * is touched.
 */
#include "app/account/account_controller.h"

#include <algorithm>

#include "core/account/url_session_account_transport.h"
#include "core/wire/core_resources.h"
#include "core/wire/tavrin_error.h"
#include "platform/concurrency/one_shot.h"
#include "platform/text/text.h"

namespace velmar {

std::optional<SupabaseConfigResult> AccountController::loadConfig() {
    const auto path = CoreResources::bundle().url("supabase-config", "json");
    if (!path) return std::nullopt;
    return loadConfig(*path);
}

// Absent means no file, and a failing existence check counts as that too. A file that exists but
// cannot be used is reported through the result of loadSupabaseConfig.
std::optional<SupabaseConfigResult> AccountController::loadConfig(const std::filesystem::path& file) {
    std::error_code ignored;
    if (!std::filesystem::exists(file, ignored)) return std::nullopt;
    return loadSupabaseConfig(file);
}

// The task set takes its queue from services_, not from the parameter, which has been moved from
// by then. A client is created only for a usable configuration; an absent one and one holding a
// reason text both end in the unconfigured phase. The phase is assigned directly, so construction
// emits no signal.
AccountController::AccountController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), tasks_(services_.mainQueue) {
    if (!services_.transport) services_.transport = std::make_shared<URLSessionAccountTransport>();
    if (!services_.config) {
        phase_ = {Phase::Kind::unconfigured, std::string(missingConfigMessage)};
    } else if (const auto* reason = std::get_if<std::string>(&*services_.config)) {
        phase_ = {Phase::Kind::unconfigured, *reason};
    } else {
        // The client's time source captures the clock's address instead of the controller, so
        // copies of the client can be used on other threads without reaching back here. The clock
        // must outlive them.
        const platform::Clock* clock = &services_.clock;
        client_.emplace(std::get<SupabaseConfig>(*services_.config), services_.transport,
                        [clock] { return clock->wallNow(); });
        phase_ = {Phase::Kind::signedOut, {}};
    }
}

AccountController::~AccountController() {
    *alive_ = false;
    // Gives up the owning reference before any member is destroyed, so callbacks still queued fail
    // to lock their weak pointer and leave the controller alone.
    alive_.reset();
}

std::optional<std::string> AccountController::sessionEmail() const {
    if (!session_) return std::nullopt;
    return session_->email;
}

void AccountController::watch(QObject* context, std::function<void()> onChange) {
    // One user action can call onChange several times: restoring a session emits both
    // sessionChanged and phaseChanged. The connections end when context is destroyed.
    for (auto changed : {&AccountController::phaseChanged, &AccountController::sessionChanged,
                         &AccountController::busyChanged, &AccountController::historySyncErrorChanged,
                         &AccountController::overviewScopeChanged, &AccountController::overviewScopeBusyChanged}) {
        connect(this, changed, context, onChange);
    }
}

// MARK: published state

void AccountController::setPhase(Phase phase) {
    phase_ = std::move(phase);
    emit phaseChanged();
    if (onPhaseChange_) onPhaseChange_();
}

void AccountController::setSession(std::optional<AuthSession> session) {
    session_ = std::move(session);
    emit sessionChanged();
}

void AccountController::setSnapshot(std::optional<AccountSnapshot> snapshot) {
    snapshot_ = std::move(snapshot);
    emit snapshotChanged();
}

void AccountController::setBusy(bool busy) {
    busy_ = busy;
    emit busyChanged();
}

void AccountController::setError(std::optional<std::string> error) {
    error_ = std::move(error);
    emit errorChanged();
}

void AccountController::setNotice(std::optional<std::string> notice) {
    notice_ = std::move(notice);
    emit noticeChanged();
}

void AccountController::setOAuthState(OAuthState state) {
    oauthState_ = state;
    emit oauthStateChanged();
}

platform::PauseAwaiter AccountController::sleepFor(double seconds) {
    return platform::pause(services_.scheduler, platform::durationFromSeconds(seconds));
}

std::string AccountController::localizedDescription(std::exception_ptr error) {
    try {
        // Rethrowing a null pointer is undefined, hence the test. A null error and an exception
        // not derived from std::exception both reach the generic text at the end. The JSON handler
        // has to precede the std::exception one, which would otherwise catch its type.
        if (error) std::rethrow_exception(error);
    } catch (const nlohmann::json::exception&) {
        // The JSON reader's text quotes the reply it read, which can hold tokens or dictations.
        return accountReplyUnreadableText;
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
    }
    return "Neznámá chyba.";
}

// MARK: start-up

void AccountController::restoreSession() {
    if (!client_) return;
    std::optional<std::string> stored;
    try {
        stored = services_.keychain.read(sessionItem, {});
    } catch (...) {
        // A failed read, like a missing or unparsable item, leaves the phase set by the
        // constructor and does not touch what is stored.
        return;
    }
    if (!stored) return;
    AuthSession session;
    try {
        session = nlohmann::json::parse(*stored).get<AuthSession>();
    } catch (...) {
        return;
    }
    // The order matters: the new generation begins before the session is published, and
    // loadAccount returns at once unless session_ is already set. Expiry is not checked here; an
    // expired session is still adopted and gets the shortest timer.
    beginSession();
    setSession(session);
    setPhase({Phase::Kind::signedIn, {}});
    scheduleRefresh(session);
    loadAccount(true);
}

bool AccountController::isDeveloperEmail(const std::optional<std::string>& email) const {
    // With no developer address configured nobody matches. Otherwise letter case and surrounding
    // whitespace are ignored on both sides.
    if (!email || services_.developerEmail.empty()) return false;
    const auto normalize = [](std::string_view text) {
        return platform::text::lowercased(platform::text::trimmingWhitespaceAndNewlines(text));
    };
    return normalize(*email) == normalize(services_.developerEmail);
}

void AccountController::scheduleRefresh(const AuthSession& session) {
    refreshTask_.cancel();
    const double left = std::chrono::duration<double>(session.expiresAt - now()).count();
    // With 3600 s left the timer waits 3510 s. With 92 s left the difference is 2 s, raised to 5
    // s, and an already expired session also gets 5 s instead of a negative delay.
    const double delay = std::max(left - refreshLead, refreshMinimumDelay);
    refreshTask_ = start([this, delay](std::stop_token stop) { return runRefreshTimer(delay, std::move(stop)); });
}

platform::Task<void> AccountController::runRefreshTimer(double delay, std::stop_token stop) {
    auto pause = sleepFor(delay);
    co_await pause;
    // A timer cancelled by a newer scheduleRefresh must not go on to ask for a session.
    if (stop.stop_requested()) co_return;
    try {
        auto renewal = validSession();
        co_await std::move(renewal);
    } catch (...) {
        // The renewal logs and reacts itself.
    }
}

void AccountController::loadAccount(bool registering) {
    if (!client_ || !session_) return;
    // A newer request replaces the running load, so at most one is current.
    loadTask_.cancel();
    loadTask_ = start([this, registering](std::stop_token stop) { return runAccountLoad(registering, std::move(stop)); });
}

void AccountController::runBusy(Operation operation) {
    setBusy(true);
    setError(std::nullopt);
    start([this, operation = std::move(operation)](std::stop_token stop) -> platform::Task<void> {
        // The inner lambda captures nothing and receives everything as parameters, which are
        // copied into the coroutine frame. The frame therefore does not depend on the outer
        // closure, and its copy of operation keeps that callable's captures alive while it runs.
        return [](AccountController& self, Operation operation, std::stop_token stop) -> platform::Task<void> {
            std::exception_ptr failure;
            try {
                auto running = operation(stop);
                co_await std::move(running);
            } catch (...) {
                failure = std::current_exception();
            }
            // The error is published before busy drops, so an observer of busyChanged already
            // finds it.
            if (failure) self.setError(localizedDescription(failure));
            self.setBusy(false);
        }(*this, operation, std::move(stop));
    });
}

// MARK: speech-token cache

const std::shared_ptr<STTTokenCache>& AccountController::sttTokens() {
    if (sttTokens_) return sttTokens_;
    // The callbacks below run off the main thread, so they capture copies and plain pointers. self
    // may be dereferenced only on the main queue and after alive has been locked.
    platform::MainQueue* queue = &services_.mainQueue;
    const std::weak_ptr<bool> alive = alive_;
    const platform::Clock* clock = &services_.clock;
    const std::optional<SupabaseAccountClient> client = client_;
    AccountController* self = this;
    sttTokens_ = STTTokenCache::create(
        sttTokenMargin, [clock] { return clock->wallNow(); }, services_.scheduler,
        [queue, alive, self](const STTToken& token) {
            queue->post([alive, self, grant = token.session_id] {
                // Checking and then using self is sound because the controller is confined to the
                // same thread that runs this.
                if (alive.lock()) self->currentGrant_ = grant;
            });
        },
        [queue, alive, self, client](const std::string& provider, std::stop_token stop) {
            if (!client) throw TavrinError::message(std::string(unavailableMessage));
            return fetchSTTToken(*queue, alive, self, *client, provider, std::move(stop));
        });
    return sttTokens_;
}

template <class T>
T AccountController::onMainThread(platform::MainQueue& queue, std::weak_ptr<bool> alive,
                                  AccountController* controller,
                                  std::function<platform::Task<T>(AccountController&)> work, std::stop_token stop) {
    // Blocks the calling thread until the outcome arrives, so it must not be called on the main
    // thread: the posted work could never run there while it waits.
    auto outcome = std::make_shared<platform::OneShot<T>>();
    queue.post([alive = std::move(alive), controller, work = std::move(work), outcome] {
        if (!alive.lock()) {
            outcome->reject(std::make_exception_ptr(TavrinError::message(std::string(unavailableMessage))));
            return;
        }
        controller->start([controller, work, outcome](std::stop_token) {
            return [](AccountController& self, std::function<platform::Task<T>(AccountController&)> work,
                      std::shared_ptr<platform::OneShot<T>> outcome) -> platform::Task<void> {
                // A frame destroyed with the controller still answers the waiting thread.
                struct Unanswered {
                    std::shared_ptr<platform::OneShot<T>> outcome;
                    ~Unanswered() {
                        // This also runs after a normal finish, so it relies on the first outcome
                        // given to the one-shot being the one that counts.
                        outcome->reject(std::make_exception_ptr(TavrinError::message(std::string(unavailableMessage))));
                    }
                } unanswered{outcome};
                try {
                    auto running = work(self);
                    // A void task has no value to hand over, so it is awaited first and resolved
                    // without an argument.
                    if constexpr (std::is_void_v<T>) {
                        co_await std::move(running);
                        outcome->resolve();
                    } else {
                        outcome->resolve(co_await std::move(running));
                    }
                } catch (...) {
                    outcome->reject(std::current_exception());
                }
            }(*controller, work, outcome);
        });
    });
    // The caller's stop token reaches only this wait. The task on the main thread ignores its own
    // token here and is not told that the caller gave up.
    return outcome->wait(stop);
}

AuthSession AccountController::waitForValidSession(std::stop_token stop) {
    return onMainThread<AuthSession>(
        services_.mainQueue, alive_, this, [](AccountController& self) { return self.validSession(); },
        std::move(stop));
}

STTToken AccountController::fetchSTTToken(platform::MainQueue& queue, std::weak_ptr<bool> alive,
                                          AccountController* controller, const SupabaseAccountClient& client,
                                          const std::string& provider, std::stop_token stop) {
    struct Prepared {
        AuthSession session;
        DeviceRegistration device;
    };
    // Session and device are collected in one visit to the main thread, with the device built for
    // that session's user. The blocking request afterwards needs nothing from the controller.
    const Prepared prepared = onMainThread<Prepared>(
        queue, alive, controller,
        [](AccountController& self) -> platform::Task<Prepared> {
            return [](AccountController& self) -> platform::Task<Prepared> {
                auto renewal = self.validSession();
                AuthSession session = co_await std::move(renewal);
                DeviceRegistration device = self.deviceRegistration(session.userID);
                co_return Prepared{std::move(session), std::move(device)};
            }(self);
        },
        stop);
    try {
        return client.sttToken(prepared.session, provider, prepared.device, stop);
    } catch (const DeviceDisplaced&) {
        // The local sign-out comes first; the dictation then gets the displacement itself.
        try {
            onMainThread<void>(
                queue, alive, controller,
                [session = prepared.session](AccountController& self) -> platform::Task<void> {
                    return [](AccountController& self, AuthSession session) -> platform::Task<void> {
                        // The account may have changed while the request was under way, and a
                        // displacement of the earlier user must not sign out the next one.
                        self.ifSameUser(session, [&self] { self.handleDeviceDisplaced(); });
                        co_return;
                    }(self, session);
                },
                stop);
        } catch (...) {
        }
        // The inner handler has ended by now, so this rethrows the DeviceDisplaced and not a
        // failure of the local sign-out, such as the controller being gone.
        throw;
    }
}

}  // namespace velmar
