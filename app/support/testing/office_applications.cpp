/*
 * Launches an editor program, finds its window, moves the keyboard focus there and polls until an
 * empty, editable text field holds the focus on the accessibility bus. start() keeps that field
 * and the window's process id; fieldText() reads the text back through the kept field, and stop()
 * forgets both before another start. Each editor supplies its command through launch(), and Writer
 * also replaces textOf(), because its text is spread over paragraph elements.
 */
#include "app/support/testing/office_applications.h"

#include <unistd.h>

#include <fstream>

#include <X11/Xlib.h>

#include "platform/desktop/x11/x11_window_properties.h"

namespace velmar::testing {

using namespace std::chrono_literals;
using platform::AXElement;
using platform::AccessibilityApi;

namespace {

// The viewable top-level window whose process belongs to the process group `group`, and that
// process; a program may run its windows from a child it started (LibreOffice does).
struct GroupWindow {
    // None is zero, so a result left at its defaults means that no window matched; the search loop
    // and start() both test for that.
    Window window = None;
    std::int32_t pid = 0;
};
GroupWindow windowOfGroup(Display* display, pid_t group) {
    // A window can vanish between XQueryTree and the queries below, and Xlib's default handler
    // ends the whole program on such an error.
    platform::x11::ErrorTrap trap(display);
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    GroupWindow found;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
    // XQueryTree lists the children from bottom to top, so the count runs down: with three
    // children it visits 2, 1, 0, and with none the body is never entered.
    for (unsigned i = count; i-- > 0 && !found.window;) {  // topmost first
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        // Under most window managers the root's children are frames, while the process id is a
        // property of the program's own window inside.
        const Window client = platform::x11::clientOf(display, children[i]);
        const auto pid = platform::x11::windowPid(display, client);
        // The check for a positive pid matters because getpgid(0) would answer for the calling
        // process. For a process that has ended getpgid gives -1, which matches no group.
        if (pid && *pid > 0 && ::getpgid(*pid) == group) found = {client, *pid};
    }
    if (children) XFree(children);
    return found;
}

// Nothing of the user's first-run screens, tips or donation bars, and no first-start checks of
// the graphics (which cost several seconds): the profile says it has run this version before.
constexpr const char* kWriterProfile = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="ooSetupInstCompleted" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Setup/Office"><prop oor:name="LastCompatibilityCheckID" oor:op="fuse"><value>40(Build:2)</value></prop></item>
<item oor:path="/org.openoffice.Setup/Product"><prop oor:name="ooSetupLastVersion" oor:op="fuse"><value>7.4</value></prop></item>
<item oor:path="/org.openoffice.Setup/L10N"><prop oor:name="ooLocale" oor:op="fuse"><value>en-US</value></prop></item>
</oor:items>
)";

}  // namespace

