#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDateTime>
#include <QObject>

#include "app/support/error_reporting.h"
#include "awake/awake_helper_connection.h"
#include "core/policies/keep_awake_policy.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/main_queue.h"
#include "platform/concurrency/scheduler.h"
#include "platform/desktop/daemon_service.h"
#include "platform/desktop/power_assertions.h"
#include "platform/desktop/power_sources.h"

namespace velmar {

// The keep-awake switch: for a chosen time it keeps the machine from sleeping, locally with a
// power assertion against idle sleep and, through the privileged awake helper, with system sleep
// switched off altogether (so that it stays awake with the lid closed). A 30 s ticker ends it when
// the time is over or the battery runs low. Main thread only; the services must outlive it.
class KeepAwake : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(QDateTime until READ untilDateTime NOTIFY untilChanged)
    Q_PROPERTY(bool lidClosedReady READ lidClosedReady NOTIFY lidClosedReadyChanged)

public:
    using Duration = KeepAwakePolicy::Duration;
    using StopReason = KeepAwakePolicy::StopReason;

    static constexpr std::chrono::seconds tickInterval{30};
    // The helper keeps sleep off this much longer than the mode lasts, then restores it itself.
    static constexpr double helperGraceSeconds = 120;
    static constexpr std::string_view assertionName = "Velmar: Nespi";
    static constexpr std::string_view errorKind = "keep_awake";
    static constexpr std::string_view fallbackBundleIdentifier = "cz.tavrin.dictation.poc";
    // The one command that installs and enables the helper, run where the README runs it: in the
    // folder of Velmar's sources.
    static constexpr std::string_view helperInstallCommand = "sudo scripts/install-awake-helper";

    // What the user reads when the helper is not installed: what it is for and where to run the
    // command, then the command alone on its line, whole, so it can be read and typed.
    struct HelperMissingNotice {
        std::string title;
        std::string command;
    };
    static HelperMissingNotice helperMissingNotice();

    struct Services {
        platform::PowerAssertions& powerAssertions;
        platform::PowerSources& powerSources;
        platform::DaemonService& daemonService;
        // A new, not yet resumed connection to the helper.
        std::function<std::unique_ptr<awake::AwakeHelperConnection>()> makeConnection;
        ErrorReporting& errorReporting;
        // Runs the ticker on the main thread.
        platform::Scheduler& scheduler;
        platform::Clock& clock;
        // Where the helper's answers hop to; must outlive any request still open.
        platform::MainQueue& mainQueue;
    };

    // The identifier the helper's names derive from: this build's, or the fallback.
    static std::string bundleIdentifier();

    explicit KeepAwake(Services services, std::string bundleIdentifier = KeepAwake::bundleIdentifier(),
                       QObject* parent = nullptr);
    ~KeepAwake() override;

    bool active() const { return active_; }
    std::optional<KeepAwakePolicy::Date> until() const { return until_; }
    QDateTime untilDateTime() const;
    bool lidClosedReady() const { return lidClosedReady_; }
    // The assertion held; 0 when none.
    platform::PowerAssertions::AssertionID assertion() const { return assertion_; }

    // Turns keep-awake on, or restarts it with a new deadline and helper maximum.
    void start(Duration duration);
    // Turns it off; does nothing at all when it is off.
    void stop(std::optional<StopReason> reason = std::nullopt);
    // Off when on, else two hours.
    void toggle();
    std::string statusText() const;
    // Ends the mode when its time is over or the battery is low.
    void tick();

    // After every stop of an active mode; no reason for the user's stop or at termination.
    std::function<void(std::optional<StopReason>)> onStopped;
    // The helper needs the user's approval before it can run.
    std::function<void()> onNeedsApproval;
    // The helper is not installed, at every start while it is missing; the mode runs without it.
    std::function<void(const HelperMissingNotice&)> onHelperMissing;

signals:
    void activeChanged();
    void untilChanged();
    void lidClosedReadyChanged();

private:
    void setActive(bool active);
    void setUntil(std::optional<KeepAwakePolicy::Date> until);
    void setLidClosedReady(bool ready);
    void armTicker();
    std::optional<int> batteryPercentage();
    void helperOn(double maxSeconds);
    void helperOff();
    void callHelper(bool disabled, double maxSeconds);
    void dropConnection();
    void report(const std::string& message);

    Services services_;
    std::string plistName_;
    bool active_ = false;
    std::optional<KeepAwakePolicy::Date> until_;
    bool lidClosedReady_ = false;
    platform::PowerAssertions::AssertionID assertion_ = 0;
    std::unique_ptr<awake::AwakeHelperConnection> connection_;
    // Tells answers of a dropped connection from those of the current one.
    std::uint64_t connectionGeneration_ = 0;
    platform::TimerHandle ticker_;
    // Callbacks that outlive a call hold this weakly and do nothing once it is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmar
