#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/support/testing/real_applications.h"
#include "platform/desktop/accessibility.h"

namespace velmar::testing {

// A browser showing a local page with one empty text area that has the focus (a file of the
// test's home folder: no network), in a fresh profile without first-run pages, with its
// accessibility tree on. The field is read back over AT-SPI.
class BrowserApplication : public RealApplication {
public:
    bool start(platform::AccessibilityApi& accessibility, std::string& problem) override;
    std::int32_t pid() const override { return pid_; }
    std::optional<std::string> fieldText(platform::AccessibilityApi& accessibility) override;
    void stop() override;

    // The text area as captured at the start.
    const platform::AXElement& field() const { return field_; }
    // The role of the application's focused element now ("AXMenu" for a menu that took it).
    std::optional<std::string> focusedRole(platform::AccessibilityApi& accessibility);
    // The browser's processes now: its own, its process group's and all their descendants.
    std::vector<std::int32_t> processTree() const;
    // How many of the processes still run.
    static int runningOf(const std::vector<std::int32_t>& pids);

protected:
    struct Launch {
        std::string program;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> environment;
    };
    // How to start the browser with its profile under `home` on the page at `url`.
    virtual Launch launch(const std::filesystem::path& home, const std::string& url) = 0;

private:
    ProgramProcess process_;
    std::int32_t pid_ = 0;
    platform::AXElement field_;
};

// Firefox ESR. It turns accessibility on by itself when the session's AT-SPI bus is enabled.
class FirefoxApplication final : public BrowserApplication {
public:
    std::string name() const override { return "Firefox ESR"; }

protected:
    Launch launch(const std::filesystem::path& home, const std::string& url) override;
};

// Chromium, its renderer's accessibility forced on.
class ChromiumApplication final : public BrowserApplication {
public:
    std::string name() const override { return "Chromium"; }

protected:
    Launch launch(const std::filesystem::path& home, const std::string& url) override;
};

}  // namespace velmar::testing
