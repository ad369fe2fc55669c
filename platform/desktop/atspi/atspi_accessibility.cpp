#include "platform/desktop/atspi/atspi_accessibility.h"

#include <atspi/atspi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/desktop/atspi/atspi_text_units.h"
#include "platform/log/logger.h"
#include "platform/text/utf16_range.h"

namespace platform {

namespace {

const Logger& logger() {
    static const Logger logger("com.velmar.platform", "accessibility");
    return logger;
}

// libatspi's own bounds, used while no messaging time-out was asked for: a call, and a call to an
// application that joined the bus a moment ago.
constexpr int defaultCallMilliseconds = 800;
constexpr int defaultStartupMilliseconds = 15000;

// The most elements the focus search visits, and the most children read from one element, so a
// huge tree cannot hold the caller up for long.
constexpr int focusSearchBudget = 4000;
constexpr int childLimit = 4096;
// The same for the look from a focused document to the paragraph with the caret: how far below
// the focus a document may lie, how many elements are looked at on the way, and in it.
constexpr int documentDepth = 3;
constexpr int documentSearchBudget = 64;
constexpr int caretSearchBudget = 400;
constexpr int caretChildLimit = 512;

// A messaging time-out shared by the elements it covers; unset means libatspi's default.
struct Bound {
    std::optional<int> milliseconds;
};

// libatspi keeps process-wide state without locks (its object caches, the call time-out) and
// answers on whatever thread iterates the main context its connections are attached to. So one
// thread of its own makes every libatspi call of this process, with a main context of its own that
// it alone iterates; other threads hand their calls over and wait, or hand work over and go on.
class AtspiThread {
public:
    // Process-wide, as libatspi is; never destroyed, so no element outlives it.
    static AtspiThread& instance() {
        static AtspiThread* thread = new AtspiThread();
        return *thread;
    }

    bool isCurrent() const { return std::this_thread::get_id() == id_; }
    GMainContext* context() const { return context_; }

    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        g_main_context_wakeup(context_);
    }

    // Runs `work` here and waits for its value; straight through when called from here.
    template <class F>
    std::invoke_result_t<F&> call(F&& work) {
        using R = std::invoke_result_t<F&>;
        if (isCurrent()) return work();
        const bool ownsDefault = g_main_context_is_owner(g_main_context_default());
        std::packaged_task<R()> task([&] { return work(); });
        std::future<R> answer = task.get_future();
        if (ownsDefault) ++defaultOwnersWaiting_;
        post([&task] { task(); });
        answer.wait();
        if (ownsDefault) --defaultOwnersWaiting_;
        return answer.get();
    }

    // Whether the thread that owns the default main context waits here for an answer, so that
    // nothing iterates that context until the work before that answer has ended.
    bool defaultOwnerWaits() const { return defaultOwnersWaiting_ > 0; }

    void setConnected() { connected_ = true; }

    // libatspi attaches the direct connection it opens to an application to the default main
    // context; it is moved here before the next request that could use it.
    void keepOnThisThread(AtspiAccessible* accessible) const {
        const AtspiObject* object = ATSPI_OBJECT(accessible);
        if (object->app && object->app->bus) atspi_dbus_connection_setup_with_g_main(object->app->bus, context_);
    }

private:
    AtspiThread() : context_(g_main_context_new()) {
        std::promise<std::thread::id> started;
        auto id = started.get_future();
        thread_ = std::thread([this, &started] {
            started.set_value(std::this_thread::get_id());
            run();
        });
        id_ = id.get();
    }

    void run() {
        for (;;) {
            std::deque<std::function<void()>> batch;
            {
                std::lock_guard lock(mutex_);
                batch.swap(jobs_);
            }
            for (auto& job : batch) {
                try {
                    job();
                } catch (const std::exception& error) {
                    logger().error("accessibility work failed: %{public}s", error.what());
                }
            }
            if (connected_) keepApplicationsHere();
            // Also dispatches what the bus sent meanwhile; a posted job wakes it.
            g_main_context_iteration(context_, batch.empty());
        }
    }

    void keepApplicationsHere() const {
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop) return;
        if (desktop->children) {
            for (guint i = 0; i < desktop->children->len; ++i) {
                if (auto* application = static_cast<AtspiAccessible*>(g_ptr_array_index(desktop->children, i)))
                    keepOnThisThread(application);
            }
        }
        g_object_unref(desktop);
    }

    GMainContext* context_;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    std::thread thread_;
    std::thread::id id_;
    std::atomic<int> defaultOwnersWaiting_{0};
    bool connected_ = false;
};

AtspiThread& atspiThread() { return AtspiThread::instance(); }

class AtspiElement final : public AXElementHandle {
public:
    // Takes over the reference to `accessible`.
    AtspiElement(AtspiAccessible* accessible, std::shared_ptr<Bound> applicationBound, bool application = false)
        : accessible_(accessible), applicationBound_(std::move(applicationBound)), application_(application) {}
    // The last reference may go on any thread; libatspi's is dropped on its own.
    ~AtspiElement() override {
        AtspiAccessible* accessible = accessible_;
        if (atspiThread().isCurrent()) {
            g_object_unref(accessible);
        } else {
            atspiThread().post([accessible] { g_object_unref(accessible); });
        }
    }
    AtspiElement(const AtspiElement&) = delete;
    AtspiElement& operator=(const AtspiElement&) = delete;

    bool isEqual(const AXElementHandle& other) const override {
        const auto* that = dynamic_cast<const AtspiElement*>(&other);
        if (!that) return false;
        return busName() == that->busName() && path() == that->path();
    }

