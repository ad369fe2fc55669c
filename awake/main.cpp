// VelmarAwakeHelper: switches system sleep off and on for the application, and always brings it
// back by itself. Started by systemd with its listening socket; reads no options.
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include "awake/awake_helper.h"
#include "awake/helper_daemon.h"
#include "awake/helper_state.h"
#include "platform/concurrency/thread_scheduler.h"
#include "platform/desktop/logind/logind_sleep_inhibitor.h"

namespace {

using velmar::awake::AwakeHelper;

std::filesystem::path executablePath(const char* argv0) {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) path = argv0 ? argv0 : "";
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    return error ? path : resolved;
}

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string bundleIdentifier(const std::filesystem::path& bundle) {
    std::ifstream file(AwakeHelper::bundleIdentifierPath(bundle));
    std::string text;
    if (file) std::getline(file, text, '\0');
    return trimmed(std::move(text));
}

}  // namespace

int main(int, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const auto bundle = executablePath(argv[0]).parent_path().parent_path().parent_path();
    if (bundleIdentifier(bundle).empty()) {
        std::cerr << "VelmarAwakeHelper: app bundle not found at " << bundle.string() << "\n";
        return 1;
    }
    const auto listening = velmar::awake::passedListeningSocket();
    if (!listening) {
        std::cerr << "VelmarAwakeHelper: no listening socket passed by systemd (LISTEN_FDS)\n";
        return 1;
    }

    platform::LogindSleepInhibitor inhibitor;
    velmar::awake::SleepSwitch sleepSwitch(inhibitor);
    // Sleep comes back at start-up; a lock dies with its process, so this is a safeguard only.
    sleepSwitch.set(false);
    platform::ThreadScheduler scheduler;
    const auto state = velmar::awake::State::make(sleepSwitch, scheduler);
    velmar::awake::runDaemon(*listening, *state, AwakeHelper::applicationPath(bundle),
                             [] { return platform::logindConsoleUser(); });
}
