// The real xdg-open of the desktop session, with a recording script as the user's browser.
#include "app/support/browser.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

// Sets variables for the life of the object; the started programs inherit them.
class ScopedEnvironment {
public:
    // Notes every old value before changing it, with nullopt for a variable that was not set, so
    // that the destructor can tell restoring from removing.
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* previous = std::getenv(name.c_str());
            // Copied into a string before set() runs, because changing the environment may
            // invalidate the pointer from getenv.
            previous_[name] = previous ? std::optional<std::string>(previous) : std::nullopt;
            set(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : previous_) set(name, value);
    }

private:
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::map<std::string, std::optional<std::string>> previous_;
};

TEST(BrowserDesktopTest, TheAddressReachesTheBrowserAsOneArgumentAndNothingElseRuns) {
    ASSERT_TRUE(std::getenv("DISPLAY")) << "needs with-desktop-session";
    testsupport::TempDir temp;
    const fs::path browser = temp.path() / "record-browser";
    // The count of arguments, then each one ended by a NUL; renamed into place once complete.
    testsupport::writeFile(browser,
                           "#!/bin/sh\n"
                           "dir=$(dirname \"$0\")\n"
                           "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$dir/part\"\n"
                           "mv \"$dir/part\" \"$dir/arguments\"\n");
    // The script is started as a program, so it needs the execute permission.
    fs::permissions(browser, fs::perms::owner_all);
    for (const char* folder : {"data", "config", "system-data", "system-config"}) {
        fs::create_directories(temp.path() / folder);
    }
    const auto folder = [&temp](const char* name) { return (temp.path() / name).string(); };
    // BROWSER names the recording script. The generic desktop name and the removed session
    // variables keep xdg-open from handing the address to a particular desktop's opener, and the
    // empty folders hide the default browser configured on the machine.
    const ScopedEnvironment environment({
        {"BROWSER", browser.string()},
        {"XDG_CURRENT_DESKTOP", "X-Generic"},
        {"DESKTOP_SESSION", std::nullopt},
        {"KDE_FULL_SESSION", std::nullopt},
        {"GNOME_DESKTOP_SESSION_ID", std::nullopt},
        {"XDG_DATA_HOME", folder("data")},
        {"XDG_CONFIG_HOME", folder("config")},
        {"XDG_DATA_DIRS", folder("system-data")},
        {"XDG_CONFIG_DIRS", folder("system-config")},
    });

    const std::string marker = (temp.path() / "ran").string();
    // Each suffix belongs to one piece of shell syntax: -1 to `;`, -2 to `$( )`, -3 to backticks
    // and -4 to `|`. A shell that evaluated the address would leave the matching file behind. The
    // space in "auth v1" would show up as a second argument if the address were split.
    const std::string url = "https://127.0.0.1:9/auth v1/authorize?provider=google&x=1;touch " + marker +
                            "-1&y=$(touch " + marker + "-2)&z=`touch " + marker + "-3`|touch " + marker + "-4";
    ASSERT_TRUE(openInBrowser(url));

    const fs::path recorded = temp.path() / "arguments";
    // openInBrowser() returns as soon as xdg-open has started, so the script's output is polled
    // for up to 20 seconds.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(recorded) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(recorded)) << "the browser was not started";
    // One argument, then the address byte for byte with its closing NUL. The NUL is added as a
    // std::string of length 1, since a plain "\0" literal would append nothing.
    EXPECT_EQ(testsupport::readFile(recorded), "1\n" + url + std::string(1, '\0'));
    for (const char* suffix : {"-1", "-2", "-3", "-4"}) {
        EXPECT_FALSE(fs::exists(marker + suffix)) << marker + suffix;
    }
}

}  // namespace
}  // namespace velmar