    AtspiAccessible* accessible() const { return accessible_; }
    // Made by createApplication: its time-out covers the elements read through it.
    bool isApplication() const { return application_; }
    const std::shared_ptr<Bound>& applicationBound() const { return applicationBound_; }
    void setOwnBound(std::optional<int> milliseconds) const { ownBound_ = milliseconds; }
    std::optional<int> bound() const { return ownBound_ ? ownBound_ : applicationBound_->milliseconds; }

private:
    std::string_view busName() const {
        const AtspiObject* object = ATSPI_OBJECT(accessible_);
        return object->app && object->app->bus_name ? object->app->bus_name : "";
    }
    std::string_view path() const {
        const AtspiObject* object = ATSPI_OBJECT(accessible_);
        return object->path ? object->path : "";
    }

    AtspiAccessible* accessible_;
    std::shared_ptr<Bound> applicationBound_;
    bool application_;
    mutable std::optional<int> ownBound_;  // set on this element alone; it wins over the application's
};

// Owns a GObject reference for the length of a scope.
template <class T>
struct Ref {
    T* object = nullptr;
    explicit Ref(T* o = nullptr) : object(o) {}
    ~Ref() {
        if (object) g_object_unref(object);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* get() const { return object; }
    explicit operator bool() const { return object != nullptr; }
};

// A string that libatspi hands over to the caller.
struct OwnedText {
    gchar* text = nullptr;
    OwnedText() = default;
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
    ~OwnedText() { g_free(text); }
    std::string str() const { return text ? text : ""; }
};

// Requests to an application, bounded by the element's time-out. libatspi's bound is
// process-wide, so it is set for the scope and the one outside it put back after it; every
// public operation holds one for its whole length, so that no request of it runs unbounded.
class Call {
public:
    explicit Call(const AtspiElement& element)
        : element_(element), milliseconds_(element.bound().value_or(defaultCallMilliseconds)), outer_(current()) {
        apply({milliseconds_, element.bound().value_or(defaultStartupMilliseconds)});
        atspiThread().keepOnThisThread(element.accessible());
    }
    ~Call() {
        apply(outer_);
        if (error) g_error_free(error);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // The error slot for the next request; the request's time starts now.
    GError** out() {
        if (error) g_clear_error(&error);
        atspiThread().keepOnThisThread(element_.accessible());
        started_ = std::chrono::steady_clock::now();
        return &error;
    }
    bool failed() const { return error != nullptr; }

    // What the failed request means: no answer in time, or an element that is gone.
    AXError failure() const {
        if (!error) return AXError::success;
        const std::string message = error->message ? error->message : "";
        const auto elapsed = std::chrono::steady_clock::now() - started_;
        const bool timedOut = message.find("NoReply") != std::string::npos ||
                              message.find("reply") != std::string::npos ||
                              message.find("imeout") != std::string::npos ||
                              message.find("imed out") != std::string::npos ||
                              elapsed >= std::chrono::milliseconds(milliseconds_);
        return timedOut ? AXError::cannotComplete : AXError::invalidUIElement;
    }

    GError* error = nullptr;

private:
    struct Setting {
        int call;
        int startup;
    };
    static Setting& current() {
        static Setting setting{defaultCallMilliseconds, defaultStartupMilliseconds};
        return setting;
    }
    static void apply(Setting setting) {
        current() = setting;
        atspi_set_timeout(setting.call, setting.startup);
    }

    const AtspiElement& element_;
    int milliseconds_;
    Setting outer_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

const AtspiElement* elementOf(const AXElement& element) { return dynamic_cast<const AtspiElement*>(element.get()); }

AXElement wrap(AtspiAccessible* accessible, const AtspiElement& through) {
    if (!accessible) return {};
    return std::make_shared<const AtspiElement>(accessible, through.applicationBound());
}

template <class T>
AXResult<AXValue> value(T v) {
    return {AXError::success, AXValue(std::move(v))};
}
AXResult<AXValue> error(AXError e) { return {e, std::nullopt}; }

bool hasState(AtspiAccessible* accessible, AtspiStateType state) {
    Ref<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), state);
}

// The role names for the roles that need no further look. Text roles and fillers are decided in
// `roleName`, since their name depends on states and position.
struct RoleName {
    AtspiRole role;
    const char* name;
};
constexpr RoleName roleNames[] = {
    {ATSPI_ROLE_APPLICATION, "AXApplication"},
    {ATSPI_ROLE_FRAME, "AXWindow"},
    {ATSPI_ROLE_WINDOW, "AXWindow"},
    {ATSPI_ROLE_DIALOG, "AXWindow"},
    {ATSPI_ROLE_ALERT, "AXWindow"},
    {ATSPI_ROLE_FILE_CHOOSER, "AXWindow"},
    {ATSPI_ROLE_PUSH_BUTTON, "AXButton"},
    {ATSPI_ROLE_TOGGLE_BUTTON, "AXButton"},
    {ATSPI_ROLE_CHECK_BOX, "AXCheckBox"},
    {ATSPI_ROLE_RADIO_BUTTON, "AXRadioButton"},
    {ATSPI_ROLE_COMBO_BOX, "AXComboBox"},
    {ATSPI_ROLE_PASSWORD_TEXT, "AXTextField"},
    {ATSPI_ROLE_DOCUMENT_WEB, "AXWebArea"},
    {ATSPI_ROLE_PANEL, "AXGroup"},
    {ATSPI_ROLE_SECTION, "AXGroup"},
    {ATSPI_ROLE_GROUPING, "AXGroup"},
    {ATSPI_ROLE_FORM, "AXGroup"},
    {ATSPI_ROLE_SCROLL_PANE, "AXScrollArea"},
    {ATSPI_ROLE_VIEWPORT, "AXGroup"},
    {ATSPI_ROLE_DOCUMENT_FRAME, "AXGroup"},
    {ATSPI_ROLE_LABEL, "AXStaticText"},
    {ATSPI_ROLE_STATIC, "AXStaticText"},
    {ATSPI_ROLE_CAPTION, "AXStaticText"},
    {ATSPI_ROLE_HEADING, "AXHeading"},
    {ATSPI_ROLE_LINK, "AXLink"},
    {ATSPI_ROLE_LIST, "AXList"},
    {ATSPI_ROLE_LIST_BOX, "AXList"},
    {ATSPI_ROLE_MENU_BAR, "AXMenuBar"},
    {ATSPI_ROLE_MENU, "AXMenu"},
    {ATSPI_ROLE_MENU_ITEM, "AXMenuItem"},
    {ATSPI_ROLE_SCROLL_BAR, "AXScrollBar"},
    {ATSPI_ROLE_SLIDER, "AXSlider"},
    {ATSPI_ROLE_SPIN_BUTTON, "AXIncrementor"},
    {ATSPI_ROLE_TABLE, "AXTable"},
    {ATSPI_ROLE_IMAGE, "AXImage"},
    {ATSPI_ROLE_TOOL_BAR, "AXToolbar"},
    {ATSPI_ROLE_PAGE_TAB_LIST, "AXTabGroup"},
    // A terminal view (VTE's): text to read, none to edit; it takes pastes as input.
    {ATSPI_ROLE_TERMINAL, "AXTerminal"},
};

bool isSearchEntry(AtspiAccessible* accessible) {
    GError* problem = nullptr;
    GHashTable* attributes = atspi_accessible_get_attributes(accessible, &problem);
    if (problem) g_error_free(problem);
    if (!attributes) return false;
    const auto* roles = static_cast<const char*>(g_hash_table_lookup(attributes, "xml-roles"));
    const auto* inputType = static_cast<const char*>(g_hash_table_lookup(attributes, "text-input-type"));
    const bool search = (roles && std::strstr(roles, "searchbox")) || (inputType && std::strcmp(inputType, "search") == 0);
    g_hash_table_unref(attributes);
    return search;
}

std::string roleName(const AtspiElement& element, AtspiRole role) {
    AtspiAccessible* accessible = element.accessible();
    switch (role) {
        case ATSPI_ROLE_ENTRY:
            if (hasState(accessible, ATSPI_STATE_MULTI_LINE)) return "AXTextArea";
            return isSearchEntry(accessible) ? "AXSearchField" : "AXTextField";
        case ATSPI_ROLE_TEXT:
            if (!hasState(accessible, ATSPI_STATE_MULTI_LINE)) return "AXTextField";
            return hasState(accessible, ATSPI_STATE_EDITABLE) ? "AXTextArea" : "AXStaticText";
        case ATSPI_ROLE_DOCUMENT_TEXT:
            // A word processor's document without text of its own holds paragraphs that have it.
            if (Ref<AtspiText> text(atspi_accessible_get_text(accessible)); !text) return "AXGroup";
            [[fallthrough]];
        case ATSPI_ROLE_PARAGRAPH:
            return hasState(accessible, ATSPI_STATE_EDITABLE) ? "AXTextArea" : "AXStaticText";
        case ATSPI_ROLE_FILLER: {
            // Toolkits such as Qt show plain top-level widgets as fillers under the application.
            Call call(element);
            Ref<AtspiAccessible> parent(atspi_accessible_get_parent(accessible, call.out()));
            if (parent && atspi_accessible_get_role(parent.get(), call.out()) == ATSPI_ROLE_APPLICATION)
                return "AXWindow";
            return "AXGroup";
        }
        default:
            break;
    }
    for (const auto& entry : roleNames)
        if (entry.role == role) return entry.name;
    return "AXUnknown";
}

// How the element's toolkit counts text. The toolkit is a property of the application object,
// not of every element; libatspi keeps it once read.
AtspiTextUnits unitsOf(const AtspiElement& element) {
    const AtspiApplication* owner = ATSPI_OBJECT(element.accessible())->app;
    if (owner && owner->toolkit_name) return AtspiTextUnits::forToolkit(owner->toolkit_name);
    OwnedText name;
    Call call(element);
    Ref<AtspiAccessible> application(atspi_accessible_get_application(element.accessible(), call.out()));
    if (application) name.text = atspi_accessible_get_toolkit_name(application.get(), call.out());
    return AtspiTextUnits::forToolkit(name.str());
}

// The selection or caret in toolkit offsets: [start, end).
struct OffsetRange {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

std::optional<OffsetRange> selectionOffsets(AtspiText* text, Call& call) {
    const gint selections = atspi_text_get_n_selections(text, call.out());
    if (call.failed()) return std::nullopt;
    if (selections > 0) {
        AtspiRange* range = atspi_text_get_selection(text, 0, call.out());
        if (call.failed() || !range) {
            g_free(range);
            return std::nullopt;
        }
        OffsetRange result{std::min(range->start_offset, range->end_offset), std::max(range->start_offset, range->end_offset)};
        g_free(range);
        return result;
    }
    const gint caret = atspi_text_get_caret_offset(text, call.out());
    if (call.failed() || caret < 0) return std::nullopt;
    return OffsetRange{caret, caret};
}

std::optional<std::string> wholeText(AtspiText* text, Call& call) {
    OwnedText all;
    all.text = atspi_text_get_text(text, 0, -1, call.out());
    if (call.failed()) return std::nullopt;
    return all.str();
}

// Qt marks the current tab of a tab bar focused wherever the keyboard focus is; the tab holds
// it only when its tab bar does.
bool isCurrentTabOnly(AtspiAccessible* accessible, Call& call) {
    if (atspi_accessible_get_role(accessible, call.out()) != ATSPI_ROLE_PAGE_TAB || call.failed()) return false;
    Ref<AtspiAccessible> bar(atspi_accessible_get_parent(accessible, call.out()));
    return bar && atspi_accessible_get_role(bar.get(), call.out()) == ATSPI_ROLE_PAGE_TAB_LIST &&
           !hasState(bar.get(), ATSPI_STATE_FOCUSED);
}

// The focused descendant: through the Collection interface when the toolkit has one, else by a
// bounded walk of the application's windows, the active ones first.
AXResult<AXValue> focusedElement(const AtspiElement& application) {
    AtspiAccessible* accessible = application.accessible();
    Call call(application);
    if (Ref<AtspiCollection> collection(atspi_accessible_get_collection(accessible)); collection) {
        Ref<AtspiStateSet> states(atspi_state_set_new(nullptr));
        atspi_state_set_add(states.get(), ATSPI_STATE_FOCUSED);
        Ref<AtspiMatchRule> rule(atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr,
                                                      ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                                      nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
        GArray* found = atspi_collection_get_matches(collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL,
                                                     1, TRUE, call.out());
        if (found) {
            AXElement element;
            if (found->len > 0) element = wrap(static_cast<AtspiAccessible*>(g_object_ref(g_array_index(found, AtspiAccessible*, 0))), application);
            for (guint i = 0; i < found->len; ++i) g_object_unref(g_array_index(found, AtspiAccessible*, i));
            g_array_free(found, TRUE);
            if (element) return value(element);
        }
        if (call.failed() && call.failure() == AXError::cannotComplete) return error(AXError::cannotComplete);
    }

    const gint windows = atspi_accessible_get_child_count(accessible, call.out());
    if (call.failed()) return error(call.failure());
    // An application that stops answering ends the search at its first unanswered request.
    bool timedOut = false;
    const auto answered = [&] {
        timedOut = call.failed() && call.failure() == AXError::cannotComplete;
        return !timedOut;
    };
    std::vector<AtspiAccessible*> active, inactive;  // owned references
    for (gint i = 0; i < windows && i < childLimit; ++i) {
        AtspiAccessible* window = atspi_accessible_get_child_at_index(accessible, i, call.out());
        if (!answered()) break;
        if (!window) continue;
        (hasState(window, ATSPI_STATE_ACTIVE) ? active : inactive).push_back(window);
    }
    // Taken from the back: active windows first, each group in list order.
    std::vector<AtspiAccessible*> stack(inactive.rbegin(), inactive.rend());
    stack.insert(stack.end(), active.rbegin(), active.rend());

    AXElement result;
    for (int visited = 0; !timedOut && !stack.empty() && visited < focusSearchBudget; ++visited) {
        Ref<AtspiAccessible> current(stack.back());
        stack.pop_back();
        Ref<AtspiStateSet> states(atspi_accessible_get_state_set(current.get()));
        if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED) &&
            !isCurrentTabOnly(current.get(), call)) {
            result = wrap(static_cast<AtspiAccessible*>(g_object_ref(current.get())), application);
            break;
        }
        // Lists and tables that manage their own descendants can have thousands of them.
        if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_MANAGES_DESCENDANTS)) continue;
        const gint children = atspi_accessible_get_child_count(current.get(), call.out());
        if (!answered() || call.failed()) continue;
        const size_t mark = stack.size();
        for (gint i = 0; i < children && i < childLimit; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(current.get(), i, call.out());
            if (!answered()) break;
            if (child) stack.push_back(child);
        }
        std::reverse(stack.begin() + std::ptrdiff_t(mark), stack.end());
    }
    for (AtspiAccessible* left : stack) g_object_unref(left);
    if (result) return value(result);
    return error(timedOut ? AXError::cannotComplete : AXError::noValue);
}

