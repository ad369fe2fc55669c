#include "app/controller/text_insertion_manager.h"

#include <algorithm>
#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/text/utf16_range.h"

namespace velmar {
namespace {

using platform::AXElement;
using platform::AXError;
using platform::AXRange;

constexpr std::string_view kTargetChanged =
    "Aktivní aplikace se změnila nebo chybí Přístupnost. Text nebyl vložen.";
constexpr std::string_view kFieldChanged = "Aktivní pole se změnilo. Text nebyl vložen.";
constexpr std::string_view kCaretMoved = "Pozice kurzoru se změnila. Zopakujte diktování na správném místě.";
constexpr std::string_view kWriteRefused = "Aplikace nepotvrdila vložení textu přes rozhraní přístupnosti.";
constexpr std::string_view kAppGone = "Původní aplikace už neběží. Text zůstal v historii.";
constexpr std::string_view kFocusLost = "Původní pole ztratilo kurzor. Text zůstal v historii.";
constexpr std::string_view kBackupUnreadable = "Schránku nelze bezpečně zálohovat. Vložení bylo zrušeno.";
constexpr std::string_view kBackupTooLarge = "Schránka je příliš velká pro bezpečné dočasné vložení.";
constexpr std::string_view kBackupRaced = "Schránka se mezitím změnila. Zopakujte diktování.";
constexpr std::string_view kTemporaryWriteFailed = "Dočasné vložení do schránky selhalo.";
constexpr std::string_view kNoPasteEvent = "Nelze vytvořit událost vložení.";

[[noreturn]] void fail(std::string_view message) { throw TavrinError::message(std::string(message)); }

InsertionResult result(InsertionMethod method, std::optional<bool> confirmed) {
    return {std::string(rawValue(method)), confirmed};
}

InsertionResult emptyResult() { return {"empty", std::nullopt}; }

// Confirmed when both snapshots were read, else not observable.
std::optional<bool> confirmedIfRead(const std::optional<TextFieldSnapshot>& before,
                                    const std::optional<TextFieldSnapshot>& after, bool value) {
    return before && after ? std::optional<bool>(value) : std::nullopt;
}

bool isPlaceholder(char16_t unit) { return unit == u'\u200B' || unit == u'\uFEFF'; }

bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A position that falls between the halves of a surrogate pair cannot be spliced at.
bool splitsPair(std::u16string_view text, std::int64_t position) {
    return position > 0 && position < static_cast<std::int64_t>(text.size()) &&
           isLowSurrogate(text[static_cast<std::size_t>(position)]);
}

// The application's focused element, read with the messaging time-out set.
AXElement focusedElementOf(platform::AccessibilityApi& accessibility, ContextEngine& context, std::int32_t pid) {
    const AXElement app = accessibility.createApplication(pid);
    accessibility.setMessagingTimeout(app, TextInsertionManager::messagingTimeout);
    return context.elementAttribute(app, "AXFocusedUIElement");
}

// Throws when the target remembers a selection and the element's differs (or cannot be read).
void requireRememberedCaret(ContextEngine& context, const AXElement& focused, const FocusTarget& target) {
    if (target.selection && context.selectedRange(focused) != target.selection) {
        fail(kCaretMoved);
    }
}

std::optional<TextFieldSnapshot> snapshotOf(ContextEngine& context, const AXElement& element) {
    const auto range = context.selectedRange(element);
    if (!range) {
        return std::nullopt;
    }
    TextFieldSnapshot snapshot{range->location, range->length, std::nullopt};
    if (const auto count = context.copyAttribute(element, "AXNumberOfCharacters")) {
        if (const auto* number = std::get_if<std::int64_t>(&*count)) {
            snapshot.characterCount = *number;
        }
    }
    return snapshot;
}

bool settable(platform::AccessibilityApi& accessibility, const AXElement& element, const char* attribute) {
    const auto answer = accessibility.isAttributeSettable(element, attribute);
    return answer.error == AXError::success && answer.value.value_or(false);
}

// A write between two snapshots of the field.
struct Write {
    std::optional<TextFieldSnapshot> before;
    AXError error = AXError::success;
    std::optional<TextFieldSnapshot> after;
};

// `auto asking = AccessibilityCall<T>(...); T answer = co_await asking;`: runs `question` through
// the context's `perform` (off the main thread on the desktop, where a target that does not
// answer holds each call up to the messaging time-out) and goes on on the scheduler's thread, the
// main one, with its answer or its exception. A question answered within `perform` itself (a
// backend without a thread of its own) goes on at once. A task destroyed while it waits, or whose
// manager is gone, is never resumed. The question captures values and the objects that outlive
// the manager, never the manager.
template <class T>
class AccessibilityCall {
public:
    AccessibilityCall(ContextCapturing& context, platform::Scheduler& scheduler, std::weak_ptr<const bool> alive,
                      std::function<T()> question)
        : context_(context), scheduler_(scheduler), alive_(std::move(alive)), question_(std::move(question)) {}
    AccessibilityCall(const AccessibilityCall&) = delete;
    AccessibilityCall& operator=(const AccessibilityCall&) = delete;
    ~AccessibilityCall() {
        if (state_) {
            state_->handle.store(nullptr);
        }
    }

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> handle) {
        state_ = std::make_shared<State>();
        state_->handle.store(handle.address());
        context_.perform([state = state_, question = std::move(question_), &scheduler = scheduler_, alive = alive_] {
            try {
                state->value.emplace(question());
            } catch (...) {
                state->error = std::current_exception();
            }
            Phase asking = Phase::asking;
            if (state->phase.compare_exchange_strong(asking, Phase::answeredAtOnce)) {
                return;
            }
            scheduler.schedule(std::chrono::nanoseconds(0), [state, alive] {
                if (alive.expired()) {
                    return;
                }
                if (void* address = state->handle.exchange(nullptr)) {
                    std::coroutine_handle<>::from_address(address).resume();
                }
            });
        });
        Phase asking = Phase::asking;
        return state_->phase.compare_exchange_strong(asking, Phase::waiting);
    }
    T await_resume() {
        if (state_->error) {
            std::rethrow_exception(state_->error);
        }
        return std::move(*state_->value);
    }

private:
    enum class Phase { asking, answeredAtOnce, waiting };
    struct State {
        std::atomic<void*> handle{nullptr};
        std::atomic<Phase> phase{Phase::asking};
        std::optional<T> value;
        std::exception_ptr error;
    };

