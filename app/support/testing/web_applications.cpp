/*
 * Starts a real browser on a local page, waits until its empty text area has the focus both in X11
 * and on the accessibility bus, and later ends its processes. start() writes the page, takes the
 * command line from the subclass's launch(), then polls and leaves the text area's element in
 * field_ for fieldText() to read. stop() lists the process tree from /proc before it ends the
 * browser, then waits for exactly those processes to go. pid_ links the steps: it is the process
 * asked for on the bus, the group looked for in /proc, and 0 while nothing has been started.
 */
#include "app/support/testing/web_applications.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <fstream>
#include <sstream>

#include <X11/Xlib.h>

#include "platform/desktop/x11/x11_window_properties.h"

namespace velmar::testing {

using namespace std::chrono_literals;
using platform::AccessibilityApi;
using platform::AXElement;

namespace {

constexpr auto kStartLimit = 60s;
constexpr auto kFocusSettle = 300ms;

// One empty text area with the focus, and nothing that loads from elsewhere.
constexpr const char* kPage = R"(<!doctype html>
<html lang="cs"><head><meta charset="utf-8"><title>Velmar</title></head>
<body style="margin:0"><textarea id="pole" autofocus style="width:90vw;height:60vh"></textarea></body></html>
)";

// No first-run or what's-new pages, no default-browser question, no session to restore, and
// nothing fetched in the background.
constexpr const char* kFirefoxPreferences = R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("startup.homepage_welcome_url", "");
user_pref("startup.homepage_welcome_url.additional", "");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.newtabpage.enabled", false);
user_pref("browser.newtab.preload", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("browser.tabs.warnOnClose", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.normandy.enabled", false);
user_pref("app.update.auto", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("extensions.getAddons.cache.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
)";

struct ProcessState {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    bool running = false;  // not a zombie: more than its parent's wait is left
};

// One pass over /proc. A process may end between the listing and the read of its stat file; it is
// then skipped, so the result is a picture taken over a short time and not at one instant.
std::vector<ProcessState> processes() {
    std::vector<ProcessState> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (command) state ppid pgrp ...: the command may hold spaces and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        // Searching for the last parenthesis keeps the command's own out of the parse: "812 (a (b)
        // c) S 800 812 ..." leaves " S 800 812 ...", read as state S, parent 800, group 812.
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long parent = 0, group = 0;
        if (!(rest >> state >> parent >> group)) continue;
        found.push_back({static_cast<pid_t>(std::stol(name)), static_cast<pid_t>(parent), static_cast<pid_t>(group),
                         state != 'Z' && state != 'X'});
    }
    return found;
}

}  // namespace

bool BrowserApplication::start(AccessibilityApi& accessibility, std::string& problem) {
    const std::filesystem::path page = process_.home() / "pole.html";
    // The temporary stream closes at the end of the statement, so the page is completely written
    // before the browser is told to open it.
    std::ofstream(page) << kPage;
    const Launch what = launch(process_.home(), "file://" + page.string());
    if (!process_.start(what.program, what.arguments, what.environment, problem)) return false;
    pid_ = static_cast<std::int32_t>(process_.pid());

    std::string waitingFor = "a window";
    // A browser still settling after the page loaded may drop its focus for a moment: the field
    // counts once it has kept the focus for a while.
    std::optional<std::chrono::steady_clock::time_point> focusedSince;
    // Polls a chain of conditions in which each step needs the one before. waitingFor names the
    // step reached last, which is what the failure message reports at the time limit.
    const bool ready = spinUntilTrue(
        [&] {
            // Any step that fails also restarts the settling time, so the focus has to be held
            // without a break seen by the polls.
            const auto settling = [&] {
                focusedSince.reset();
                return false;
            };
            waitingFor = "a window with the keyboard focus";
            // The window is asked for the focus again on every poll that finds it elsewhere, since
            // it may not exist yet or may lose the focus again.
            if (focusedWindowPid() != pid_) {
                focusWindowOf(pid_);
                return settling();
            }
            waitingFor = "its empty text area focused on the accessibility bus";
            const AXElement application = accessibility.createApplication(pid_);
            const auto focused = axAttribute<AXElement>(accessibility, application, "AXFocusedUIElement");
            if (!focused || axAttribute<std::string>(accessibility, *focused, "AXRole") != "AXTextArea") return settling();
            // A missing attribute differs from 0 as well, so a field that cannot be read yet
            // counts as not ready.
            if (axAttribute<std::int64_t>(accessibility, *focused, "AXNumberOfCharacters") != 0) return settling();
            field_ = *focused;
            const auto now = std::chrono::steady_clock::now();
            // The first good poll only starts the clock and yields a difference of zero. With good
            // polls at 0, 120 and 310 ms the third one succeeds, being past the 300 ms.
            if (!focusedSince) focusedSince = now;
            return now - *focusedSince >= kFocusSettle;
        },
        kStartLimit);
    if (!ready) {
        problem = name() + " never showed " + waitingFor;
        // A failed start cleans up after itself: the browser is already running here and must not
        // stay behind for the next test.
        stop();
        return false;
    }
    return true;
}

std::optional<std::string> BrowserApplication::fieldText(AccessibilityApi& accessibility) {
    return axAttribute<std::string>(accessibility, field_, "AXValue");
}

std::optional<std::string> BrowserApplication::focusedRole(AccessibilityApi& accessibility) {
    // Asks for the application's focus anew instead of using field_, so it shows when something
    // else, such as a menu, has taken the focus from the text area.
    const auto focused = axAttribute<AXElement>(accessibility, accessibility.createApplication(pid_), "AXFocusedUIElement");
    return focused ? axAttribute<std::string>(accessibility, *focused, "AXRole") : std::nullopt;
}

std::vector<std::int32_t> BrowserApplication::processTree() const {
    std::vector<std::int32_t> tree;
    // Group 0 belongs to the kernel's threads, so a pid_ of 0 must not reach the comparison below.
    if (pid_ <= 0) return tree;
    const auto all = processes();
    // Its process group, and every descendant wherever it moved (a helper may start its own group).
    for (const auto& process : all) {
        if (process.running && process.group == pid_) tree.push_back(process.pid);
    }
    // The list grows while it is walked, hence the index and not an iterator. With 500 and 501 in
    // the group and 502 in its own group as a child of 501, 502 is added when the walk reaches
    // 501, and its own children are looked for after that. The search for duplicates keeps the
    // walk finite.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        for (const auto& process : all) {
            if (process.running && process.parent == tree[i] && std::ranges::find(tree, process.pid) == tree.end()) {
                tree.push_back(process.pid);
            }
        }
    }
    return tree;
}