bool isDocument(AtspiRole role) {
    switch (role) {
        case ATSPI_ROLE_DOCUMENT_FRAME:
        case ATSPI_ROLE_DOCUMENT_TEXT:
        case ATSPI_ROLE_DOCUMENT_WEB:
        case ATSPI_ROLE_DOCUMENT_EMAIL:
        case ATSPI_ROLE_DOCUMENT_SPREADSHEET:
        case ATSPI_ROLE_DOCUMENT_PRESENTATION:
            return true;
        default:
            return false;
    }
}

bool hasText(AtspiAccessible* accessible) { return Ref<AtspiText>(atspi_accessible_get_text(accessible)).get(); }

// The children of an element (owned references), those on screen first, each group in order.
std::vector<AtspiAccessible*> childrenShowingFirst(AtspiAccessible* accessible, Call& call) {
    std::vector<AtspiAccessible*> showing, hidden;
    const gint count = atspi_accessible_get_child_count(accessible, call.out());
    for (gint i = 0; !call.failed() && i < count && i < caretChildLimit; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, call.out());
        if (!child) continue;
        (hasState(child, ATSPI_STATE_SHOWING) ? showing : hidden).push_back(child);
    }
    showing.insert(showing.end(), hidden.begin(), hidden.end());
    return showing;
}

