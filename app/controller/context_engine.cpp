/*
 * Finds the text field that has the focus in the frontmost application, describes it as a
 * FocusTarget, and later tells whether that field is still there to receive text. Capture throws a
 * message for the user when there is no usable field, while the later checks return a bool and
 * mostly log their reason. These checks differ in strictness: one compares the element and
 * selection, one accepts any focused text field with a matching caret, and one asks the remembered
 * element itself. All of them read through the small attribute readers at the end, which turn
 * errors and unexpected value types into an empty result.
 */
#include "app/controller/context_engine.h"

#include <algorithm>
#include <array>
#include <future>
#include <limits>

#include "core/policies/insertion_policy.h"
#include "core/wire/tavrin_error.h"
#include "platform/log/logger.h"
#include "platform/text/text.h"

namespace velmar {

using platform::AXElement;
using platform::AXRange;
using platform::AXValue;

namespace {

const platform::Logger& logger() {
    static const platform::Logger log("cz.tavrin.dictation.poc", "context");
    return log;
}

// Uses the role set of InsertionPolicy, which is kept apart from isEditableRole(): this one serves
// the later field checks and the window search, the other serves capture and hasEditableFocus().
bool isTextRole(std::string_view role) { return InsertionPolicy::textRoles().contains(role); }

// Folded as the user's language folds text, so no spelling of the marker slips through.
bool containsSecure(std::string_view text) {
    // The needle is in lower case, so finding it in "AXSecureTextField" depends on the folding.
    return platform::text::foldedCzech(text).find("secure") != std::string::npos;
}

// Gives 0 to 15 for a hex digit in either case and -1 for any other character, which decodedPath()
// uses to recognise a broken escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Style rules compare paths as the user reads them ("/wiki/Česko"), so escapes are decoded; a
// path whose escapes do not spell UTF-8 stays as written.
std::string decodedPath(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        // Both digits must lie inside the string, so a cut-off escape such as a trailing "%4" is
        // copied unchanged. For "%C4%8C" the bytes are 12*16+4=196 and 8*16+12=140, which together
        // spell "Č".
        if (path[i] == '%' && i + 2 < path.size() && hexValue(path[i + 1]) >= 0 && hexValue(path[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2])));
            // Skips the two digits, and the loop steps past the percent sign. Decoded output is
            // not scanned again, so "%2541" becomes "%41" and stays so.
            i += 2;
        } else {
            out.push_back(path[i]);
        }
    }
    return platform::text::wellFormedUtf8(out) == out ? out : path;
}

}  // namespace