    ContextCapturing& context_;
    platform::Scheduler& scheduler_;
    std::weak_ptr<const bool> alive_;
    std::function<T()> question_;
    std::shared_ptr<State> state_;
};

}  // namespace

template <class F>
auto TextInsertionManager::ask(F question) {
    using T = std::invoke_result_t<F&>;
    return AccessibilityCall<T>(context_, scheduler_, alive_, std::function<T()>(std::move(question)));
}

TextInsertionManager::TextInsertionManager(platform::AccessibilityApi& accessibility, platform::Workspace& workspace,
                                           platform::Pasteboard& pasteboard, platform::KeyEventPoster& keys,
                                           ContextEngine& context, platform::Scheduler& scheduler,
                                           const platform::Clock& clock)
    : accessibility_(accessibility),
      workspace_(workspace),
      pasteboard_(pasteboard),
      keys_(keys),
      context_(context),
      scheduler_(scheduler),
      clock_(clock) {}

// --- Checks -------------------------------------------------------------------------------------

bool TextInsertionManager::isTrustedFrontmost(std::int32_t pid) {
    if (!accessibility_.isProcessTrusted()) {
        return false;
    }
    const auto frontmost = workspace_.frontmostApplication();
    return frontmost && frontmost->processIdentifier == pid;
}

bool TextInsertionManager::isTrustedRunning(std::int32_t pid) {
    return accessibility_.isProcessTrusted() && context_.isProcessRunning(pid);
}