void release(std::vector<AtspiAccessible*>& accessibles) {
    for (AtspiAccessible* left : accessibles) g_object_unref(left);
    accessibles.clear();
}

// The document the focus is on, or one on screen a few plain containers below it: word
// processors leave the focus on the pane around the document. Owned reference, or null.
AtspiAccessible* focusedDocument(AtspiAccessible* focused, Call& call) {
    std::vector<std::pair<AtspiAccessible*, int>> queue{{static_cast<AtspiAccessible*>(g_object_ref(focused)), 0}};
    AtspiAccessible* document = nullptr;
    for (std::size_t next = 0; next < queue.size() && !document && int(next) < documentSearchBudget; ++next) {
        auto [current, depth] = queue[next];
        const AtspiRole role = atspi_accessible_get_role(current, call.out());
        if (call.failed()) break;
        if (isDocument(role)) {
            document = static_cast<AtspiAccessible*>(g_object_ref(current));
            break;
        }
        // Only through the panes that lay a window out; a focused control keeps its focus.
        const bool pane = role == ATSPI_ROLE_PANEL || role == ATSPI_ROLE_FILLER || role == ATSPI_ROLE_SCROLL_PANE ||
                          role == ATSPI_ROLE_VIEWPORT || role == ATSPI_ROLE_LAYERED_PANE;
        if (!pane || depth >= documentDepth || hasText(current)) continue;
        for (AtspiAccessible* child : childrenShowingFirst(current, call)) {
            if (hasState(child, ATSPI_STATE_SHOWING))
                queue.emplace_back(child, depth + 1);
            else
                g_object_unref(child);
        }
    }
    for (auto& [accessible, depth] : queue) g_object_unref(accessible);
    return document;
}

