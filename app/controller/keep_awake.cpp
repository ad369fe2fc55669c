/*
 * Holds a power assertion against idle sleep for a set time or without end, and asks a helper over
 * a connection to disable sleep as well. start() sets the end time, takes the assertion, arms the
 * ticker and turns the helper on; the ticker calls tick(), which goes through stop() once the
 * policy finds a reason, such as the end time or the battery. The helper's replies come back
 * through the main queue and decide lidClosedReady_. alive_ and connectionGeneration_ let late
 * callbacks recognise that the object or the connection they belong to is gone.
 */
#include "app/controller/keep_awake.h"

#include <utility>

#include "app/stores/app_data_folder.h"
#include "awake/awake_helper.h"

namespace velmar {

namespace {

// The helper's maximum: the mode's time plus the grace, or 0 (no limit) when it is open.
double helperMaxSeconds(KeepAwakePolicy::Duration duration) {
    const auto seconds = KeepAwakePolicy::seconds(duration);
    return seconds ? *seconds + KeepAwake::helperGraceSeconds : 0;
}

}  // namespace

std::string KeepAwake::bundleIdentifier() {
    return mainBundleIdentifier().value_or(std::string(fallbackBundleIdentifier));
}

KeepAwake::HelperMissingNotice KeepAwake::helperMissingNotice() {
    return {"Pomocníka pro zavřené víko nainstalujete ve složce se zdroji Velmaru:", std::string(helperInstallCommand)};
}

KeepAwake::KeepAwake(Services services, std::string bundleIdentifier, QObject* parent)
    : QObject(parent), services_(std::move(services)), plistName_(awake::AwakeHelper::plistName(bundleIdentifier)) {}

KeepAwake::~KeepAwake() {
    // Goes first, so callbacks already queued find the weak pointer expired and never touch the
    // members. Nothing is emitted here and onStopped is not called.
    alive_.reset();
    ticker_.cancel();
    if (assertion_ != 0) services_.powerAssertions.release(assertion_);
    // Without us the helper restores sleep as soon as the connection goes.
    if (auto connection = std::move(connection_)) connection->invalidate();
}

QDateTime KeepAwake::untilDateTime() const {
    // No end time, whether the mode is open or off, gives a null QDateTime.
    if (!until_) return {};
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(until_->time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC);
}

// May be called while active: the end time, assertion, ticker and helper limit are renewed, and
// activeChanged is not emitted again.
void KeepAwake::start(Duration duration) {
    if (active_ && assertion_ != 0) {
        // Released here and taken again below, so no stale identifier stays behind.
        services_.powerAssertions.release(assertion_);
        assertion_ = 0;
    }
    const auto seconds = KeepAwakePolicy::seconds(duration);
    setUntil(seconds ? std::optional(services_.clock.wallNow() +
                                     std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                         std::chrono::duration<double>(*seconds)))
                     : std::nullopt);
    if (assertion_ == 0) {
        // 0 stands for "no assertion held". If creation fails the mode still becomes active, and
        // the next start() tries again.
        assertion_ = services_.powerAssertions
                         .create(platform::PowerAssertions::preventUserIdleSystemSleep,
                                 platform::PowerAssertions::levelOn, assertionName)
                         .value_or(0);
    }
    setActive(true);
    armTicker();
    helperOn(helperMaxSeconds(duration));
    // Checks at once rather than after the first interval, so a start on a low battery can end
    // here. It comes last so that stop() finds everything in place to undo.
    tick();
}

// Does nothing when inactive, so onStopped runs once per ended mode. active_ is cleared before the
// helper is called because the reply handlers read it to decide whether the connection may go.
void KeepAwake::stop(std::optional<StopReason> reason) {
    if (!active_) return;
    setActive(false);
    setUntil(std::nullopt);
    ticker_.cancel();
    ticker_ = {};
    if (assertion_ != 0) {
        services_.powerAssertions.release(assertion_);
        assertion_ = 0;
    }
    helperOff();
    // Runs after all state is cleared, so the callback may call start() again.
    if (onStopped) onStopped(reason);
}

void KeepAwake::toggle() {
    if (active_) {
        stop();
    } else {
        start(Duration::twoHours);
    }
}

std::string KeepAwake::statusText() const { return KeepAwakePolicy::status(services_.clock.wallNow(), until_); }

void KeepAwake::tick() {
    if (!active_) return;
    if (const auto reason = KeepAwakePolicy::stopReason(services_.clock.wallNow(), until_, batteryPercentage()))
        stop(*reason);
}

void KeepAwake::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    emit activeChanged();
}

void KeepAwake::setUntil(std::optional<KeepAwakePolicy::Date> until) {
    if (until_ == until) return;
    until_ = until;
    emit untilChanged();
}

void KeepAwake::setLidClosedReady(bool ready) {
    if (lidClosedReady_ == ready) return;
    lidClosedReady_ = ready;
    emit lidClosedReadyChanged();
}