platform::Task<void> TextInsertionManager::verifyTarget(FocusTarget target, std::stop_token stop) {
    platform::throwIfCancelled(stop);
    if (!isTrustedFrontmost(target.pid)) {
        fail(kTargetChanged);
    }
    auto asking = ask([&accessibility = accessibility_, &context = context_, target] {
        const AXElement focused = focusedElementOf(accessibility, context, target.pid);
        if (!platform::axEqual(focused, target.element)) {
            fail(kFieldChanged);
        }
        requireRememberedCaret(context, focused, target);
        return true;
    });
    co_await asking;
    platform::throwIfCancelled(stop);
}

platform::Task<void> TextInsertionManager::proveFocusForPaste(FocusTarget target, std::stop_token stop) {
    platform::throwIfCancelled(stop);
    if (!isTrustedRunning(target.pid)) {
        fail(kAppGone);
    }
    auto asking = ask([&accessibility = accessibility_, &context = context_, target] {
        const AXElement focused = focusedElementOf(accessibility, context, target.pid);
        if (!focused) {
            fail(kFocusLost);
        }
        // Another text field of the application may have the focus, as long as the caret matches.
        if (!platform::axEqual(focused, target.element)) {
            accessibility.setMessagingTimeout(focused, messagingTimeout);
            const std::string role = context.stringAttribute(focused, "AXRole").value_or("");
            if (!InsertionPolicy::textRoles().contains(role)) {
                fail(kFocusLost);
            }
        }
        requireRememberedCaret(context, focused, target);
        return true;
    });
    co_await asking;
    platform::throwIfCancelled(stop);
}

platform::Task<bool> TextInsertionManager::isSettable(AXElement element, const char* attribute) {
    auto asking = ask([&accessibility = accessibility_, element, attribute] {
        return settable(accessibility, element, attribute);
    });
    co_return co_await asking;
}

// --- Snapshot and pause ---------------------------------------------------------------------------

platform::Task<TextInsertionManager::Snapshot> TextInsertionManager::snapshot(AXElement element) {
    auto asking = ask([&context = context_, element] { return snapshotOf(context, element); });
    co_return co_await asking;
}

platform::PauseAwaiter TextInsertionManager::pause(std::chrono::nanoseconds duration) {
    return platform::pause(scheduler_, std::chrono::duration_cast<std::chrono::microseconds>(duration),
                           std::weak_ptr<const void>(alive_));
}

// --- Clipboard ----------------------------------------------------------------------------------

TextInsertionManager::Backup TextInsertionManager::backupClipboard() {
    const std::int64_t start = pasteboard_.changeCount();
    Backup backup;
    std::size_t total = 0;
    const std::size_t count = pasteboard_.itemCount();
    for (std::size_t index = 0; index < count; ++index) {
        platform::PasteboardItem copy;
        for (const std::string& type : pasteboard_.types(index)) {
            auto data = pasteboard_.data(index, type);
            if (!data) {
                fail(kBackupUnreadable);
            }
            total += data->size();
            if (total > backupSizeLimit) {
                fail(kBackupTooLarge);
            }
            copy.types.emplace_back(type, std::move(*data));
        }
        backup.push_back(std::move(copy));
    }
    if (pasteboard_.changeCount() != start) {
        fail(kBackupRaced);
    }
    return backup;
}

std::int64_t TextInsertionManager::writeTemporaryText(const std::string& text, const Backup& backup) {
    pasteboard_.clearContents();
    if (!pasteboard_.setString(text)) {
        // The clipboard is already cleared: give the user's content back before failing.
        putBack(backup);
        fail(kTemporaryWriteFailed);
    }
    return pasteboard_.changeCount();
}

std::unique_ptr<platform::PasteKeystroke> TextInsertionManager::makePasteEvents(platform::PasteShortcut shortcut) {
    auto keystroke = keys_.makePasteEvents(shortcut);
    if (!keystroke) {
        fail(kNoPasteEvent);
    }
    return keystroke;
}