// The editable text inside a document that holds the caret (toolkits answer −1 for the caret
// of every other paragraph), by a bounded walk that looks at what is on screen first. Owned
// reference, or null.
AtspiAccessible* caretParagraph(AtspiAccessible* document, Call& call) {
    std::vector<AtspiAccessible*> stack = childrenShowingFirst(document, call);
    std::reverse(stack.begin(), stack.end());
    AtspiAccessible* found = nullptr;
    for (int visited = 0; !stack.empty() && !found && visited < caretSearchBudget && !call.failed(); ++visited) {
        Ref<AtspiAccessible> current(stack.back());
        stack.pop_back();
        if (Ref<AtspiText> text(atspi_accessible_get_text(current.get())); text) {
            const gint caret = atspi_text_get_caret_offset(text.get(), call.out());
            if (!call.failed() && caret >= 0 && hasState(current.get(), ATSPI_STATE_EDITABLE) &&
                Ref<AtspiEditableText>(atspi_accessible_get_editable_text(current.get())).get()) {
                found = static_cast<AtspiAccessible*>(g_object_ref(current.get()));
                break;
            }
        }
        std::vector<AtspiAccessible*> children = childrenShowingFirst(current.get(), call);
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    release(stack);
    return found;
}

// The field the user types into when the focus is on a document rather than on a text: the
// paragraph that holds the caret. Null when the focus is on a text already, or on no document.
AtspiAccessible* documentField(const AtspiElement& focused) {
    if (hasText(focused.accessible())) return nullptr;
    Call call(focused);
    Ref<AtspiAccessible> document(focusedDocument(focused.accessible(), call));
    if (!document || hasText(document.get())) return nullptr;
    return caretParagraph(document.get(), call);
}

AXResult<AXValue> children(const AtspiElement& element) {
    Call call(element);
    const gint count = atspi_accessible_get_child_count(element.accessible(), call.out());
    if (call.failed()) return error(call.failure());
    std::vector<AXElement> result;
    for (gint i = 0; i < count && i < childLimit; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(element.accessible(), i, call.out());
        if (call.failed()) return error(call.failure());
        if (child) result.push_back(wrap(child, element));
    }
    return value(std::move(result));
}

AXResult<AXValue> activeWindow(const AtspiElement& application) {
    Call call(application);
    const gint count = atspi_accessible_get_child_count(application.accessible(), call.out());
    if (call.failed()) return error(call.failure());
    for (gint i = 0; i < count && i < childLimit; ++i) {
        AtspiAccessible* window = atspi_accessible_get_child_at_index(application.accessible(), i, call.out());
        if (call.failed()) return error(call.failure());
        if (!window) continue;
        if (hasState(window, ATSPI_STATE_ACTIVE)) return value(wrap(window, application));
        g_object_unref(window);
    }
    return error(AXError::noValue);
}

std::optional<std::string> documentUrl(const AtspiElement& element, Call& call) {
    Ref<AtspiDocument> document(atspi_accessible_get_document(element.accessible()));
    if (!document) return std::nullopt;
    OwnedText url;
    url.text = atspi_document_get_document_attribute_value(document.get(), const_cast<gchar*>("DocURL"), call.out());
    if (call.failed() || url.str().empty()) return std::nullopt;
    return url.str();
}

// Where the element is on the screen: its top-left corner in the root window's coordinates (top
// left, y down) and its size, from the component interface.
AXResult<AXValue> extentAttribute(const AtspiElement& element, std::string_view attribute) {
    Ref<AtspiComponent> component(atspi_accessible_get_component(element.accessible()));
    if (!component) return error(AXError::attributeUnsupported);
    Call call(element);
    const bool position = attribute == "AXPosition";
    AtspiPoint* answer = position ? atspi_component_get_position(component.get(), ATSPI_COORD_TYPE_SCREEN, call.out())
                                  : atspi_component_get_size(component.get(), call.out());
    if (call.failed() || !answer) {
        if (answer) g_free(answer);
        return error(call.failed() ? call.failure() : AXError::noValue);
    }
    const double x = answer->x;
    const double y = answer->y;
    g_free(answer);
    if (position) return value(AXPoint{x, y});
    return value(AXSize{x, y});
}

// Text attributes. A password field's text is never read.
AXResult<AXValue> textAttribute(const AtspiElement& element, AtspiRole role, std::string_view attribute) {
    Ref<AtspiText> text(atspi_accessible_get_text(element.accessible()));
    if (!text) return error(AXError::attributeUnsupported);
    const bool secret = role == ATSPI_ROLE_PASSWORD_TEXT;
    const AtspiTextUnits units = unitsOf(element);
    Call call(element);

    if (attribute == "AXNumberOfCharacters") {
        if (units.utf16Offsets) {
            const gint count = atspi_text_get_character_count(text.get(), call.out());
            if (call.failed()) return error(call.failure());
            return value(std::int64_t(count));
        }
        const auto all = wholeText(text.get(), call);
        if (!all) return error(call.failure());
        return value(utf16Length(*all));
    }
    if (attribute == "AXSelectedTextRange" || attribute == "AXSelectedText") {
        if (secret && attribute == "AXSelectedText") return error(AXError::noValue);
        const auto range = selectionOffsets(text.get(), call);
        if (!range) return error(call.failed() ? call.failure() : AXError::noValue);
        if (attribute == "AXSelectedTextRange" && units.utf16Offsets)
            return value(AXRange{range->start, range->end - range->start});
        const auto all = wholeText(text.get(), call);
        if (!all) return error(call.failure());
        const std::u16string utf16 = toUtf16(*all);
        const std::int64_t start = units.toUtf16(utf16, range->start);
        const std::int64_t end = units.toUtf16(utf16, range->end);
        if (attribute == "AXSelectedText") return value(substringUtf16(*all, {start, end - start}));
        return value(AXRange{start, end - start});
    }
    if (attribute == "AXValue") {
        if (secret) return error(AXError::noValue);
        const auto all = wholeText(text.get(), call);
        if (!all) return error(call.failure());
        return value(*all);
    }
    return error(AXError::attributeUnsupported);
}

bool isTextAttribute(std::string_view attribute) {
    return attribute == "AXValue" || attribute == "AXSelectedText" || attribute == "AXSelectedTextRange" ||
           attribute == "AXNumberOfCharacters";
}

bool isKnownAttribute(std::string_view attribute) {
    static constexpr std::string_view known[] = {
        "AXFocusedUIElement", "AXFocusedWindow", "AXWindows", "AXRole",    "AXSubrole", "AXParent",
        "AXChildren",         "AXValue",         "AXSelectedText", "AXSelectedTextRange", "AXNumberOfCharacters",
        "AXFocused",          "AXURL",           "AXDocument",     "AXPosition",          "AXSize"};
    for (auto name : known)
        if (name == attribute) return true;
    return false;
}

// The element's role, read first on every call: it tells whether the element still answers.
// Toolkits that publish a cache (GTK) have their roles answered from it even once the
// application is gone; the state set then says the element is defunct.
std::optional<AtspiRole> liveRole(const AtspiElement& element, AXError& failure) {
    Call call(element);
    const AtspiRole role = atspi_accessible_get_role(element.accessible(), call.out());
    if (call.failed()) {
        failure = call.failure();
        return std::nullopt;
    }
    if (role == ATSPI_ROLE_INVALID || hasState(element.accessible(), ATSPI_STATE_DEFUNCT)) {
        failure = AXError::invalidUIElement;
        return std::nullopt;
    }
    return role;
}

bool isEditable(const AtspiElement& element) {
    Ref<AtspiEditableText> editable(atspi_accessible_get_editable_text(element.accessible()));
    return editable && hasState(element.accessible(), ATSPI_STATE_EDITABLE);
}

// atspi_init attaches the bus to the default main context before it can be moved to the
// libatspi thread's own; whoever iterates the default context must not dispatch it in between.
// Either the thread that owns that context waits here for an answer, or the context is taken for
// the moment (its owner woken until it lets go between two turns of its loop).
class DefaultContextHold {
public:
    DefaultContextHold() {
        GMainContext* context = g_main_context_default();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!atspiThread().defaultOwnerWaits() && !(held_ = g_main_context_acquire(context)) &&
               std::chrono::steady_clock::now() < until) {
            g_main_context_wakeup(context);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        if (!held_ && !atspiThread().defaultOwnerWaits())
            logger().warning("the default main context stayed busy while the accessibility bus was set up");
    }
    ~DefaultContextHold() {
        if (held_) g_main_context_release(g_main_context_default());
    }
    DefaultContextHold(const DefaultContextHold&) = delete;
    DefaultContextHold& operator=(const DefaultContextHold&) = delete;

private:
    bool held_ = false;
};

}  // namespace

