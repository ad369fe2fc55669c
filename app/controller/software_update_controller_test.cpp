/*
 * Runs the controller against a fake updater that announces from another thread, over a main queue
 * that runs posted work only when a test drains it. This lets a test look at the property between
 * an announcement and its arrival on the main thread.
 */
#include "app/controller/software_update_controller.h"

#include <atomic>
#include <mutex>
#include <thread>

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace velmar {
namespace {

// An updater whose flag the test flips; it announces each change from a thread of its own, as
// an updater framework may.
class FakeUpdater final : public platform::SoftwareUpdater {
public:
    explicit FakeUpdater(bool started) : started(started) {}

    bool canCheckForUpdates() const override { return canCheck.load(); }
    platform::ObservationToken observeCanCheckForUpdates(std::function<void()> onChange) override {
        {
            std::lock_guard lock(mutex);
            observer = std::move(onChange);
        }
        // Subscribing announces once, which is how the controller learns the initial value and why
        // the first drain finds one task.
        announce();
        // Clearing the observer under the mutex that announce() holds while calling it means that
        // no callback is still running once this returns.
        return platform::ObservationToken([this] {
            std::lock_guard lock(mutex);
            observer = nullptr;
        });
    }

    void set(bool value) {
        canCheck = value;
        announce();
    }
    bool observing() {
        std::lock_guard lock(mutex);
        return static_cast<bool>(observer);
    }

    const bool started;
    std::atomic<bool> canCheck{true};

private:
    void announce() {
        // The join completes the callback before the caller goes on, so the post is already queued
        // when the constructor or set() returns. Callers must not hold the mutex here, since the
        // thread takes it.
        std::thread([this] {
            std::lock_guard lock(mutex);
            if (observer) observer();
        }).join();
    }

    std::mutex mutex;
    std::function<void()> observer;
};

struct Made {
    FakeUpdater* updater = nullptr;
    int count = 0;
};

platform::SoftwareUpdaterFactory factory(Made& made) {
    return [&made](bool starting) {
        auto updater = std::make_unique<FakeUpdater>(starting);
        // The controller owns the updater; this pointer is valid only while that controller lives.
        made.updater = updater.get();
        ++made.count;
        return updater;
    };
}

TEST(SoftwareUpdateControllerTest, ThePreviewNeverStartsTheUpdater) {
    struct Case {
        std::optional<std::string_view> id;
        std::vector<std::string> arguments;
        bool started;
    };
    // Either the flag or the preview's identifier prevents the start. The last row shows that an
    // identifier merely ending in "workspace-preview" does not count.
    const Case cases[] = {
        {"cz.tavrin.dictation.poc", {"Tavrin"}, true},
        {"cz.tavrin.dictation.poc", {"Tavrin", "--workspace-preview"}, false},
        {"cz.tavrin.workspace-preview", {"Tavrin"}, false},
        {"cz.tavrin.dictation.workspace-preview", {"Tavrin"}, true},
    };
    for (const Case& c : cases) {
        platform::ManualMainQueue mainQueue;
        Made made;
        SoftwareUpdateController controller(factory(made), mainQueue, c.id, c.arguments);
        ASSERT_EQ(made.count, 1);
        EXPECT_EQ(made.updater->started, c.started) << (c.arguments.size() > 1 ? c.arguments[1] : *c.id);
    }
}

TEST(SoftwareUpdateControllerTest, MirrorsTheFlagOnceTheMainThreadHasRun) {
    platform::ManualMainQueue mainQueue;
    Made made;
    SoftwareUpdateController controller(factory(made), mainQueue, "cz.tavrin.dictation.poc", {});
    QSignalSpy changed(&controller, &SoftwareUpdateController::canCheckForUpdatesChanged);

    EXPECT_FALSE(controller.canCheckForUpdates());
    EXPECT_EQ(mainQueue.drain(), 1u);
    EXPECT_TRUE(controller.canCheckForUpdates());

    made.updater->set(false);
    EXPECT_TRUE(controller.canCheckForUpdates());
    mainQueue.drain();
    EXPECT_FALSE(controller.canCheckForUpdates());
    // One signal for false to true at the first drain, one for true to false at the second.
    EXPECT_EQ(changed.count(), 2);
}

TEST(SoftwareUpdateControllerTest, ALateObservationAfterTheWrapperIsGoneDoesNothing) {
    platform::ManualMainQueue mainQueue;
    Made made;
    {
        SoftwareUpdateController controller(factory(made), mainQueue, "cz.tavrin.dictation.poc", {});
        EXPECT_TRUE(made.updater->observing());
    }
    // The first announcement is still queued; running it must not touch the gone wrapper.
    EXPECT_EQ(mainQueue.drain(), 1u);
}

TEST(SoftwareUpdateControllerTest, OnLinuxAnUpdateCheckIsNeverAvailable) {
    platform::ManualMainQueue mainQueue;
    std::vector<bool> starts;
    SoftwareUpdateController controller(
        [&starts](bool starting) {
            starts.push_back(starting);
            return std::make_unique<platform::UnavailableSoftwareUpdater>();
        },
        mainQueue, "cz.tavrin.dictation.poc", {});
    // The notice still arrives, but it reads false, so the property keeps its initial value.
    EXPECT_EQ(mainQueue.drain(), 1u);
    EXPECT_FALSE(controller.canCheckForUpdates());
    EXPECT_EQ(starts, std::vector<bool>{true});
}

}  // namespace
}  // namespace velmar