bool TextInsertionManager::restoreClipboard(std::int64_t changeCount, const Backup& backup) {
    // A newer count means someone copied since our write: their content stays.
    if (pasteboard_.changeCount() != changeCount) {
        return false;
    }
    putBack(backup);
    return true;
}

void TextInsertionManager::putBack(const Backup& backup) {
    // Written even when empty, so that a backend can also give back what it keeps beside the
    // clipboard (the primary selection).
    pasteboard_.clearContents();
    pasteboard_.writeItems(backup);
}

class TextInsertionManager::PendingRestore {
public:
    PendingRestore(TextInsertionManager& manager, std::int64_t changeCount, const Backup& backup)
        : manager_(&manager), alive_(manager.alive_), changeCount_(changeCount), backup_(backup) {}
    PendingRestore(const PendingRestore&) = delete;
    PendingRestore& operator=(const PendingRestore&) = delete;
    ~PendingRestore() {
        if (!done_ && !alive_.expired()) {
            manager_->restoreClipboard(changeCount_, backup_);
        }
    }
    bool now() {
        done_ = true;
        return manager_->restoreClipboard(changeCount_, backup_);
    }

private:
    TextInsertionManager* manager_;
    std::weak_ptr<const bool> alive_;
    std::int64_t changeCount_;
    const Backup& backup_;
    bool done_ = false;
};

platform::Task<void> TextInsertionManager::awaitFetch(std::int64_t changeCount, platform::SteadyTime latest) {
    while (pasteboard_.changeCount() == changeCount && pasteboard_.fetchCountSinceWrite() == 0 &&
           clock_.monotonicNow() < latest) {
        co_await pause(std::min<std::chrono::nanoseconds>(pastePollInterval, latest - clock_.monotonicNow()));
    }
}

bool TextInsertionManager::giveBack(PendingRestore& restore, const std::string& text, std::int32_t pid) {
    // Read before the restore, which is a write of its own.
    const auto fetches = pasteboard_.fetchCountSinceWrite();
    const bool unfetched = fetches && *fetches == 0;
    // The keys may still be queued at a busy program: its late paste must not take what came back.
    if (restore.now() && unfetched) {
        pasteboard_.answerLateFetch(pid, text, lateFetchAnswerPeriod);
    }
    return unfetched;
}

// --- Paste routes ----------------------------------------------------------------------------------

platform::Task<bool> TextInsertionManager::awaitModifiersReleased() {
    const auto latest = clock_.monotonicNow() + modifierReleaseLimit;
    while (keys_.modifiersHeld()) {
        if (clock_.monotonicNow() >= latest) {
            log_.notice("paste not sent: modifiers still held");
            co_return false;
        }
        co_await pause(pastePollInterval);
    }
    co_return true;
}

platform::Task<InsertionResult> TextInsertionManager::paste(std::string text, FocusTarget target,
                                                            InsertionMethod method, FocusCheck check,
                                                            std::stop_token stop) {
    const Backup backup = backupClipboard();
    if (check == FocusCheck::attached) {
        co_await verifyTarget(target, stop);
    } else {
        co_await proveFocusForPaste(target, stop);
    }
    if (!co_await awaitModifiersReleased()) co_return result(method, false);
    // A captured field is a text field of its toolkit.
    const auto keystroke = makePasteEvents(platform::PasteShortcut::controlV);
    const std::int64_t written = writeTemporaryText(text, backup);
    PendingRestore restore(*this, written, backup);
    const Snapshot before = co_await snapshot(target.element);
    if (!keys_.postToPid(*keystroke, target.pid)) {
        // Nothing was sent, so nothing will fetch the text.
        restore.now();
        co_return result(method, false);
    }
    const auto sent = clock_.monotonicNow();
    const auto deadline = sent + InsertionPolicy::pasteRestoreDeadline;
    const auto latestRestore = std::max(deadline + InsertionPolicy::pasteRestoreGrace, sent + pasteFetchLimit);
    Snapshot after;
    do {
        co_await pause(pastePollInterval);
        after = co_await snapshot(target.element);
        if (InsertionPolicy::pasteLanded(before, after)) {
            co_await pause(InsertionPolicy::pasteRestoreGrace);
            co_await awaitFetch(written, std::max(latestRestore, clock_.monotonicNow()));
            // A change that did not come from our text (the user typed, say) is no paste.
            const bool unfetched = giveBack(restore, text, target.pid);
            co_return result(method, !unfetched);
        }
    } while (clock_.monotonicNow() < deadline);
    co_await awaitFetch(written, latestRestore);
    // Text nobody fetched has not landed, even where the field cannot be read.
    const bool unfetched = giveBack(restore, text, target.pid);
    co_return result(method, unfetched ? std::optional<bool>(false) : confirmedIfRead(before, after, false));
}