AtspiAccessibilityApi::AtspiAccessibilityApi(std::optional<std::string> sessionBusAddress)
    : trust_(std::move(sessionBusAddress)) {}

// Work handed over before ends first: it may use this object.
AtspiAccessibilityApi::~AtspiAccessibilityApi() {
    if (!atspiThread().isCurrent()) atspiThread().call([] {});
}

bool AtspiAccessibilityApi::isProcessTrusted() { return trust_.isTrusted(); }

// libatspi connects to the accessibility bus once, process-wide; only try once the bus answers,
// so a desktop without one costs the trust check's short bound rather than libatspi's.
bool AtspiAccessibilityApi::connect() {
    if (connected_) return true;
    if (!trust_.isTrusted()) return false;
    int status = 0;
    {
        DefaultContextHold hold;
        status = atspi_init();
        // Every connection, and the work libatspi defers, goes to this thread's own context.
        if (status == 0 || status == 1) atspi_set_main_context(atspiThread().context());
    }
    connected_ = status == 0 || status == 1;  // 1: already set up by someone else in this process
    if (connected_) {
        atspiThread().setConnected();
    } else {
        logger().warning("the accessibility bus could not be reached (%d)", status);
    }
    return connected_;
}

// The calls hop to the libatspi thread (straight through when made there).

