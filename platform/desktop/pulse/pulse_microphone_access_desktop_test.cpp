#include "platform/desktop/pulse/pulse_microphone_access.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/desktop/pulse/testing/pulse_test_session.h"

namespace platform {
namespace {

class PulseMicrophoneAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = pulsetest::missingSession()) {
            FAIL() << *missing;
        }
    }

    std::optional<bool> request() {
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

TEST_F(PulseMicrophoneAccessTest, DeniedWhenOnlySinkMonitorsAreLeft) {
    // The session's only recording source goes, and comes back as it was.
    std::string index;
    std::string arguments;
    std::istringstream modules(pulsetest::run("pactl list short modules"));
    for (std::string line; std::getline(modules, line);) {
        std::istringstream fields(line);
        std::string module;
        std::getline(fields, index, '\t');
        std::getline(fields, module, '\t');
        if (module == "module-pipe-source") {
            std::getline(fields, arguments, '\t');
            break;
        }
        index.clear();
    }
    ASSERT_FALSE(index.empty()) << "the pipe source's module is not loaded";
    pulsetest::run("pactl unload-module " + index);

    EXPECT_EQ(access.status(), MicrophoneAuthorization::denied);
    EXPECT_EQ(request(), false);

    pulsetest::run("pactl load-module module-pipe-source " + arguments);
    pulsetest::run("pactl set-default-source " + pulsetest::sessionVariable("VELMAR_PIPE_SOURCE_NAME"));
    EXPECT_EQ(access.status(), MicrophoneAuthorization::authorized);
}

}  // namespace
}  // namespace platform
