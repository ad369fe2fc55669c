#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/controller/focus_target.h"
#include "core/wire/session_context.h"
#include "platform/desktop/accessibility.h"
#include "platform/desktop/window_list.h"
#include "platform/desktop/workspace.h"
#include "platform/net/parsed_url.h"

namespace velmar {

// Returns once the work handed to `accessibility.perform` before has ended.
void drainAccessibilityWork(platform::AccessibilityApi& accessibility);

// What the dictation controller asks about the focused field of another application.
class ContextCapturing {
public:
    virtual ~ContextCapturing() = default;

    // The focused text field of the frontmost application; throws TavrinError::message when
    // there is none that may be dictated into.
    virtual FocusTarget captureTarget(bool readWebDomain) = 0;
    // The application profile and the text around the caret, for the recognition session.
    virtual SessionContext sessionContext(const FocusTarget& target, bool enabled) = 0;
    virtual bool isFocusUnchanged(const FocusTarget& target) = 0;
    virtual bool isSameField(const FocusTarget& target) = 0;
    virtual bool isElementAlive(const FocusTarget& target) = 0;
    virtual bool isOffScreen(const FocusTarget& target) = 0;
    virtual bool hasEditableFocus(std::int32_t pid) = 0;
    virtual bool hasOnScreenWindow(std::int32_t pid) = 0;
    // The text of a UTF-16 range of the element; nothing for a bad range or a failed read.
    virtual std::optional<std::string> stringForRange(const platform::AXElement& element, std::int64_t location,
                                                      std::int64_t length) = 0;
    // "AXNumberOfCharacters" of the element; nothing when it cannot be read as an integer.
    virtual std::optional<std::int64_t> numberOfCharacters(const platform::AXElement& element) = 0;

    // The same questions split for a caller that must not wait on another application: the
    // workspace and the window list are read on the main thread, and only the accessibility half
    // goes through `perform`, which runs it after the work handed over before, off the caller's
    // thread where the accessibility calls can block (in the caller's own call otherwise).
    virtual void perform(std::function<void()> work) { work(); }
    // Whether the process exists and is not a zombie. Main thread.
    virtual bool isProcessRunning(std::int32_t pid) = 0;
    // captureTarget for the frontmost application read before.
    virtual FocusTarget captureFocusedField(const std::optional<platform::RunningApplication>& front,
                                            bool readWebDomain) = 0;
    // isFocusUnchanged, isSameField and isElementAlive of a process known to be running.
    virtual bool fieldKeepsFocus(const FocusTarget& target) = 0;
    virtual bool fieldIsSame(const FocusTarget& target) = 0;
    virtual bool fieldAnswers(const FocusTarget& target) = 0;
    // hasEditableFocus asks the accessibility interface alone: it goes through `perform` as it is.
};

// Finds and checks the fields a dictation goes into, through the accessibility interface. Keeps
// no state of its own; every answer is read live. Used on the main thread, except for the
// accessibility halves run through `perform`, which read neither the workspace nor the windows.
class ContextEngine final : public ContextCapturing {
public:
    // Set on the application element and on the focused element before they are read, so that an
    // application that does not answer cannot hold the main thread for long.
    static constexpr float messagingTimeout = 0.15f;
    // How far up from the field a web page is looked for.
    static constexpr int webAreaDepth = 40;
    static constexpr std::int64_t contextBefore = 200;
    static constexpr std::int64_t contextLength = 400;
    // A terminal takes pasted text as typed input, but its caret and text tell nothing about
    // whether a paste arrived (the program inside may not echo it): it is pasted into blindly,
    // never captured as a field.
    static constexpr std::string_view terminalRole = "AXTerminal";

    ContextEngine(platform::AccessibilityApi& accessibility, platform::Workspace& workspace,
                  platform::WindowList& windowList)
        : ax_(accessibility), workspace_(workspace), windows_(windowList) {}
    // Waits for the work handed to `perform` before: it may use this engine.
    ~ContextEngine() override;
    ContextEngine(const ContextEngine&) = delete;
    ContextEngine& operator=(const ContextEngine&) = delete;

    FocusTarget captureTarget(bool readWebDomain) override;
    SessionContext sessionContext(const FocusTarget& target, bool enabled) override;
    bool isFocusUnchanged(const FocusTarget& target) override;
    bool isSameField(const FocusTarget& target) override;
    bool isElementAlive(const FocusTarget& target) override;
    bool isOffScreen(const FocusTarget& target) override;
    // Whether the process's focused element takes text (an editable field or a terminal); true
    // when that cannot be told (no accessibility, or no focused element on the bus).
    bool hasEditableFocus(std::int32_t pid) override;
    bool hasOnScreenWindow(std::int32_t pid) override;

    void perform(std::function<void()> work) override { ax_.perform(std::move(work)); }
    bool isProcessRunning(std::int32_t pid) override;
    FocusTarget captureFocusedField(const std::optional<platform::RunningApplication>& front,
                                    bool readWebDomain) override;
    bool fieldKeepsFocus(const FocusTarget& target) override;
    bool fieldIsSame(const FocusTarget& target) override;
    bool fieldAnswers(const FocusTarget& target) override;
    // Up to `limit` text fields of the application's windows, the focused window first, looking
    // at no more than `nodeBudget` elements and never inside a text field.
    std::vector<platform::AXElement> windowTextFields(std::int32_t pid, int limit, int nodeBudget);

    // Attribute readers: nothing (or an empty element) for a failed read or a value of another type.
    std::optional<platform::AXValue> copyAttribute(const platform::AXElement& element, std::string_view attribute);
    platform::AXElement elementAttribute(const platform::AXElement& element, std::string_view attribute);
    std::optional<std::string> stringAttribute(const platform::AXElement& element, std::string_view attribute);
    std::optional<platform::AXRange> selectedRange(const platform::AXElement& element);
    // Nothing, without asking the application, for a negative location or an empty length.
    std::optional<std::string> stringForRange(const platform::AXElement& element, std::int64_t location,
                                              std::int64_t length) override;
    std::optional<std::int64_t> numberOfCharacters(const platform::AXElement& element) override;
    // The nearest ancestor (not the element itself) with the role, at most `depthLimit` levels up.
    platform::AXElement findAncestor(std::string_view role, const platform::AXElement& element, int depthLimit);
    // The address of the page: the web area's "AXURL", else the focused window's "AXDocument".
    std::optional<platform::ParsedURL> webURL(const platform::AXElement& webArea, const platform::AXElement& application);
    // "AXNumberOfCharacters" of the target's element, −1 when it is not an integer.
    std::int64_t characterCount(const FocusTarget& target);

    // The profile of an application by its identifier: the first row whose words it contains.
    static std::string applicationProfile(std::string_view bundleID);
    // Roles that take text without further checks.
    static bool isEditableRole(std::string_view role);

private:
    // The application element of `pid` with the messaging time-out set; empty when it cannot be made.
    platform::AXElement applicationElement(std::int32_t pid);

    platform::AccessibilityApi& ax_;
    platform::Workspace& workspace_;
    platform::WindowList& windows_;
};

}  // namespace velmar
