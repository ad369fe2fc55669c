/*
 * Drives the manager with fake permission services, a scheduler moved by hand and a main queue
 * drained by hand. Polling ticks happen only when a test advances the time, and a posted
 * microphone answer takes effect only when the queue is drained. Ticks are recognised by the
 * number of input monitoring reads, since each refresh makes exactly one. Most tests set the
 * fakes, build a manager, change something and then look at flags, signals, opened panes and the
 * time of the next tick.
 */
#include "app/controller/permission_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QSignalSpy>

#include "platform/concurrency/manual_clock.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/desktop/testing/fake_accessibility_trust.h"
#include "platform/desktop/testing/fake_application_activation.h"
#include "platform/desktop/testing/fake_input_monitoring.h"
#include "platform/desktop/testing/fake_microphone_access.h"
#include "platform/desktop/testing/fake_system_settings.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using platform::MicrophoneAuthorization;

// Written out rather than taken from the platform constant, so a change of that constant shows up
// as a failure here.
const std::string panePrefix = "x-apple.systempreferences:com.apple.preference.security?Privacy_";

// The manager keeps references to these services. Each test holds its manager in the test body, so
// it is destroyed before the fixture members.
class PermissionManagerTest : public ::testing::Test {
protected:
    void grantAll() {
        microphone.setStatus(MicrophoneAuthorization::authorized);
        accessibility.setTrusted(true);
        inputMonitoring.setPermitted(true);
    }

    // The constructor reads the permissions at once, so a test that wants them granted from the
    // start must set the fakes first.
    std::unique_ptr<PermissionManager> make() {
        return std::make_unique<PermissionManager>(PermissionManager::Services{
            microphone, accessibility, inputMonitoring, settings, activation, scheduler, queue});
    }

    // The next polling tick comes exactly `interval` from now (every tick reads input monitoring).
    void expectNextTickAfter(std::chrono::milliseconds interval) {
        // Counted relative to the reads so far, so the helper works at any point of a test. For 1
        // s it advances 999 ms and expects no read, then 1 ms and expects one. It leaves the time
        // exactly at a tick, which lets calls be chained.
        const auto reads = inputMonitoring.reads();
        scheduler.advance(interval - 1ms);
        EXPECT_EQ(inputMonitoring.reads(), reads) << "ticked before " << interval.count() << " ms";
        scheduler.advance(1ms);
        EXPECT_EQ(inputMonitoring.reads(), reads + 1) << "no tick at " << interval.count() << " ms";
    }

    platform::ManualClock clock;
    platform::ManualScheduler scheduler{clock};
    platform::ManualMainQueue queue;
    platform::FakeMicrophoneAccess microphone;
    platform::FakeAccessibilityTrust accessibility;
    platform::FakeInputMonitoring inputMonitoring;
    platform::FakeSystemSettings settings;
    platform::FakeApplicationActivation activation;
};

TEST_F(PermissionManagerTest, EverythingGrantedAtStartReadsTrueAndPollsEveryTenSeconds) {
    grantAll();
    auto manager = make();
    EXPECT_TRUE(manager->microphone());
    EXPECT_TRUE(manager->accessibility());
    EXPECT_TRUE(manager->inputMonitoring());
    EXPECT_TRUE(manager->allGranted());
    expectNextTickAfter(10s);
    // The second call shows that the timer repeats after its first tick.
    expectNextTickAfter(10s);
    // Construction schedules twice here, once for the flip to all granted and once at its end; a
    // single pending timer shows that the first was cancelled.
    EXPECT_EQ(scheduler.pendingCount(), 1u);
}

TEST_F(PermissionManagerTest, NothingGrantedAtStartReadsFalseAndPollsEverySecond) {
    // Only the microphone is set; the other two fakes are expected to start out refused.
    microphone.setStatus(MicrophoneAuthorization::denied);
    auto manager = make();
    EXPECT_FALSE(manager->microphone());
    EXPECT_FALSE(manager->accessibility());
    EXPECT_FALSE(manager->inputMonitoring());
    EXPECT_FALSE(manager->allGranted());
    expectNextTickAfter(1s);
    expectNextTickAfter(1s);
    // The re-arm in each tick must replace the timer, not add one.
    EXPECT_EQ(scheduler.pendingCount(), 1u);
}