bool ContextEngine::isEditableRole(std::string_view role) {
    static constexpr std::array<std::string_view, 4> roles = {"AXTextField", "AXTextArea", "AXComboBox",
                                                              "AXSearchField"};
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// Looks for each word anywhere in the lowercased bundle id, and the first matching row wins, so
// the order of the rows matters when an id contains words from two of them. "com.apple.dt.Xcode"
// gives "development"; an empty or unknown id gives "general".
std::string ContextEngine::applicationProfile(std::string_view bundleID) {
    struct Row {
        std::vector<std::string_view> words;
        const char* profile;
    };
    static const std::array<Row, 4> rows = {{
        {{"xcode", "vscode", "cursor"}, "development"},
        {{"chatgpt", "claude"}, "ai"},
        {{"slack", "teams"}, "business"},
        {{"mail", "outlook"}, "email"},
    }};
    std::string lower = platform::text::lowercased(bundleID);
    for (const Row& row : rows) {
        for (std::string_view word : row.words) {
            if (lower.find(word) != std::string::npos) return row.profile;
        }
    }
    return "general";
}

// Hands a block to the accessibility worker and waits, without a time limit, until it has run. The
// wait also keeps the local promise alive while the block holds a reference to it.
void drainAccessibilityWork(platform::AccessibilityApi& accessibility) {
    std::promise<void> drained;
    std::future<void> done = drained.get_future();
    accessibility.perform([&drained] { drained.set_value(); });
    done.wait();
}

// Waits here before the members go away, so that work already handed to ax_ has a chance to finish
// while the engine still exists.
ContextEngine::~ContextEngine() { drainAccessibilityWork(ax_); }

AXElement ContextEngine::applicationElement(std::int32_t pid) {
    AXElement app = ax_.createApplication(pid);
    // The timeout limits how long a hung application can hold up a call; a null element is
    // returned as it is and callers find out when they read from it.
    if (app) ax_.setMessagingTimeout(app, messagingTimeout);
    return app;
}

// MARK: - Capture

FocusTarget ContextEngine::captureTarget(bool readWebDomain) {
    return captureFocusedField(workspace_.frontmostApplication(), readWebDomain);
}

// Goes from application to focused element to role, and throws at the first step that fails, so a
// returned target has a non-null element that passed the editable test. The web and character
// count fields are optional and stay unset when they cannot be read.
FocusTarget ContextEngine::captureFocusedField(const std::optional<platform::RunningApplication>& front,
                                               bool readWebDomain) {
    bool trusted = ax_.isProcessTrusted();
    // The app's own process is refused too, so its own windows never become the target.
    if (!trusted || !front || front->processIdentifier == workspace_.currentProcessIdentifier()) {
        logger().notice("captureTarget: no eligible frontmost app (trusted=%{bool,public}d)", ax_.isProcessTrusted());
        throw TavrinError::message("Klikněte do textového pole jiné aplikace a povolte Přístupnost.");
    }

    AXElement app = applicationElement(front->processIdentifier);
    AXElement focused = elementAttribute(app, "AXFocusedUIElement");
    if (!focused) {
        logger().notice("captureTarget: no focused element in %{public}s (%{public}s)",
                        front->bundleIdentifier.value_or("?"), front->localizedName.value_or("?"));
        throw TavrinError::message("Aplikace nezpřístupnila aktivní textové pole.");
    }

    ax_.setMessagingTimeout(focused, messagingTimeout);
    std::string role = stringAttribute(focused, "AXRole").value_or("");
    std::string subrole = stringAttribute(focused, "AXSubrole").value_or("");
    // Checked before the selection, value or character count is touched, so from a secure field
    // only the role and subrole are read.
    if (containsSecure(role) || containsSecure(subrole)) {
        throw TavrinError::message("Do zabezpečeného pole nelze diktovat.");
    }

    std::optional<AXRange> selection = selectedRange(focused);
    auto settableAnswer = ax_.isAttributeSettable(focused, "AXValue");
    bool valueSettable = settableAnswer.error == platform::AXError::success && settableAnswer.value.value_or(false);
    // A known editable role is enough by itself. Any other role needs both a readable selection
    // and a settable value, which lets in custom editors. The terminal role is refused even when
    // it has both.
    bool editable = role != terminalRole && (isEditableRole(role) || (selection && valueSettable));
    logger().notice(
        "focused element role=%{public}s subrole=%{public}s selection=%{bool,public}d valueSettable=%{bool,public}d "
        "editable=%{bool,public}d",
        role, subrole, selection.has_value(), valueSettable, editable);
    if (!editable) throw TavrinError::message("Umístěte kurzor do editovatelného textového pole.");

    FocusTarget target;
    target.pid = front->processIdentifier;
    target.bundleID = front->bundleIdentifier.value_or("");
    target.otherBundleIDs = front->otherIdentifiers;
    target.element = focused;
    target.selection = selection;
    target.profile = applicationProfile(target.bundleID);

    // The search begins at the parent of the focused element. inWebArea is set even when
    // readWebDomain is false; only the host and path depend on that flag.
    AXElement webArea = findAncestor("AXWebArea", focused, webAreaDepth);
    target.inWebArea = static_cast<bool>(webArea);
    if (readWebDomain && webArea) {
        if (auto url = webURL(webArea, app)) {
            // An empty host leaves webHost unset, while an empty path is stored as "/", so path
            // rules always have something to compare once a URL was read.
            if (url->host && !url->host->empty()) target.webHost = url->host;
            target.webPath = url->path.empty() ? std::string("/") : decodedPath(url->path);
        }
    }

    // fieldIsSame() falls back on this count when the field gave no selection.
    if (auto count = copyAttribute(focused, "AXNumberOfCharacters")) {
        if (auto* n = std::get_if<std::int64_t>(&*count)) target.characterCount = *n;
    }
    return target;
}

// Reads text around the caret from the live field, starting contextBefore characters ahead of the
// selection and taking at most contextLength. Without a selection or a character count the context
// carries only the application type.
SessionContext ContextEngine::sessionContext(const FocusTarget& target, bool enabled) {
    if (!enabled) return SessionContext();
    std::vector<SessionContext::Field> general{{"application type", target.profile}};
    std::string text;
    if (target.selection) {
        auto count = copyAttribute(target.element, "AXNumberOfCharacters");
        auto* n = count ? std::get_if<std::int64_t>(&*count) : nullptr;
        if (n) {
            // Near the start of the field the subtraction would go below 0, so it is clamped.
            std::int64_t start = std::max<std::int64_t>(0, target.selection->location - contextBefore);
            // The count is asked for again because the text may have changed since capture. With
            // 120 characters and a start of 100, at most 20 are requested; a start at or past the
            // end requests nothing.
            std::int64_t available = *n - start;
            if (available > 0) {
                text = stringForRange(target.element, start, std::min(available, contextLength)).value_or("");
            }
        }
    }
    // The initialiser keeps the first 400 characters.
    return SessionContext(std::move(general), text);
}

// MARK: - Field identity

bool ContextEngine::isProcessRunning(std::int32_t pid) {
    if (pid < 1) return false;
    auto app = workspace_.runningApplication(pid);
    return app && !app->terminated;
}

// The strictest check: the process runs, the very same element has the focus and the selection has
// not changed.
bool ContextEngine::isFocusUnchanged(const FocusTarget& target) {
    return isProcessRunning(target.pid) && fieldKeepsFocus(target);
}

bool ContextEngine::fieldKeepsFocus(const FocusTarget& target) {
    if (!ax_.isProcessTrusted()) return false;
    AXElement focused = elementAttribute(applicationElement(target.pid), "AXFocusedUIElement");
    if (!platform::axEqual(focused, target.element)) return false;
    // A target captured without a selection is judged by the element alone. With one, a selection
    // that can no longer be read counts as changed.
    if (!target.selection) return true;
    return selectedRange(focused) == target.selection;
}

// Looser than isFocusUnchanged(): the element itself is not compared, so a field that the
// application now presents as a new element can still match by role and caret.
bool ContextEngine::isSameField(const FocusTarget& target) {
    if (!isProcessRunning(target.pid)) {
        logger().notice("isSameField: app not running");
        return false;
    }
    return fieldIsSame(target);
}

bool ContextEngine::fieldIsSame(const FocusTarget& target) {
    if (!ax_.isProcessTrusted()) {
        logger().notice("isSameField: not trusted");
        return false;
    }
    AXElement focused = elementAttribute(applicationElement(target.pid), "AXFocusedUIElement");
    if (!focused) {
        logger().notice("isSameField: background app reports no focused element");
        return false;
    }
    ax_.setMessagingTimeout(focused, messagingTimeout);
    std::string role = stringAttribute(focused, "AXRole").value_or("");
    if (!isTextRole(role)) {
        logger().notice("isSameField: focused role=%{public}s is not a text field", role);
        return false;
    }
    // The selection is the preferred evidence, and the character count is consulted only when
    // capture got no selection. If the target has neither, a focused text role is enough.
    if (target.selection) {
        auto current = selectedRange(focused);
        if (!current) {
            logger().notice("isSameField: text field without a selection range");
            return false;
        }
        if (*current != *target.selection) {
            logger().notice("isSameField: caret moved");
            return false;
        }
    } else if (target.characterCount) {
        auto count = copyAttribute(focused, "AXNumberOfCharacters");
        auto* n = count ? std::get_if<std::int64_t>(&*count) : nullptr;
        if (!n || *n != *target.characterCount) {
            logger().notice("isSameField: character count changed");
            return false;
        }
    }
    logger().notice("isSameField: match, role=%{public}s", role);
    return true;
}

bool ContextEngine::isElementAlive(const FocusTarget& target) {
    return isProcessRunning(target.pid) && fieldAnswers(target);
}

// Asks the remembered element directly and ignores where the focus is now. A role that cannot be
// read is the sign that the reference is stale.
bool ContextEngine::fieldAnswers(const FocusTarget& target) {
    if (!ax_.isProcessTrusted()) return false;
    if (target.element) ax_.setMessagingTimeout(target.element, messagingTimeout);
    auto role = stringAttribute(target.element, "AXRole");
    if (!role) {
        logger().notice("isElementAlive: remembered element does not answer (stale reference)");
        return false;
    }
    if (!isTextRole(*role)) {
        logger().notice("isElementAlive: remembered element is now role=%{public}s", *role);
        return false;
    }
    auto current = selectedRange(target.element);
    // Fails only when both selections are known and differ; unlike in fieldIsSame(), a selection
    // that cannot be read now is tolerated.
    if (current && target.selection && *current != *target.selection) {
        logger().notice("isElementAlive: caret moved (%ld→%ld)", target.selection->location, current->location);
        return false;
    }
    logger().notice("isElementAlive: role=%{public}s selection=%{bool,public}d chars=%{public}ld", *role,
                    current.has_value(), characterCount(target));
    return true;
}

// Answers true whenever it cannot tell, that is without accessibility permission or without a
// reported focused element. The terminal role also counts here, although capture refuses it.
bool ContextEngine::hasEditableFocus(std::int32_t pid) {
    if (!ax_.isProcessTrusted()) return true;
    AXElement focused = elementAttribute(applicationElement(pid), "AXFocusedUIElement");
    if (!focused) return true;
    ax_.setMessagingTimeout(focused, messagingTimeout);
    const std::string role = stringAttribute(focused, "AXRole").value_or("");
    if (isEditableRole(role) || role == terminalRole) return true;
    if (!selectedRange(focused)) return false;
    auto settable = ax_.isAttributeSettable(focused, "AXValue");
    return settable.error == platform::AXError::success && settable.value.value_or(false);
}

bool ContextEngine::hasOnScreenWindow(std::int32_t pid) {
    auto windows = windows_.onScreenWindows();
    // An unreadable window list counts as on screen, so isOffScreen() reports true only when a
    // list was read and held no suitable window.
    if (!windows) return true;
    for (const platform::WindowInfo& window : *windows) {
        if (!window.ownerPID || *window.ownerPID != pid) continue;
        // Ordinary windows sit on layer 0, and a missing layer is treated as 0. A window of the
        // same process on another layer does not count.
        if (!window.layer || *window.layer == 0) return true;
    }
    return false;
}

bool ContextEngine::isOffScreen(const FocusTarget& target) {
    bool onScreen = hasOnScreenWindow(target.pid);
    logger().notice("isOffScreen: %{public}s has %{public}s window on this Space", target.bundleID,
                    onScreen ? "a" : "no");
    return !onScreen;
}

// Walks the windows depth first with an explicit stack until it has limit fields or has visited
// nodeBudget elements, which bounds the number of calls into the other application.
std::vector<AXElement> ContextEngine::windowTextFields(std::int32_t pid, int limit, int nodeBudget) {
    AXElement app = applicationElement(pid);
    std::vector<AXElement> windows;
    if (auto list = copyAttribute(app, "AXWindows")) {
        if (auto* elements = std::get_if<std::vector<AXElement>>(&*list)) windows = *elements;
    }
    if (AXElement focusedWindow = elementAttribute(app, "AXFocusedWindow")) {
        // The focused window is removed before it goes to the front, so it is not searched twice.
        std::erase_if(windows, [&](const AXElement& w) { return platform::axEqual(w, focusedWindow); });
        windows.insert(windows.begin(), focusedWindow);
    }

    // Reversed because the stack is popped from the back: with windows B, A the stack holds A, B,
    // and the focused B is searched first.
    std::vector<AXElement> stack(windows.rbegin(), windows.rend());
    std::vector<AXElement> found;
    int visited = 0;
    while (!stack.empty()) {
        AXElement element = std::move(stack.back());
        stack.pop_back();
        if (static_cast<int>(found.size()) >= limit || visited >= nodeBudget) break;
        ++visited;
        auto role = stringAttribute(element, "AXRole");
        if (role && isTextRole(*role)) {
            found.push_back(std::move(element));
            // The children of a text field are not searched, so nested text elements do not use up
            // the limit.
            continue;
        }
        if (auto children = copyAttribute(element, "AXChildren")) {
            if (auto* list = std::get_if<std::vector<AXElement>>(&*children)) {
                // Children are pushed in order, so the last child is visited first.
                stack.insert(stack.end(), list->begin(), list->end());
            }
        }
    }
    return found;
}

// MARK: - Attribute readers

std::optional<AXValue> ContextEngine::copyAttribute(const AXElement& element, std::string_view attribute) {
    auto result = ax_.copyAttributeValue(element, attribute);
    if (result.error != platform::AXError::success) return std::nullopt;
    return std::move(result.value);
}

// A null element covers both a failed read and a value of another type, so callers need only one
// test.
AXElement ContextEngine::elementAttribute(const AXElement& element, std::string_view attribute) {
    auto value = copyAttribute(element, attribute);
    auto* found = value ? std::get_if<AXElement>(&*value) : nullptr;
    return found ? *found : AXElement();
}

std::optional<std::string> ContextEngine::stringAttribute(const AXElement& element, std::string_view attribute) {
    auto value = copyAttribute(element, attribute);
    auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::optional<AXRange> ContextEngine::selectedRange(const AXElement& element) {
    auto value = copyAttribute(element, "AXSelectedTextRange");
    auto* range = value ? std::get_if<AXRange>(&*value) : nullptr;
    if (!range) return std::nullopt;
    return *range;
}

std::optional<std::string> ContextEngine::stringForRange(const AXElement& element, std::int64_t location,
                                                         std::int64_t length) {
    // An empty or negative range is answered here without a call to the application.
    if (location < 0 || length <= 0) return std::nullopt;
    auto result = ax_.copyParameterizedAttributeValue(element, "AXStringForRange", AXRange{location, length});
    if (result.error != platform::AXError::success || !result.value) return std::nullopt;
    auto* text = std::get_if<std::string>(&*result.value);
    if (!text) return std::nullopt;
    return std::move(*text);
}

// Checks at most depthLimit ancestors, beginning with the parent, so the element itself is never
// returned. An ancestor whose role cannot be read does not match, but the climb goes on.
AXElement ContextEngine::findAncestor(std::string_view role, const AXElement& element, int depthLimit) {
    AXElement current = element;
    for (int level = 0; level < depthLimit; ++level) {
        AXElement parent = elementAttribute(current, "AXParent");
        if (!parent) return AXElement();
        if (stringAttribute(parent, "AXRole") == role) return parent;
        current = std::move(parent);
    }
    return AXElement();
}

// Tries the web area's own URL first, which may arrive as a URL value or as plain text. If it is
// missing or does not parse, the document of the focused window is used instead.
std::optional<platform::ParsedURL> ContextEngine::webURL(const AXElement& webArea, const AXElement& application) {
    if (webArea) {
        if (auto value = copyAttribute(webArea, "AXURL")) {
            const std::string* text = nullptr;
            if (auto* url = std::get_if<platform::AXURL>(&*value)) text = &url->text;
            if (auto* s = std::get_if<std::string>(&*value)) text = s;
            if (text) {
                if (auto parsed = platform::ParsedURL::parse(*text)) return parsed;
            }
        }
    }
    AXElement window = elementAttribute(application, "AXFocusedWindow");
    if (!window) return std::nullopt;
    auto document = stringAttribute(window, "AXDocument");
    if (!document) return std::nullopt;
    return platform::ParsedURL::parse(*document);
}

std::int64_t ContextEngine::characterCount(const FocusTarget& target) {
    // -1 keeps an unreadable count apart from an empty field, which has 0.
    return numberOfCharacters(target.element).value_or(-1);
}

std::optional<std::int64_t> ContextEngine::numberOfCharacters(const platform::AXElement& element) {
    auto value = copyAttribute(element, "AXNumberOfCharacters");
    auto* n = value ? std::get_if<std::int64_t>(&*value) : nullptr;
    if (!n) return std::nullopt;
    return *n;
}

}  // namespace velmar