platform::Task<InsertionResult> TextInsertionManager::blindPaste(std::string text, std::int32_t pid,
                                                                 InsertionMethod method) {
    const Backup backup = backupClipboard();
    if (!co_await awaitModifiersReleased()) co_return result(method, false);
    // Only the process is known: most often a terminal, which pastes with these keys (and the
    // toolkits' text fields take them too).
    const auto keystroke = makePasteEvents(platform::PasteShortcut::shiftInsert);
    const std::int64_t written = writeTemporaryText(text, backup);
    PendingRestore restore(*this, written, backup);
    if (!keys_.postToPid(*keystroke, pid)) {
        restore.now();
        co_return result(method, false);
    }
    const auto sent = clock_.monotonicNow();
    co_await pause(InsertionPolicy::pasteRestoreDeadline);
    co_await awaitFetch(written, std::max(clock_.monotonicNow() + InsertionPolicy::pasteRestoreGrace,
                                          sent + pasteFetchLimit));
    // No field is read: only a text nobody fetched is known not to have landed.
    const bool unfetched = giveBack(restore, text, pid);
    co_return result(method, unfetched ? std::optional<bool>(false) : std::nullopt);
}

// --- Attached and blind insertion ------------------------------------------------------------------

platform::Task<InsertionResult> TextInsertionManager::insert(std::string text, FocusTarget target,
                                                             std::stop_token stop) {
    if (text.empty()) {
        co_return emptyResult();
    }
    co_await verifyTarget(target, stop);
    const bool selectedTextSettable = co_await isSettable(target.element, "AXSelectedText");
    InsertionMethod method = InsertionPolicy::preferredMethod(target.inWebArea, selectedTextSettable);
    if (method == InsertionMethod::accessibility) {
        auto writing = ask([&accessibility = accessibility_, &context = context_, element = target.element, text] {
            Write write;
            write.before = snapshotOf(context, element);
            write.error = accessibility.setAttributeValue(element, "AXSelectedText", text);
            // Read back only after a write that was taken.
            if (write.error == AXError::success) write.after = snapshotOf(context, element);
            return write;
        });
        const Write write = co_await writing;
        if (write.error == AXError::notImplemented || write.error == AXError::attributeUnsupported) {
            method = InsertionMethod::clipboardDispatched;
        } else if (write.error != AXError::success) {
            fail(kWriteRefused);
        } else {
            if (!InsertionPolicy::accessibilityWriteWasDropped(write.before, write.after)) {
                co_return result(InsertionMethod::accessibility, confirmedIfRead(write.before, write.after, true));
            }
            method = InsertionMethod::clipboardAfterAX;
        }
    }
    co_return co_await paste(std::move(text), std::move(target), method, FocusCheck::attached, std::move(stop));
}