TEST_F(PermissionManagerTest, RevokingShowsAtTheNextTickThenPollsEverySecondUntilGrantedAgain) {
    grantAll();
    auto manager = make();
    QSignalSpy allGrantedChanges(manager.get(), &PermissionManager::allGrantedChanged);
    scheduler.advance(4s);
    accessibility.setTrusted(false);
    // With the 4 s above this makes 9999 ms, one short of the 10 s tick, so the withdrawn
    // permission is still reported as held.
    scheduler.advance(6s - 1ms);
    EXPECT_TRUE(manager->accessibility());
    scheduler.advance(1ms);
    EXPECT_FALSE(manager->accessibility());
    EXPECT_FALSE(manager->allGranted());
    EXPECT_EQ(allGrantedChanges.count(), 1);
    // The tick that found the loss also switched the interval, so the next one is due 1 s later
    // and not 10 s.
    expectNextTickAfter(1s);
    expectNextTickAfter(1s);

    accessibility.setTrusted(true);
    // The grant is noticed by a tick of the short interval, which then changes back to the long
    // one.
    expectNextTickAfter(1s);
    EXPECT_TRUE(manager->allGranted());
    EXPECT_EQ(allGrantedChanges.count(), 2);
    expectNextTickAfter(10s);
    // Two changes of interval have left no old timer behind.
    EXPECT_EQ(scheduler.pendingCount(), 1u);
}

TEST_F(PermissionManagerTest, ARefreshThatFindsNothingNewAnnouncesNothingAndKeepsTheTimer) {
    grantAll();
    auto manager = make();
    QSignalSpy microphoneChanges(manager.get(), &PermissionManager::microphoneChanged);
    QSignalSpy accessibilityChanges(manager.get(), &PermissionManager::accessibilityChanged);
    QSignalSpy inputMonitoringChanges(manager.get(), &PermissionManager::inputMonitoringChanged);
    QSignalSpy allGrantedChanges(manager.get(), &PermissionManager::allGrantedChanged);
    // Stops in the middle of the 10 s interval, so that a restarted timer can be told from one
    // left alone.
    scheduler.advance(6s);
    manager->refresh();
    // One sum for all four signals: counts cannot be negative, so zero means that none was
    // emitted.
    EXPECT_EQ(microphoneChanges.count() + accessibilityChanges.count() + inputMonitoringChanges.count() +
                  allGrantedChanges.count(),
              0);
    // 6 s have passed and 4 s remain. Had the refresh restarted the timer, the tick would come
    // only after another 10 s.
    expectNextTickAfter(4s);
}

TEST_F(PermissionManagerTest, AChangeThatLeavesSomethingMissingAnnouncesItsFlagOnlyAndKeepsTheTimer) {
    auto manager = make();
    QSignalSpy accessibilityChanges(manager.get(), &PermissionManager::accessibilityChanged);
    QSignalSpy otherChanges(manager.get(), &PermissionManager::microphoneChanged);
    QSignalSpy allGrantedChanges(manager.get(), &PermissionManager::allGrantedChanged);
    // Moves off the tick boundary, for the check of the remaining time at the end.
    scheduler.advance(400ms);
    // The other two permissions stay missing, so allGranted is false before and after and must not
    // be announced.
    accessibility.setTrusted(true);
    manager->refresh();
    EXPECT_TRUE(manager->accessibility());
    EXPECT_EQ(accessibilityChanges.count(), 1);
    EXPECT_EQ(otherChanges.count(), 0);
    EXPECT_EQ(allGrantedChanges.count(), 0);
    // 400 ms and 600 ms make up the original 1 s interval.
    expectNextTickAfter(600ms);
}

// One row of the parameterised test: how to change a permission in the fakes, which getter reports
// it and which signal announces it.
struct OnePermission {
    const char* name;
    // Takes the base fixture because the derived one is declared only below.
    void (*set)(PermissionManagerTest&, bool granted);
    bool (PermissionManager::*flag)() const;
    void (PermissionManager::*changed)();
};

// The setters are static so that their addresses fit the plain function pointer in OnePermission.
// They cast to this class because protected members of the base can be reached from here only
// through the derived type. The cast holds as long as the rows are used with this fixture alone.
class EachPermissionTest : public PermissionManagerTest, public ::testing::WithParamInterface<OnePermission> {
public:
    static void setMicrophone(PermissionManagerTest& test, bool granted) {
        // The refused case uses restricted, one of the statuses that do not count as granted.
        static_cast<EachPermissionTest&>(test).microphone.setStatus(granted ? MicrophoneAuthorization::authorized
                                                                             : MicrophoneAuthorization::restricted);
    }
    static void setAccessibility(PermissionManagerTest& test, bool granted) {
        static_cast<EachPermissionTest&>(test).accessibility.setTrusted(granted);
    }
    static void setInputMonitoring(PermissionManagerTest& test, bool granted) {
        static_cast<EachPermissionTest&>(test).inputMonitoring.setPermitted(granted);
    }
};