// Zombies do not count as running, so a process that was killed but not yet waited for by its
// parent does not hold up stop().
int BrowserApplication::runningOf(const std::vector<std::int32_t>& pids) {
    int running = 0;
    for (const auto& process : processes()) {
        if (process.running && std::ranges::find(pids, process.pid) != pids.end()) ++running;
    }
    return running;
}

void BrowserApplication::stop() {
    field_.reset();
    // Has to come before process_.stop(): once a parent has ended, its children get another parent
    // and can no longer be found through the parent links. With nothing started the list is empty,
    // and the wait below succeeds at once.
    const std::vector<std::int32_t> tree = processTree();
    process_.stop();
    // Helpers that outlived the group's signals, or live in a group of their own, go as well.
    if (!spinUntilTrue([&] { return runningOf(tree) == 0; }, 3s)) {
        for (const std::int32_t pid : tree) ::kill(pid, SIGKILL);
        spinUntilTrue([&] { return runningOf(tree) == 0; }, 3s);
    }
    // From here on processTree() returns an empty list, until the next successful start.
    pid_ = 0;
}

BrowserApplication::Launch FirefoxApplication::launch(const std::filesystem::path& home, const std::string& url) {
    const std::filesystem::path profile = home / "firefox";
    // An output stream does not create folders, so the profile must exist before user.js is
    // written, and the file before Firefox starts, because it reads its preferences from there at
    // startup.
    std::filesystem::create_directories(profile);
    std::ofstream(profile / "user.js") << kFirefoxPreferences;
    // --no-remote keeps Firefox from handing the page to an instance that already runs, whose
    // process would not be the one started here.
    return {"firefox-esr", {"--no-remote", "--profile", profile.string(), url}, {}};
}

BrowserApplication::Launch ChromiumApplication::launch(const std::filesystem::path& home, const std::string& url) {
    // A data folder of its own separates this instance from any other Chromium on the machine. The
    // basic password store avoids the desktop's keyring, which could ask to be unlocked and take
    // the focus.
    std::vector<std::string> arguments{"--user-data-dir=" + (home / "chromium").string(),
                                       "--no-first-run",
                                       "--no-default-browser-check",
                                       "--force-renderer-accessibility",
                                       "--password-store=basic",
                                       "--disable-background-networking",
                                       "--disable-component-update",
                                       "--disable-default-apps",
                                       "--disable-sync"};
    // Chromium refuses to start its sandbox as root (as the tests run in containers).
    if (::geteuid() == 0) arguments.push_back("--no-sandbox");
    arguments.push_back(url);
    return {"chromium", std::move(arguments), {}};
}

}  // namespace velmar::testing
