#include "platform/desktop/system_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/log/capture_log_sink.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

const std::string prefix(privacyPaneURLPrefix);

// A stand-in for the settings program that writes its arguments, one a line, beside itself.
class SystemSettingsDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(bin);
        const auto script = bin / "gnome-control-center";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
                                 "mv \"$0.tmp\" \"$0.args\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }

    // The arguments the stand-in got, once it has written them (a few seconds at most).
    std::string arguments() {
        const auto file = bin / "gnome-control-center.args";
        for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
            if (std::filesystem::exists(file)) {
                std::stringstream text;
                text << std::ifstream(file).rdbuf();
                std::filesystem::remove(file);
                return text.str();
            }
            std::this_thread::sleep_for(10ms);
        }
        return "<not started>";
    }

    testsupport::TempDir folder;
    std::filesystem::path bin = folder.path() / "bin";
    std::string searchPath = (folder.path() / "empty").string() + ":" + bin.string() + ":/usr/bin:/bin";
};

TEST_F(SystemSettingsDesktopTest, ThePanesOpenInTheSettingsProgramFoundOnThePath) {
    DesktopSystemSettings settings(searchPath);
    EXPECT_TRUE(settings.open(prefix + "Microphone"));
    EXPECT_EQ(arguments(), "sound\n");
    EXPECT_TRUE(settings.open(prefix + "Accessibility"));
    EXPECT_EQ(arguments(), "universal-access\n");
    EXPECT_TRUE(settings.open(std::string(loginItemsSettingsURL)));
    EXPECT_EQ(arguments(), "applications\n");
}

TEST_F(SystemSettingsDesktopTest, WithoutASearchPathOfItsOwnTheEnvironmentsIsUsed) {
    const std::string saved = std::getenv("PATH");
    ::setenv("PATH", searchPath.c_str(), 1);
    DesktopSystemSettings settings;
    const bool opened = settings.open(prefix + "Microphone");
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_TRUE(opened);
    EXPECT_EQ(arguments(), "sound\n");
}

TEST_F(SystemSettingsDesktopTest, WhatLinuxHasNoPaneForIsReportedUnavailable) {
    DesktopSystemSettings settings(searchPath);
    const std::string urls[] = {prefix + "ListenEvent", prefix + "Camera", prefix, "https://example.com/",
                                "x-apple.systempreferences:Microphone",
                                std::string(loginItemsSettingsURL) + "x"};
    for (const auto& url : urls) {
        ScopedLogCapture log;
        EXPECT_FALSE(settings.open(url)) << url;
        ASSERT_EQ(log.messages().size(), 1u) << url;
    }
}

TEST_F(SystemSettingsDesktopTest, AMissingSettingsProgramIsReportedUnavailable) {
    std::filesystem::permissions(bin / "gnome-control-center", std::filesystem::perms::owner_read);
    const std::string paths[] = {(folder.path() / "empty").string(), bin.string(), ""};
    for (const auto& path : paths) {
        DesktopSystemSettings settings(path);
        ScopedLogCapture log;
        EXPECT_FALSE(settings.open(prefix + "Accessibility")) << path;
        ASSERT_EQ(log.messages().size(), 1u) << path;
        EXPECT_NE(log.messages()[0].find("gnome-control-center is not installed"), std::string::npos)
            << log.messages()[0];
    }
}

}  // namespace
}  // namespace platform