platform::Task<InsertionResult> TextInsertionManager::blindInsertion(std::string text, std::int32_t pid,
                                                                     bool detached, std::stop_token stop) {
    if (text.empty()) {
        co_return emptyResult();
    }
    platform::throwIfCancelled(stop);
    if (detached ? !isTrustedRunning(pid) : !isTrustedFrontmost(pid)) {
        fail(detached ? kAppGone : kTargetChanged);
    }
    const InsertionMethod method = detached ? InsertionMethod::clipboardBlindDetached : InsertionMethod::clipboardBlind;
    co_return co_await blindPaste(std::move(text), pid, method);
}

platform::Task<InsertionResult> TextInsertionManager::insertBlind(std::string text, std::int32_t pid,
                                                                  std::stop_token stop) {
    return blindInsertion(std::move(text), pid, false, std::move(stop));
}

platform::Task<InsertionResult> TextInsertionManager::insertBlindDetached(std::string text, std::int32_t pid,
                                                                          std::stop_token stop) {
    return blindInsertion(std::move(text), pid, true, std::move(stop));
}

// --- Detached insertion ---------------------------------------------------------------------------

platform::Task<AXElement> TextInsertionManager::resolveField(FocusTarget target) {
    struct Found {
        AXElement element;
        bool listed = false;  // the remembered node is among the window's fields
        std::size_t fields = 0;
        bool live = false;
    };
    auto asking = ask([&context = context_, target]() -> Found {
        const std::vector<AXElement> fields = context.windowTextFields(target.pid, fieldSearchLimit, fieldSearchBudget);
        for (const AXElement& field : fields) {
            if (platform::axEqual(field, target.element)) {
                return {target.element, true, fields.size(), false};
            }
        }
        AXElement found;
        if (target.selection) {
            for (const AXElement& field : fields) {
                if (context.selectedRange(field) == target.selection) {
                    found = field;
                    break;
                }
            }
        }
        if (!found) {
            for (const AXElement& field : fields) {
                const auto focused = context.copyAttribute(field, "AXFocused");
                if (focused && std::holds_alternative<bool>(*focused) && std::get<bool>(*focused)) {
                    found = field;
                    break;
                }
            }
        }
        if (!found && fields.size() == 1) {
            found = fields.front();
        }
        return {found ? found : target.element, false, fields.size(), found != nullptr};
    });
    Found found = co_await asking;
    if (!found.listed) {
        log_.notice("detached: %{public}ld text fields in window, remembered node listed=false, live match=%{bool,public}d",
                    static_cast<long>(found.fields), found.live);
    }
    co_return found.element;
}

platform::Task<TextInsertionManager::Snapshot> TextInsertionManager::awaitFieldChange(AXElement element,
                                                                                      Snapshot before,
                                                                                      std::chrono::milliseconds limit) {
    std::chrono::milliseconds waited{0};
    Snapshot after = co_await snapshot(element);
    while (waited < limit && before && after && *after == *before) {
        co_await pause(settlePollInterval);
        waited += settlePollInterval;
        after = co_await snapshot(element);
    }
    co_return after;
}

