#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QProcess>

#include "app/controller/context_engine.h"
#include "app/controller/insertion_result.h"
#include "app/controller/text_insertion_manager.h"
#include "platform/desktop/accessibility.h"
#include "tests/support/temp_dir.h"

namespace velmar::testing {

// A program of the distribution in a process group of its own, with a home and a temp folder of its own
// (profiles, settings and caches start empty and go with the test). Killed, with everything it
// started, when this object goes.
class ProgramProcess {
public:
    ProgramProcess() = default;
    ~ProgramProcess() { stop(); }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // Starts `program`; `environment` is added to the test's own. False, with the reason in
    // `problem`, when it does not start.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, std::string& problem);
    std::int64_t pid() const { return pid_; }
    const std::filesystem::path& home() const { return home_.path(); }
    // Ends the group: TERM, then KILL after a short grace.
    void stop();

private:
    testsupport::TempDir home_;
    std::int64_t pid_ = 0;
    std::unique_ptr<QProcess> process_;
};

// One real application with a text field to dictate into, started and stopped by the test.
class RealApplication {
public:
    virtual ~RealApplication() = default;

    virtual std::string name() const = 0;
    // Starts the program, waits until it is frontmost with its empty field focused and ready for
    // input. False, with the reason in `problem`, otherwise.
    virtual bool start(platform::AccessibilityApi& accessibility, std::string& problem) = 0;
    // The process whose windows take the keys (the one behind _NET_WM_PID and the AT-SPI bus).
    virtual std::int32_t pid() const = 0;
    // What the field holds now: over AT-SPI where it has one, for a terminal what the program
    // running inside it received. Absent when it cannot be read.
    virtual std::optional<std::string> fieldText(platform::AccessibilityApi& accessibility) = 0;
    virtual void stop() = 0;
};

// An attribute of the element as a value of type T; absent for a failed read or another type.
template <class T>
std::optional<T> axAttribute(platform::AccessibilityApi& accessibility, const platform::AXElement& element,
                             std::string_view name) {
    if (!element) return std::nullopt;
    auto answer = accessibility.copyAttributeValue(element, name);
    if (answer.error != platform::AXError::success || !answer.value) return std::nullopt;
    if (auto* value = std::get_if<T>(&*answer.value)) return std::move(*value);
    return std::nullopt;
}

// Runs the event loop until `done` or `limit` (the program answers us only while it runs).
bool spinUntilTrue(const std::function<bool()>& done, std::chrono::milliseconds limit);

// The process of the X window that holds the input focus (its client's _NET_WM_PID), 0 when
// none; the window manager's frame and the toolkits' focus proxies are looked through.
std::int32_t focusedWindowPid();
// Gives the keyboard focus to a viewable top-level window of `pid`, topmost first, as a window
// manager would (the test session has none). False while the program shows none.
bool focusWindowOf(std::int32_t pid);
// Waits until the window of `pid` holds the X input focus.
bool awaitKeyboardFocus(std::int32_t pid, std::chrono::milliseconds limit);

// The focused field as the controller captures it, with its retries for an application whose
// accessibility answers late; none when every attempt found no field.
std::optional<FocusTarget> captureReleaseTarget(ContextEngine& context);

// The insertion stage as the controller runs it at the end of a dictation, on the field now
// focused: the release target when one can be captured and is still focused (an insertion into
// that field), else a blind paste when the frontmost program looks like it takes one, else
// nothing (the result card).
struct InsertionStageOutcome {
    std::optional<InsertionResult> result;  // absent: the card (no route)
    std::string error;                      // a failed insertion's message
    std::string route;                      // "release field", "release blind" or "card"
};
InsertionStageOutcome runInsertionStage(ContextEngine& context, TextInsertionManager& manager,
                                        const std::string& text, std::int32_t frontmostPid,
                                        std::chrono::milliseconds limit = std::chrono::seconds(8));

}  // namespace velmar::testing