// Each schedule is armed for one run and renews itself; cancelling first keeps a single one
// pending.
void KeepAwake::armTicker() {
    ticker_.cancel();
    ticker_ = services_.scheduler.schedule(tickInterval, [alive = std::weak_ptr(alive_), this] {
        if (!alive.lock()) return;
        // Armed before tick(), so that a stop() inside tick() cancels the new timer. The other way
        // round, the ticker would go on after the mode ended.
        armTicker();
        tick();
    });
}

// The charge of the first source that is running on battery, or nothing on mains power or when the
// capacities are unusable. Integer division rounds down: 2999 of 5000 gives 59.
std::optional<int> KeepAwake::batteryPercentage() {
    for (const auto& source : services_.powerSources.descriptions()) {
        if (source.powerSourceState == platform::PowerSourceDescription::batteryPower && source.currentCapacity &&
            source.maxCapacity && *source.maxCapacity > 0)
            return *source.currentCapacity * 100 / *source.maxCapacity;
    }
    return std::nullopt;
}

void KeepAwake::helperOn(double maxSeconds) {
    using platform::DaemonServiceStatus;
    auto& daemon = services_.daemonService;
    if (const auto status = daemon.status(plistName_);
        status == DaemonServiceStatus::notRegistered || status == DaemonServiceStatus::notFound) {
        try {
            daemon.registerService(plistName_);
        } catch (const std::exception& error) {
            // Registration can throw merely because the user has yet to approve the service; that
            // case is handled by the switch below and is not reported as an error.
            if (daemon.status(plistName_) != DaemonServiceStatus::requiresApproval)
                report(std::string("helper register failed: ") + error.what());
        }
    }
    // Read afresh, since the registration above may have changed the status.
    switch (daemon.status(plistName_)) {
    case DaemonServiceStatus::requiresApproval:
        setLidClosedReady(false);
        if (onNeedsApproval) onNeedsApproval();
        return;
    case DaemonServiceStatus::enabled:
        callHelper(true, maxSeconds);
        return;
    case DaemonServiceStatus::notFound:
        setLidClosedReady(false);
        if (onHelperMissing) onHelperMissing(helperMissingNotice());
        return;
    default:
        setLidClosedReady(false);
        return;
    }
}

void KeepAwake::helperOff() {
    if (!connection_) {
        setLidClosedReady(false);
        return;
    }
    callHelper(false, 0);
}

void KeepAwake::callHelper(bool disabled, double maxSeconds) {
    if (!connection_) {
        connection_ = services_.makeConnection();
        ++connectionGeneration_;
        connection_->setInvalidationHandler(
            [alive = std::weak_ptr(alive_), this, queue = &services_.mainQueue, generation = connectionGeneration_] {
                // The queue is captured on its own, so the handler itself touches no member;
                // `this` is used only on the main queue, after the alive_ check.
                queue->post([alive, this, generation] {
                    // A connection that was dropped or replaced has an older generation, so its
                    // late invalidation cannot close the current one.
                    if (!alive.lock() || generation != connectionGeneration_) return;
                    dropConnection();
                    setLidClosedReady(false);
                });
            });
        connection_->resume();
    }
    auto* queue = &services_.mainQueue;
    const auto generation = connectionGeneration_;
    connection_->setSleepDisabled(
        disabled, maxSeconds,
        [alive = std::weak_ptr(alive_), this, queue, disabled, generation](std::optional<std::string> errorText) {
            queue->post([alive, this, disabled, generation, errorText = std::move(errorText)] {
                if (!alive.lock()) return;
                // Ready only when a request to disable sleep succeeded and the mode is still on; a
                // success that arrives after stop() gives false.
                setLidClosedReady(!errorText && disabled ? active_ : false);
                if (errorText) report("helper: " + *errorText);
                // Sleep is back on; a mode started meanwhile still needs the connection.
                if (!disabled && !active_ && generation == connectionGeneration_) dropConnection();
            });
        },
        [alive = std::weak_ptr(alive_), this, queue, disabled, generation](std::string description) {
            queue->post([alive, this, disabled, generation, description = std::move(description)] {
                if (!alive.lock()) return;
                setLidClosedReady(false);
                if (disabled) report("helper unreachable: " + description);
                // Closing is what makes the helper restore sleep when the request did not arrive.
                if (!disabled && !active_ && generation == connectionGeneration_) dropConnection();
            });
        });
}

void KeepAwake::dropConnection() {
    auto connection = std::move(connection_);
    // Raised before invalidate(), so the handler this triggers sees an outdated generation and
    // does nothing.
    ++connectionGeneration_;
    if (connection) connection->invalidate();
}

void KeepAwake::report(const std::string& message) {
    services_.errorReporting.report(std::string(errorKind), message, std::nullopt, {});
}

}  // namespace velmar