TEST_P(EachPermissionTest, LosingItAnnouncesItsFlagAndAllGrantedOnceEveryFlagHoldsItsValue) {
    const auto& permission = GetParam();
    grantAll();
    auto manager = make();
    QSignalSpy changes(manager.get(), permission.changed);
    QSignalSpy allGrantedChanges(manager.get(), &PermissionManager::allGrantedChanged);
    // Starts as true, so the check below also fails if the signal does not arrive.
    bool allGrantedWhenAnnounced = true;
    // Reads allGranted from inside the flag's own signal, which is emitted before
    // allGrantedChanged. It must already be false there, so the flags have to be stored before
    // anything is announced.
    QObject::connect(manager.get(), permission.changed, [&] { allGrantedWhenAnnounced = manager->allGranted(); });

    permission.set(*this, false);
    manager->refresh();
    // The getter comes as a pointer to member, hence the call through the object.
    EXPECT_FALSE((manager.get()->*permission.flag)());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(allGrantedChanges.count(), 1);
    EXPECT_FALSE(allGrantedWhenAnnounced);
    // Losing a single permission is enough for the short interval.
    expectNextTickAfter(1s);
}

// The last argument builds each test's name suffix from the row. GoogleTest requires these names
// to be unique and to consist of letters, digits and underscores, so a new row needs a name of
// that form.
INSTANTIATE_TEST_SUITE_P(
    Permissions, EachPermissionTest,
    ::testing::Values(OnePermission{"Microphone", &EachPermissionTest::setMicrophone, &PermissionManager::microphone,
                                    &PermissionManager::microphoneChanged},
                      OnePermission{"Accessibility", &EachPermissionTest::setAccessibility,
                                    &PermissionManager::accessibility, &PermissionManager::accessibilityChanged},
                      OnePermission{"InputMonitoring", &EachPermissionTest::setInputMonitoring,
                                    &PermissionManager::inputMonitoring, &PermissionManager::inputMonitoringChanged}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PermissionManagerTest, OnlyTheAuthorizedMicrophoneCountsAsGranted) {
    for (auto [status, granted] : {std::pair{MicrophoneAuthorization::authorized, true},
                                   std::pair{MicrophoneAuthorization::denied, false},
                                   std::pair{MicrophoneAuthorization::restricted, false},
                                   std::pair{MicrophoneAuthorization::notDetermined, false}}) {
        microphone.setStatus(status);
        // Builds a new manager for each status and reads the flag set during construction; the
        // manager is gone at the end of the statement.
        EXPECT_EQ(make()->microphone(), granted) << static_cast<int>(status);
    }
}

TEST_F(PermissionManagerTest, AskingForTheMicrophoneOnceDecidedOpensItsPaneWithoutAPrompt) {
    auto manager = make();
    // No refresh runs between the rounds, so the manager's own flag stays out of date. The right
    // pane opens only because the request reads the status anew.
    for (auto status :
         {MicrophoneAuthorization::denied, MicrophoneAuthorization::restricted, MicrophoneAuthorization::authorized}) {
        // Cleared each round so that the comparison expects exactly one pane.
        settings.opened.clear();
        microphone.setStatus(status);
        manager->requestMicrophone();
        EXPECT_EQ(settings.opened, std::vector<std::string>{panePrefix + "Microphone"}) << static_cast<int>(status);
    }
    // Holds for the three rounds together.
    EXPECT_EQ(microphone.requestCount(), 0u);
}

TEST_F(PermissionManagerTest, TheMicrophoneAnswerFromAnotherThreadRefreshesOnTheMainQueue) {
    auto manager = make();
    QSignalSpy microphoneChanges(manager.get(), &PermissionManager::microphoneChanged);
    // The fake has not been given a status, and the request is expected to ask the user rather
    // than open a pane.
    manager->requestMicrophone();
    EXPECT_EQ(microphone.requestCount(), 1u);
    EXPECT_TRUE(settings.opened.empty());

    // Joining makes sure that the answer was delivered in full before the checks. The flag must
    // still be false then, with one task waiting in the queue.
    std::thread([&] { microphone.answer(true); }).join();
    EXPECT_FALSE(manager->microphone()) << "refreshed off the main queue";
    EXPECT_EQ(queue.pendingCount(), 1u);
    queue.drain();
    EXPECT_TRUE(manager->microphone());
    EXPECT_EQ(microphoneChanges.count(), 1);

    // A refusal refreshes too, and finds nothing new.
    microphone.setStatus(MicrophoneAuthorization::notDetermined);
    // The flag is true from the first half; this sets it back so that the refusal has nothing to
    // change.
    manager->refresh();
    manager->requestMicrophone();
    // Taken after the request, which reads the status itself, so the one further read below
    // belongs to the refresh.
    const auto reads = microphone.statusReads();
    std::thread([&] { microphone.answer(false); }).join();
    EXPECT_EQ(queue.drain(), 1u);
    EXPECT_EQ(microphone.statusReads(), reads + 1);
    EXPECT_FALSE(manager->microphone());
}

TEST_F(PermissionManagerTest, AskingForAccessibilityPromptsThenOpensItsPaneInEveryCase) {
    auto manager = make();
    std::vector<std::size_t> panesOpenAtPrompt;
    // Notes how many panes were open at each prompt. Prompting first gives 0 and then 1; opening
    // the pane first would give 1 and then 2.
    accessibility.onPrompt = [&] { panesOpenAtPrompt.push_back(settings.opened.size()); };
    manager->requestAccessibility();
    // The second request is made with trust already given, and it must prompt and open the pane
    // all the same.
    accessibility.setTrusted(true);
    manager->requestAccessibility();
    EXPECT_EQ(panesOpenAtPrompt, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(settings.opened, (std::vector<std::string>(2, panePrefix + "Accessibility")));
    EXPECT_FALSE(manager->accessibility()) << "the answer waits for the next refresh";
}

TEST_F(PermissionManagerTest, APaneOpensOnlyWhenItsNameMakesAValidAddress) {
    auto manager = make();
    // The valid rows include a complete escape, a second "?" and one fragment; the empty name
    // passes because there is no character to reject. The others fail through a space, a control
    // character, a byte outside ASCII, an escape that is cut short or not hexadecimal, a second
    // "#", or a character not permitted in a query.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"ListenEvent", true}, {"Microphone", true},  {"Accessibility", true}, {"Screen%20Capture", true},
        {"a/b?c#d", true},     {"", true},            {"Listen Event", false}, {"Mikrofon\xc3\xa9", false},
        {"50%", false},        {"50%2", false},       {"50%zz", false},        {"a#b#c", false},
        {"a[0]", false},       {"tab\there", false},  {"quote\"", false},      {"line\nbreak", false},
    };
    for (const auto& [name, opens] : cases) {
        settings.opened.clear();
        manager->openPrivacyPane(name);
        if (opens) {
            // The name is appended unchanged: an escape such as "%20" is passed on as it stands.
            EXPECT_EQ(settings.opened, std::vector<std::string>{panePrefix + name}) << name;
        } else {
            EXPECT_TRUE(settings.opened.empty()) << name;
        }
    }
}

TEST_F(PermissionManagerTest, APaneThatCannotBeShownIsKeptUntilOneOpens) {
    auto manager = make();
    int changes = 0;
    QObject::connect(manager.get(), &PermissionManager::unopenedPaneChanged, [&] { ++changes; });
    // From here the fake reports that no pane could be opened.
    settings.result = false;
    manager->requestInputMonitoring();
    EXPECT_EQ(manager->unopenedPane(), "ListenEvent");
    // The same failure again, which must not count as a change.
    manager->requestInputMonitoring();
    manager->requestAccessibility();
    EXPECT_EQ(manager->unopenedPane(), "Accessibility");
    settings.result = true;
    manager->requestAccessibility();
    EXPECT_EQ(manager->unopenedPane(), "");
    // The three changes are empty to "ListenEvent", "ListenEvent" to "Accessibility", and back to
    // empty once a pane opened.
    EXPECT_EQ(changes, 3);
}

TEST_F(PermissionManagerTest, BecomingActiveRefreshesAtOnce) {
    auto manager = make();
    // 300 ms into the 1 s interval, so no tick can be the cause of the refresh below.
    scheduler.advance(300ms);
    grantAll();
    activation.activate();
    EXPECT_TRUE(manager->allGranted());
    // The long interval counts from the activation; the 700 ms left of the short one are dropped.
    expectNextTickAfter(10s);
}

TEST_F(PermissionManagerTest, NothingReachesAManagerThatIsGone) {
    auto manager = make();
    // Leaves a request open, so that its answer arrives after the manager is destroyed.
    manager->requestMicrophone();
    manager.reset();
    // Counted after the destruction, so an increase could only come from a callback that outlived
    // the manager.
    const auto microphoneReads = microphone.statusReads();
    const auto inputReads = inputMonitoring.reads();

    std::thread([&] { microphone.answer(true); }).join();
    // Runs the task posted by the late answer, which finds the life token gone and returns.
    queue.drain();
    // Long enough for thirty ticks of the short interval, had the timer survived.
    scheduler.advance(30s);
    activation.activate();
    EXPECT_EQ(microphone.statusReads(), microphoneReads);
    EXPECT_EQ(inputMonitoring.reads(), inputReads);
    // The timer and the observer must be released by the destruction itself, not merely do nothing
    // when called.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(activation.observerCount(), 0u);
}

}  // namespace
}  // namespace velmar
