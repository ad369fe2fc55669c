/*
 * Checks the microphone permission against a real sound server: granted with a source present,
 * still granted when the source is unplugged, and denied when the server cannot be reached. Status
 * and request are checked together where a server answers, since they must agree.
 */
#include "platform/desktop/pulse/pulse_microphone_access.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/desktop/pulse/testing/pulse_test_session.h"

namespace platform {
namespace {

class PulseMicrophoneAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a missing session is
        // reported once with its reason.
        if (auto missing = pulsetest::missingSession()) {
            FAIL() << *missing;
        }
    }

    std::optional<bool> request() {
        // Stays empty if the completion is not called before requestAccess returns, so comparing
        // with true also checks that the answer is immediate.
        std::optional<bool> granted;
        access.requestAccess([&granted](bool answer) { granted = answer; });
        return granted;
    }

    PulseMicrophoneAccess access{std::make_shared<PulseConnection>("velmar-test")};
};

TEST_F(PulseMicrophoneAccessTest, AuthorizedWhileASourceRecords) {
    EXPECT_EQ(access.status(), MicrophoneAuthorization::authorized);
    EXPECT_EQ(request(), true);
}

TEST_F(PulseMicrophoneAccessTest, StaysAuthorizedWhenOnlySinkMonitorsAreLeft) {
    // A missing input is nothing the user could allow: the capture tells of it instead.
    pulsetest::UnpluggedPipeSource unplugged;
    EXPECT_EQ(access.status(), MicrophoneAuthorization::authorized);
    EXPECT_EQ(request(), true);
    // With the source back, the same access object is asked again, over the connection it already
    // has.
    unplugged.restore();
    EXPECT_EQ(access.status(), MicrophoneAuthorization::authorized);
}

TEST_F(PulseMicrophoneAccessTest, DeniedWhileNoServerAnswers) {
    // A server address nothing listens on.
    const std::string saved = pulsetest::sessionVariable("PULSE_SERVER");
    ::setenv("PULSE_SERVER", "unix:/nonexistent/velmar-no-pulse", 1);
    // Needs its own connection, made while the changed variable is in force. The server is first
    // contacted inside status, so the variable must stay changed until that call has returned.
    PulseMicrophoneAccess unreachable{std::make_shared<PulseConnection>("velmar-test-unreachable")};
    const MicrophoneAuthorization status = unreachable.status();
    ::setenv("PULSE_SERVER", saved.c_str(), 1);
    // Checked after the variable is restored, so the outcome cannot affect the environment of
    // later tests.
    EXPECT_EQ(status, MicrophoneAuthorization::denied);
}

}  // namespace
}  // namespace platform