bool EditorApplication::start(AccessibilityApi& accessibility, std::string& problem) {
    const Launch what = launch(process_.home());
    if (!process_.start(what.program, what.arguments, what.environment, problem)) return false;
    // The started process has to lead its own process group for the search to match. If it has pid
    // 500 and runs its window from child 507, getpgid(507) is still 500, and pid_ becomes 507.
    const auto group = static_cast<pid_t>(process_.pid());

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        problem = "the display does not answer";
        return false;
    }
    // Names the step that the latest poll got stuck at, so that a timeout reports, for example,
    // "Mousepad never showed the keyboard focus".
    std::string waitingFor = "a window";
    // Each poll returns false at the first condition not yet met. The pid, once found, is kept for
    // later polls, but the focus is checked again every time, since another window may take it
    // meanwhile.
    const bool ready = spinUntilTrue(
        [&] {
            if (!pid_) {
                pid_ = windowOfGroup(display, group).pid;
                if (!pid_) return false;
            }
            waitingFor = "the keyboard focus";
            if (focusedWindowPid() != pid_) {
                // The request may take effect only later, so the next poll checks whether the
                // focus has arrived.
                focusWindowOf(pid_);
                return false;
            }
            waitingFor = "an empty text field focused on the accessibility bus (focused: nothing)";
            const AXElement application = accessibility.createApplication(pid_);
            const auto focused = axAttribute<AXElement>(accessibility, application, "AXFocusedUIElement");
            if (!focused) return false;
            const auto role = axAttribute<std::string>(accessibility, *focused, "AXRole");
            const auto count = axAttribute<std::int64_t>(accessibility, *focused, "AXNumberOfCharacters");
            const auto settable = accessibility.isAttributeSettable(*focused, "AXSelectedText");
            waitingFor = "an empty text field focused on the accessibility bus (focused: " + role.value_or("?") +
                         " of " + (count ? std::to_string(*count) : "?") + " characters" +
                         (settable.value.value_or(false) ? "" : ", not editable") + ")";
            // An optional without a value differs from every value, so a role or count that cannot
            // be read also means "not ready". An editable AXTextArea with 0 characters passes; one
            // with 12 does not.
            if ((role != "AXTextArea" && role != "AXTextField") || count != 0 || !settable.value.value_or(false))
                return false;
            field_ = *focused;
            return true;
        },
        startLimit());
    XCloseDisplay(display);
    if (!ready) {
        problem = name() + " never showed " + waitingFor;
        // The message is complete before this call, which also clears pid_, so a later start()
        // searches for a window afresh.
        stop();
        return false;
    }
    return true;
}

std::optional<std::string> EditorApplication::fieldText(AccessibilityApi& accessibility) {
    // Before a successful start() and after stop() there is no field; textOf() is not called then,
    // so its overrides can count on field_ being set.
    if (!field_) return std::nullopt;
    return textOf(accessibility);
}

std::optional<std::string> EditorApplication::textOf(AccessibilityApi& accessibility) {
    return axAttribute<std::string>(accessibility, field_, "AXValue");
}

void EditorApplication::stop() {
    field_.reset();
    process_.stop();
    pid_ = 0;
}

EditorApplication::Launch WriterApplication::launch(const std::filesystem::path& home) {
    const std::filesystem::path profile = home / "lo";
    std::filesystem::create_directories(profile / "user");
    // The stream does not create folders, so they are made first. The temporary stream closes at
    // the end of this statement, which puts the profile on disk before the program starts.
    std::ofstream(profile / "user" / "registrymodifications.xcu") << kWriterProfile;
    return {"soffice",
            {"--writer", "--norestore", "--nologo", "--nolockcheck", "-env:UserInstallation=file://" + profile.string()},
            {{"SAL_USE_VCLPLUGIN", "gtk3"}}};
}

std::optional<std::string> WriterApplication::textOf(AccessibilityApi& accessibility) {
    // Goes up from the remembered paragraph to its parent and reads all the children, so
    // paragraphs added after start() are included.
    const auto document = axAttribute<AXElement>(accessibility, field_, "AXParent");
    const auto paragraphs = axAttribute<std::vector<AXElement>>(accessibility, document.value_or(AXElement()), "AXChildren");
    if (!paragraphs) return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < paragraphs->size(); ++i) {
        const auto paragraph = axAttribute<std::string>(accessibility, (*paragraphs)[i], "AXValue");
        // One unreadable paragraph voids the whole result, so a caller never takes a shortened
        // text for the full one.
        if (!paragraph) return std::nullopt;
        // The line break goes before every paragraph but the first: "a", "" and "b" give "a\n\nb",
        // with no break at the end.
        text += (i ? "\n" : "") + *paragraph;
    }
    return text;
}

EditorApplication::Launch MousepadApplication::launch(const std::filesystem::path&) {
    return {"mousepad", {}, {}};
}

EditorApplication::Launch FocusWriterApplication::launch(const std::filesystem::path&) {
    return {"focuswriter", {}, {}};
}

}  // namespace velmar::testing