platform::Task<std::optional<InsertionResult>> TextInsertionManager::spliceValue(FocusTarget target,
                                                                                 AXElement element, std::string text,
                                                                                 bool offScreen) {
    if (!target.selection) {
        log_.notice("detached splice: no remembered caret");
        co_return std::nullopt;
    }
    auto reading = ask([&context = context_, element] { return context.stringAttribute(element, "AXValue"); });
    const auto value = co_await reading;
    if (!value) {
        log_.notice("detached splice: value not readable");
        co_return std::nullopt;
    }
    if (!co_await isSettable(element, "AXValue")) {
        log_.notice("detached splice: value not settable");
        co_return std::nullopt;
    }
    const std::u16string current = platform::toUtf16(*value);
    std::string replaced;
    if (!current.empty() && std::all_of(current.begin(), current.end(), isPlaceholder)) {
        replaced = text;
    } else {
        const AXRange range = *target.selection;
        const auto size = static_cast<std::int64_t>(current.size());
        if (range.location < 0 || range.length < 0 || range.location > size - range.length ||
            splitsPair(current, range.location) || splitsPair(current, range.location + range.length)) {
            log_.notice("detached splice: caret %ld+%ld outside value of %ld chars", static_cast<long>(range.location),
                        static_cast<long>(range.length), static_cast<long>(size));
            co_return std::nullopt;
        }
        const auto start = static_cast<std::size_t>(range.location);
        const auto end = static_cast<std::size_t>(range.location + range.length);
        replaced = platform::toUtf8(std::u16string_view(current).substr(0, start)) + text +
                   platform::toUtf8(std::u16string_view(current).substr(end));
    }
    const auto limit = offScreen ? offScreenSpliceSettleLimit : spliceSettleLimit;
    auto writing = ask([&accessibility = accessibility_, &context = context_, element, replaced] {
        Write write;
        write.before = snapshotOf(context, element);
        write.error = accessibility.setAttributeValue(element, "AXValue", replaced);
        return write;
    });
    const Write written = co_await writing;
    const Snapshot& before = written.before;
    const AXError error = written.error;
    const Snapshot after = co_await awaitFieldChange(element, before, limit);
    if (InsertionPolicy::pasteLanded(before, after)) {
        log_.notice("detached value splice landed");
        co_return result(InsertionMethod::accessibilityDetached, true);
    }
    if (error == AXError::success) {
        // A field off screen often shows no change at all, so nothing was seen either way.
        if (offScreen) {
            log_.notice("detached value splice accepted by an off-screen field (unverifiable there)");
            co_return result(InsertionMethod::accessibilityDetached, std::nullopt);
        }
        if (!before || !after) {
            log_.notice("detached value splice accepted by an unreadable field");
            co_return result(InsertionMethod::accessibilityDetached, std::nullopt);
        }
    }
    log_.notice("detached value splice not applicable or dropped, trying Ctrl+V-to-pid");
    co_return std::nullopt;
}

platform::Task<InsertionResult> TextInsertionManager::insertDetached(std::string text, FocusTarget target,
                                                                     std::stop_token stop) {
    if (text.empty()) {
        co_return emptyResult();
    }
    platform::throwIfCancelled(stop);
    const AXElement element = co_await resolveField(target);
    const bool onScreen = context_.hasOnScreenWindow(target.pid);
    if (!onScreen) {
        log_.notice("detached: no on-screen window for pid %{public}d – reads will not confirm anything", target.pid);
    }
    // Off screen, a web field's selected-text write is skipped for the splice.
    if ((onScreen || !target.inWebArea) && co_await isSettable(element, "AXSelectedText")) {
        auto writing = ask([&accessibility = accessibility_, &context = context_, element, text] {
            Write write;
            write.before = snapshotOf(context, element);
            write.error = accessibility.setAttributeValue(element, "AXSelectedText", text);
            return write;
        });
        const Write written = co_await writing;
        const Snapshot& before = written.before;
        const AXError error = written.error;
        const Snapshot after = co_await awaitFieldChange(element, before, selectedTextSettleLimit);
        if (error == AXError::success && !InsertionPolicy::accessibilityWriteWasDropped(before, after)) {
            log_.notice("detached AX selected-text write accepted (web=%{bool,public}d)", target.inWebArea);
            co_return result(InsertionMethod::accessibilityDetached, confirmedIfRead(before, after, true));
        }
        log_.notice("detached AX selected-text write dropped or refused (web=%{bool,public}d), trying value splice",
                    target.inWebArea);
    }
    if (auto spliced = co_await spliceValue(target, element, text, !onScreen)) {
        co_return *spliced;
    }
    try {
        co_await proveFocusForPaste(target, stop);
    } catch (const TavrinError& error) {
        log_.notice("detached: no proof of focus for Ctrl+V (%{public}s), leaving it to the card", error.text());
        co_return result(InsertionMethod::accessibilityDetached, false);
    }
    co_return co_await paste(std::move(text), std::move(target), InsertionMethod::clipboardDetached,
                             FocusCheck::detached, std::move(stop));
}

}  // namespace velmar
