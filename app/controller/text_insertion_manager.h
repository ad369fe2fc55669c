#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/controller/context_engine.h"
#include "app/controller/focus_target.h"
#include "app/controller/insertion_result.h"
#include "core/policies/insertion_policy.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/scheduler.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/wait.h"
#include "platform/desktop/accessibility.h"
#include "platform/desktop/key_event_poster.h"
#include "platform/desktop/pasteboard.h"
#include "platform/desktop/workspace.h"
#include "platform/log/logger.h"

namespace velmar {

// The four ways the controller puts a finished text into another application. Each runs on the
// main thread; the task is started by the caller and ends with the result or the error (a
// TavrinError with the message for the user, or platform::CancellationError once `stop` has been
// requested at one of the checks).
class TextInserting {
public:
    virtual ~TextInserting() = default;

    // Into the captured field of the frontmost application.
    virtual platform::Task<InsertionResult> insert(std::string text, FocusTarget target, std::stop_token stop) = 0;
    // Paste into the frontmost application when only its process is known.
    virtual platform::Task<InsertionResult> insertBlind(std::string text, std::int32_t pid, std::stop_token stop) = 0;
    // Into the captured field of an application that is no longer frontmost.
    virtual platform::Task<InsertionResult> insertDetached(std::string text, FocusTarget target,
                                                           std::stop_token stop) = 0;
    // Paste into a running application that is no longer frontmost, when only its process is known.
    virtual platform::Task<InsertionResult> insertBlindDetached(std::string text, std::int32_t pid,
                                                                std::stop_token stop) = 0;
};

// Inserts text through the accessibility interface where the field allows it, otherwise through
// a paste from the clipboard, which it borrows and gives back. Confined to the main thread; the
// scheduler's callbacks must run there too. The calls to the target application's accessibility
// go through the context's `perform`, off the main thread on the desktop, and the task goes on on
// the main thread with their answer. Its tasks must not outlive it: one still waiting when the
// manager goes away never resumes (destroy it to free it).
class TextInsertionManager final : public TextInserting {
public:
    static constexpr float messagingTimeout = 0.15f;
    static constexpr std::chrono::milliseconds pastePollInterval{15};
    // How long after the keys a program that has not fetched the text yet still gets before the
    // clipboard is given back: a busy one fetches late, and restoring first pastes the user's
    // old clipboard in place of the dictation.
    static constexpr std::chrono::milliseconds pasteFetchLimit{1000};
    // How long after such a restore the program, should it fetch after all, still gets the
    // dictated text (once) while everybody else gets the user's clipboard back.
    static constexpr std::chrono::milliseconds lateFetchAnswerPeriod{5000};
    // How long a paste waits for the user to let go of the modifiers still held (those of
    // Super+Shift+V, say); after that it is not sent.
    static constexpr std::chrono::milliseconds modifierReleaseLimit{2000};
    static constexpr std::chrono::milliseconds settlePollInterval{40};
    static constexpr std::chrono::milliseconds selectedTextSettleLimit{400};
    static constexpr std::chrono::milliseconds spliceSettleLimit{400};
    static constexpr std::chrono::milliseconds offScreenSpliceSettleLimit{120};
    static constexpr std::size_t backupSizeLimit = 33'554'432;
    static constexpr int fieldSearchLimit = 8;
    static constexpr int fieldSearchBudget = 4000;

    TextInsertionManager(platform::AccessibilityApi& accessibility, platform::Workspace& workspace,
                         platform::Pasteboard& pasteboard, platform::KeyEventPoster& keys, ContextEngine& context,
                         platform::Scheduler& scheduler, const platform::Clock& clock);

    platform::Task<InsertionResult> insert(std::string text, FocusTarget target, std::stop_token stop) override;
    platform::Task<InsertionResult> insertBlind(std::string text, std::int32_t pid, std::stop_token stop) override;
    platform::Task<InsertionResult> insertDetached(std::string text, FocusTarget target,
                                                   std::stop_token stop) override;
    platform::Task<InsertionResult> insertBlindDetached(std::string text, std::int32_t pid,
                                                        std::stop_token stop) override;

private:
    using Backup = std::vector<platform::PasteboardItem>;
    using Snapshot = std::optional<TextFieldSnapshot>;
    // The focus check a paste runs after its backup.
    enum class FocusCheck { attached, detached };

    bool isTrustedFrontmost(std::int32_t pid);
    bool isTrustedRunning(std::int32_t pid);
    // Asks `question` off the main thread; `auto asking = ask(...); co_await asking;`.
    template <class F>
    auto ask(F question);
    // Throws when the frontmost application, its focused element or the caret is no longer the
    // target's.
    platform::Task<void> verifyTarget(FocusTarget target, std::stop_token stop);
    // Throws unless the target's process still has a text field focused with the caret in place.
    platform::Task<void> proveFocusForPaste(FocusTarget target, std::stop_token stop);

    platform::Task<Snapshot> snapshot(platform::AXElement element);
    // Waits on the main queue's timers, truncated to whole microseconds; never interrupted.
    platform::PauseAwaiter pause(std::chrono::nanoseconds duration);

    Backup backupClipboard();
    std::int64_t writeTemporaryText(const std::string& text, const Backup& backup);
    std::unique_ptr<platform::PasteKeystroke> makePasteEvents(platform::PasteShortcut shortcut);
    // False when someone has written to the pasteboard since our write: nothing is restored.
    bool restoreClipboard(std::int64_t changeCount, const Backup& backup);
    void putBack(const Backup& backup);
    // Restores once: when told to, or when the paste's frame goes away first (a task destroyed
    // during its wait), as long as the manager is still there.
    class PendingRestore;
    // Before a restore: lets the target fetch the pasted text, up to `latest`.
    platform::Task<void> awaitFetch(std::int64_t changeCount, platform::SteadyTime latest);
    // Restores, and tells whether the pasteboard knows that nobody fetched the text: then the
    // paste has not landed, and process `pid` still gets the text should it ask late.
    bool giveBack(PendingRestore& restore, const std::string& text, std::int32_t pid);

    // Until no modifier is held, up to modifierReleaseLimit; false when one still is.
    platform::Task<bool> awaitModifiersReleased();

    platform::Task<InsertionResult> paste(std::string text, FocusTarget target, InsertionMethod method,
                                          FocusCheck check, std::stop_token stop);
    platform::Task<InsertionResult> blindPaste(std::string text, std::int32_t pid, InsertionMethod method);
    platform::Task<InsertionResult> blindInsertion(std::string text, std::int32_t pid, bool detached,
                                                   std::stop_token stop);

    platform::Task<platform::AXElement> resolveField(FocusTarget target);
    platform::Task<Snapshot> awaitFieldChange(platform::AXElement element, Snapshot before,
                                              std::chrono::milliseconds limit);
    platform::Task<std::optional<InsertionResult>> spliceValue(FocusTarget target, platform::AXElement element,
                                                               std::string text, bool offScreen);

    platform::Task<bool> isSettable(platform::AXElement element, const char* attribute);

    platform::AccessibilityApi& accessibility_;
    platform::Workspace& workspace_;
    platform::Pasteboard& pasteboard_;
    platform::KeyEventPoster& keys_;
    ContextEngine& context_;
    platform::Scheduler& scheduler_;
    const platform::Clock& clock_;
    platform::Logger log_{"cz.tavrin.dictation.poc", "insertion"};
    // Held weakly by the pauses, so that none resumes into a manager that is gone.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace velmar