void AtspiAccessibilityApi::perform(std::function<void()> work) { atspiThread().post(std::move(work)); }

AXElement AtspiAccessibilityApi::createApplication(std::int32_t pid) {
    return atspiThread().call([&] { return createApplicationHere(pid); });
}

AXError AtspiAccessibilityApi::setMessagingTimeout(const AXElement& element, float seconds) {
    return atspiThread().call([&] { return setMessagingTimeoutHere(element, seconds); });
}

AXResult<AXValue> AtspiAccessibilityApi::copyAttributeValue(const AXElement& element, std::string_view attribute) {
    return atspiThread().call([&] { return copyAttributeValueHere(element, attribute); });
}

AXResult<AXValue> AtspiAccessibilityApi::copyParameterizedAttributeValue(const AXElement& element,
                                                                        std::string_view attribute,
                                                                        const AXValue& parameter) {
    return atspiThread().call([&] { return copyParameterizedAttributeValueHere(element, attribute, parameter); });
}

AXResult<bool> AtspiAccessibilityApi::isAttributeSettable(const AXElement& element, std::string_view attribute) {
    return atspiThread().call([&] { return isAttributeSettableHere(element, attribute); });
}

AXError AtspiAccessibilityApi::setAttributeValue(const AXElement& element, std::string_view attribute,
                                                 const AXValue& value) {
    return atspiThread().call([&] { return setAttributeValueHere(element, attribute, value); });
}

AXElement AtspiAccessibilityApi::createApplicationHere(std::int32_t pid) {
    if (pid <= 0 || !connect()) return {};
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return {};
    auto bound = std::make_shared<Bound>();
    const AtspiElement desktopElement(static_cast<AtspiAccessible*>(g_object_ref(desktop.get())), bound);
    Call call(desktopElement);
    const gint count = atspi_accessible_get_child_count(desktop.get(), call.out());
    for (gint i = 0; i < count && i < childLimit; ++i) {
        Ref<AtspiAccessible> application(atspi_accessible_get_child_at_index(desktop.get(), i, call.out()));
        if (!application) continue;
        const guint owner = atspi_accessible_get_process_id(application.get(), call.out());
        if (!call.failed() && owner == guint(pid))
            return std::make_shared<const AtspiElement>(static_cast<AtspiAccessible*>(g_object_ref(application.get())), bound,
                                                       true);
    }
    return {};
}

AXError AtspiAccessibilityApi::setMessagingTimeoutHere(const AXElement& element, float seconds) {
    const AtspiElement* handle = elementOf(element);
    if (!handle || !(seconds >= 0.0f) || !std::isfinite(seconds)) return AXError::illegalArgument;
    // Zero puts the default back.
    const std::optional<int> milliseconds =
        seconds == 0.0f ? std::nullopt : std::optional<int>(std::max(1, int(std::lround(seconds * 1000.0f))));
    // No request here: setting the bound must not wait on an application that does not answer.
    if (handle->isApplication()) {
        handle->applicationBound()->milliseconds = milliseconds;
        handle->setOwnBound(std::nullopt);
    } else {
        handle->setOwnBound(milliseconds);
    }
    return AXError::success;
}

AXResult<AXValue> AtspiAccessibilityApi::copyAttributeValueHere(const AXElement& element, std::string_view attribute) {
    const AtspiElement* handle = elementOf(element);
    if (!handle) return error(AXError::illegalArgument);
    if (!isKnownAttribute(attribute)) return error(AXError::attributeUnsupported);
    const Call scope(*handle);
    AXError failure = AXError::success;
    const auto role = liveRole(*handle, failure);
    if (!role) return error(failure);
    AtspiAccessible* accessible = handle->accessible();
    const bool application = *role == ATSPI_ROLE_APPLICATION;

    if (attribute == "AXRole") return value(roleName(*handle, *role));
    if (attribute == "AXSubrole") {
        if (*role == ATSPI_ROLE_PASSWORD_TEXT) return value(std::string("AXSecureTextField"));
        return error(AXError::noValue);
    }
    if (attribute == "AXFocused") return value(hasState(accessible, ATSPI_STATE_FOCUSED));
    if (attribute == "AXFocusedUIElement") {
        if (!application) return error(AXError::attributeUnsupported);
        AXResult<AXValue> focus = focusedElement(*handle);
        if (!focus.value) return focus;
        if (AtspiAccessible* field = documentField(*elementOf(std::get<AXElement>(*focus.value))))
            return value(wrap(field, *handle));
        return focus;
    }
    if (attribute == "AXFocusedWindow") return application ? activeWindow(*handle) : error(AXError::attributeUnsupported);
    if (attribute == "AXWindows") return application ? children(*handle) : error(AXError::attributeUnsupported);
    if (attribute == "AXChildren") return children(*handle);
    if (attribute == "AXParent") {
        if (application) return error(AXError::noValue);
        Call call(*handle);
        AtspiAccessible* parent = atspi_accessible_get_parent(accessible, call.out());
        if (call.failed()) {
            if (parent) g_object_unref(parent);
            return error(call.failure());
        }
        if (!parent) return error(AXError::noValue);
        return value(wrap(parent, *handle));
    }
    if (isTextAttribute(attribute)) return textAttribute(*handle, *role, attribute);
    if (attribute == "AXPosition" || attribute == "AXSize") return extentAttribute(*handle, attribute);
    if (attribute == "AXURL" || attribute == "AXDocument") {
        if (attribute == "AXURL" && *role != ATSPI_ROLE_DOCUMENT_WEB) return error(AXError::attributeUnsupported);
        Call call(*handle);
        const auto url = documentUrl(*handle, call);
        if (!url) return error(call.failed() ? call.failure() : AXError::noValue);
        if (attribute == "AXURL") return value(AXURL{*url});
        return value(*url);
    }
    return error(AXError::attributeUnsupported);
}

