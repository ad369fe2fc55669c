#pragma once

#include <memory>

#include <QObject>

#include "app/settings/controller_pane_model.h"
#include "platform/concurrency/scheduler.h"

namespace velmar::onboarding {

// The switch demonstration of the permission toggles: once started, flips `demo` every 1.6 s
// until it is destroyed (the illustration leaving the screen). Timers run on the controller's
// scheduler, or on the main event loop when it has no controller.
class PermissionTogglesDemo : public ControllerPaneModel {
    Q_OBJECT
    Q_PROPERTY(bool demo READ demo NOTIFY demoChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    static constexpr double kFlipSeconds = 1.6;

    explicit PermissionTogglesDemo(QObject* parent = nullptr);
    ~PermissionTogglesDemo() override;

    bool demo() const { return demo_; }
    bool running() const { return running_; }

    // Starts the loop; a second call does nothing.
    Q_INVOKABLE void start();
    // Ends the loop; a flip already due does not come.
    Q_INVOKABLE void stop();

signals:
    void demoChanged();
    void runningChanged();

protected:
    void attach() override;

private:
    platform::Scheduler& scheduler();
    void arm();

    bool demo_ = false;
    bool running_ = false;
    // A wait armed before the last stop or restart finds another generation and is ignored.
    unsigned generation_ = 0;
    platform::TimerHandle pending_;
    std::unique_ptr<platform::Scheduler> ownScheduler_;
};

}  // namespace velmar::onboarding
