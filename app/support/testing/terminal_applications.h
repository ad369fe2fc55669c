#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QProcess>

#include "app/support/testing/real_applications.h"

namespace velmar::testing {

// A terminal with a recorder inside: a program that puts the terminal into raw mode without
// echo, asks for bracketed paste (as shells, editors and coding agents do) and writes every byte
// the terminal sends it into a file. A paste of "text" is recorded as "\e[200~text\e[201~", so a
// test can tell one whole paste from typed keys. Started in a temporary home of its own, killed
// with everything it started.
class TerminalApplication : public RealApplication {
public:
    static constexpr std::string_view pasteStart = "\x1b[200~";
    static constexpr std::string_view pasteEnd = "\x1b[201~";

    std::int32_t pid() const override { return static_cast<std::int32_t>(process_.pid()); }
    // What the program inside was given: the recorded bytes without the paste markers.
    std::optional<std::string> fieldText(platform::AccessibilityApi& accessibility) override;
    // Every byte recorded, the paste markers included.
    std::optional<std::string> received() const;
    void stop() override;

protected:
    // Puts the recorder into the terminal's home (before each start) and gives its command line.
    std::vector<std::string> prepareRecorder();
    // Waits until the recorder reads raw input, then gives the terminal's window the keyboard
    // focus (nobody else does without a window manager) and waits until it has it.
    bool awaitRecorderFocused(std::string& problem);

    ProgramProcess process_;

private:
    std::filesystem::path recorderFile() const { return process_.home() / "recorder.py"; }
    std::filesystem::path recordFile() const { return process_.home() / "received"; }
    std::filesystem::path readyFile() const { return process_.home() / "ready"; }
};

// GNOME Terminal (VTE). Its server, gnome-terminal-server, owns the windows and the terminals;
// it is started here under an application id of its own on the session bus, and the client asks
// it for the window. pid() is the server's.
class GnomeTerminal final : public TerminalApplication {
public:
    ~GnomeTerminal() override { stop(); }
    std::string name() const override { return "gnome-terminal"; }
    // Also waits until the accessibility bus shows the terminal focused.
    bool start(platform::AccessibilityApi& accessibility, std::string& problem) override;
    void stop() override;

private:
    std::unique_ptr<QProcess> client_;
};

// xterm, which is not on the accessibility bus at all.
class Xterm final : public TerminalApplication {
public:
    ~Xterm() override { stop(); }
    std::string name() const override { return "xterm"; }
    bool start(platform::AccessibilityApi& accessibility, std::string& problem) override;
};

}  // namespace velmar::testing