AXResult<AXValue> AtspiAccessibilityApi::copyParameterizedAttributeValueHere(const AXElement& element,
                                                                        std::string_view attribute,
                                                                        const AXValue& parameter) {
    const AtspiElement* handle = elementOf(element);
    if (!handle) return error(AXError::illegalArgument);
    if (attribute != "AXStringForRange") return error(AXError::attributeUnsupported);
    const auto* range = std::get_if<AXRange>(&parameter);
    if (!range || range->location < 0 || range->length < 0) return error(AXError::illegalArgument);
    const Call scope(*handle);
    AXError failure = AXError::success;
    const auto role = liveRole(*handle, failure);
    if (!role) return error(failure);
    if (*role == ATSPI_ROLE_PASSWORD_TEXT) return error(AXError::noValue);
    Ref<AtspiText> text(atspi_accessible_get_text(handle->accessible()));
    if (!text) return error(AXError::attributeUnsupported);
    Call call(*handle);
    const auto all = wholeText(text.get(), call);
    if (!all) return error(call.failure());
    if (range->location + range->length > utf16Length(*all)) return error(AXError::illegalArgument);
    return value(substringUtf16(*all, {range->location, range->length}));
}

AXResult<bool> AtspiAccessibilityApi::isAttributeSettableHere(const AXElement& element, std::string_view attribute) {
    const AtspiElement* handle = elementOf(element);
    if (!handle) return {AXError::illegalArgument, std::nullopt};
    if (!isKnownAttribute(attribute)) return {AXError::attributeUnsupported, std::nullopt};
    const Call scope(*handle);
    AXError failure = AXError::success;
    if (!liveRole(*handle, failure)) return {failure, std::nullopt};
    if (attribute == "AXSelectedText" || attribute == "AXValue") return {AXError::success, isEditable(*handle)};
    return {AXError::success, false};
}

AXError AtspiAccessibilityApi::setAttributeValueHere(const AXElement& element, std::string_view attribute,
                                                 const AXValue& newValue) {
    const AtspiElement* handle = elementOf(element);
    if (!handle) return AXError::illegalArgument;
    if (attribute != "AXSelectedText" && attribute != "AXValue")
        return isKnownAttribute(attribute) ? AXError::failure : AXError::attributeUnsupported;
    const auto* inserted = std::get_if<std::string>(&newValue);
    if (!inserted) return AXError::illegalArgument;
    const Call scope(*handle);
    AXError failure = AXError::success;
    if (!liveRole(*handle, failure)) return failure;
    Ref<AtspiEditableText> editable(atspi_accessible_get_editable_text(handle->accessible()));
    if (!editable) return AXError::attributeUnsupported;
    if (!hasState(handle->accessible(), ATSPI_STATE_EDITABLE)) return AXError::failure;

    Call call(*handle);
    if (attribute == "AXValue") {
        const bool done = atspi_editable_text_set_text_contents(editable.get(), inserted->c_str(), call.out());
        if (call.failed()) return call.failure();
        return done ? AXError::success : AXError::failure;
    }

    Ref<AtspiText> text(atspi_accessible_get_text(handle->accessible()));
    if (!text) return AXError::attributeUnsupported;
    const AtspiTextUnits units = unitsOf(*handle);
    const auto selection = selectionOffsets(text.get(), call);
    if (!selection) return call.failed() ? call.failure() : AXError::failure;
    if (selection->end > selection->start) {
        const bool deleted = atspi_editable_text_delete_text(editable.get(), gint(selection->start), gint(selection->end), call.out());
        if (call.failed()) return call.failure();
        if (!deleted) return AXError::failure;
    }
    if (!inserted->empty()) {
        const bool done = atspi_editable_text_insert_text(editable.get(), gint(selection->start), inserted->c_str(),
                                                          gint(units.insertLength(*inserted)), call.out());
        if (call.failed()) return call.failure();
        if (!done) return AXError::failure;
    }
    // Some toolkits leave the caret where it was, or put it at the end of the whole text.
    const gint after = gint(selection->start + units.offsetLength(*inserted));
    const gint caret = atspi_text_get_caret_offset(text.get(), call.out());
    if (!call.failed() && caret != after) atspi_text_set_caret_offset(text.get(), after, call.out());
    return AXError::success;
}

}  // namespace platform
