/*
 * Checks X11Workspace and desktopFileIdOfProcess against a live X server and real processes. The
 * workspace tests arrange windows, the input focus and the root window's properties, then compare
 * the returned application records with the pids and class names they chose. They share one
 * display and its root window, so focus and root properties are common state that each test sets
 * up for itself. Forked children supply pids that are unreaped or gone. The last suite reads the
 * environment of a spawned shell and has no DISPLAY check.
 */
#include "platform/desktop/x11/x11_workspace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <X11/Xatom.h>

#include "platform/desktop/x11/testing/x11_test_window.h"

namespace platform {
namespace {

class X11WorkspaceDesktopTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so a missing display shows up as
    // this message.
    void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session"; }
};

TEST_F(X11WorkspaceDesktopTest, TheFocusedWindowsProcessIsFrontmost) {
    X11TestWindow window(windowOptions([](auto& o) { o.className = "VelmarNotes"; }));
    ASSERT_TRUE(window.ready()) << window.problem();
    ASSERT_TRUE(window.focus());
    X11Workspace workspace;
    const auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->processIdentifier, getpid());
    // Both names are the class given to the window, not the name of the test binary.
    EXPECT_EQ(front->bundleIdentifier, "VelmarNotes");
    EXPECT_EQ(front->localizedName, "VelmarNotes");
    EXPECT_FALSE(front->terminated);
    EXPECT_EQ(workspace.currentProcessIdentifier(), getpid());
}

TEST_F(X11WorkspaceDesktopTest, TheWindowManagersActiveWindowWinsOverTheInputFocus) {
    // This window belongs to another process, so the focus and the active window lead to different
    // pids and the test can tell which one answered.
    X11ChildWindow child(windowOptions([](auto& o) { o.className = "VelmarChild"; }));
    ASSERT_TRUE(child.ready());
    // Held by pointer so that the window can be destroyed midway while the root property still
    // carries its id.
    auto active = std::make_unique<X11TestWindow>(windowOptions([](auto& o) { o.className = "VelmarActive"; }));
    // Mapped without asking for the focus, which has to stay with the child for the first check.
    ASSERT_TRUE(active->map());
    X11Workspace workspace;
    // The child's window holds the focus.
    ASSERT_EQ(workspace.frontmostApplication().value_or(RunningApplication{}).processIdentifier, child.pid());
    EXPECT_EQ(workspace.frontmostApplication()->bundleIdentifier, "VelmarChild");

    // Only the root property changes here; the focus is still the child's, yet the answer must
    // switch to this process.
    active->markActive();
    const auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->processIdentifier, getpid());
    EXPECT_EQ(front->localizedName, "VelmarActive");

    // The active window is gone but still named on the root: the focus answers.
    active.reset();
    // The default record turns a missing answer into a failed comparison instead of a dereference
    // of an empty optional.
    EXPECT_EQ(workspace.frontmostApplication().value_or(RunningApplication{}).processIdentifier, child.pid());
}

TEST_F(X11WorkspaceDesktopTest, AFramedWindowIsFoundByItsFrame) {
    X11TestWindow window(windowOptions([](auto& o) { o.className = "VelmarFramed"; }));
    ASSERT_TRUE(window.frame());
    X11Workspace workspace;
    // A window manager names the client; the focus may rest on the frame.
    window.markActive();
    EXPECT_EQ(workspace.frontmostApplication().value_or(RunningApplication{}).localizedName, "VelmarFramed");
    // With the property gone only the focus can answer, so the rest tests the way from a frame to
    // its client.
    XDeleteProperty(window.display(), DefaultRootWindow(window.display()),
                    XInternAtom(window.display(), "_NET_ACTIVE_WINDOW", False));
    Window frame = None, root = None, *children = nullptr;
    unsigned count = 0;
    // The window's parent is the frame. The child list comes along with it and is ours to free.
    ASSERT_TRUE(XQueryTree(window.display(), window.window(), &root, &frame, &children, &count));
    if (children) XFree(children);
    XSetInputFocus(window.display(), frame, RevertToParent, CurrentTime);
    // Waits until the server has handled the delete and the focus change, so the next query sees
    // both.
    XSync(window.display(), False);
    const auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->processIdentifier, getpid());
    EXPECT_EQ(front->localizedName, "VelmarFramed");
}

TEST_F(X11WorkspaceDesktopTest, AFocusedWindowWithoutProcessIdGivesNoFrontmostApplication) {
    X11TestWindow window;
    ASSERT_TRUE(window.focus());
    // The window keeps the focus but no longer tells its owner. The result must then be empty, not
    // a record with a made-up pid.
    XDeleteProperty(window.display(), window.window(), XInternAtom(window.display(), "_NET_WM_PID", False));
    XSync(window.display(), False);
    X11Workspace workspace;
    EXPECT_FALSE(workspace.frontmostApplication().has_value());
}

// Takes a pid through the states the lookup tells apart: alive, exited but not reaped (found,
// terminated), and reaped (not found).
TEST_F(X11WorkspaceDesktopTest, RunningApplicationsComeFromTheProcessTable) {
    X11Workspace workspace;
    const auto self = workspace.runningApplication(getpid());
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->processIdentifier, getpid());
    EXPECT_FALSE(self->terminated);
    EXPECT_TRUE(self->localizedName.has_value());

    const pid_t zombie = fork();
    // _exit skips the exit handlers and stdio flushing that the child copied from the test
    // process.
    if (zombie == 0) _exit(0);
    ASSERT_GT(zombie, 0);
    // Not reaped yet: a zombie until waitpid.
    siginfo_t info{};
    // WNOWAIT blocks until the child has exited but leaves it unreaped, so the zombie surely
    // exists during the lookup.
    ASSERT_EQ(waitid(P_PID, zombie, &info, WEXITED | WNOWAIT), 0);
    const auto dead = workspace.runningApplication(zombie);
    ASSERT_TRUE(dead.has_value());
    EXPECT_TRUE(dead->terminated);

    ASSERT_EQ(waitpid(zombie, nullptr, 0), zombie);
    EXPECT_FALSE(workspace.runningApplication(zombie).has_value());
    EXPECT_FALSE(workspace.runningApplication(0).has_value());
}

TEST_F(X11WorkspaceDesktopTest, ARunningApplicationIsNamedByItsWindow) {
    X11ChildWindow child(windowOptions([](auto& o) { o.className = "VelmarChild"; }));
    ASSERT_TRUE(child.ready());
    X11Workspace workspace;
    const auto application = workspace.runningApplication(child.pid());
    ASSERT_TRUE(application.has_value());
    // The class is known only from the window, so a lookup by pid has to find the child's window
    // as well as its process.
    EXPECT_EQ(application->bundleIdentifier, "VelmarChild");
    EXPECT_FALSE(application->terminated);
}

TEST_F(X11WorkspaceDesktopTest, RunningApplicationsAreTheOwnersOfTheClientList) {
    X11ChildWindow first(windowOptions([](auto& o) { o.className = "VelmarFirst"; }));
    X11ChildWindow second(windowOptions([](auto& o) { o.className = "VelmarSecond"; }));
    ASSERT_TRUE(first.ready() && second.ready());
    X11TestWindowOptions secondsOtherOptions;
    secondsOtherOptions.className = "VelmarSecondOther";
    // This process creates the window but declares the second child's pid, so two windows with
    // different classes claim one process.
    secondsOtherOptions.pid = second.pid();
    X11TestWindow secondsOther(secondsOtherOptions);
    X11TestWindow withoutPid(windowOptions([](auto& o) { o.className = "VelmarNoPid"; }));
    // A window whose process has gone.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    // Reaped before the list is read, so the pid is not even a zombie's.
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    X11TestWindowOptions goneOptions;
    goneOptions.className = "VelmarGone";
    goneOptions.pid = gone;
    X11TestWindow ofGone(goneOptions);
    ASSERT_TRUE(secondsOther.ready() && withoutPid.ready() && ofGone.ready());
    Display* display = withoutPid.display();
    XDeleteProperty(display, withoutPid.window(), XInternAtom(display, "_NET_WM_PID", False));
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    // Five windows must give two applications: the second child comes first, withoutPid and ofGone
    // drop out, the first child follows, and secondsOther repeats a pid already listed.
    const unsigned long windows[] = {second.window(), withoutPid.window(), ofGone.window(), first.window(),
                                     secondsOther.window()};
    // For format 32 Xlib reads an array of C long, whatever its size, hence unsigned long above.
    // The 5 counts elements and must match the array.
    XChangeProperty(display, DefaultRootWindow(display), clientList, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(windows), 5);
    XSync(display, False);

    X11Workspace workspace;
    const auto applications = workspace.runningApplications();
    std::vector<std::int32_t> pids;
    std::vector<std::optional<std::string>> identifiers;
    for (const auto& application : applications) {
        pids.push_back(application.processIdentifier);
        identifiers.push_back(application.bundleIdentifier);
        EXPECT_FALSE(application.terminated);
    }
    // One entry per process, in the list's order, named by its first window there.
    EXPECT_EQ(pids, (std::vector<std::int32_t>{second.pid(), first.pid()}));
    EXPECT_EQ(identifiers, (std::vector<std::optional<std::string>>{"VelmarSecond", "VelmarFirst"}));

    // Clears the shared root for later tests, and shows that a missing list gives an empty result.
    XDeleteProperty(display, DefaultRootWindow(display), clientList);
    XSync(display, False);
    EXPECT_TRUE(workspace.runningApplications().empty());
}

// The child's whole environment as NAME=value entries, and the id expected from it, or nullopt for
// none.
struct DesktopFileCase {
    std::vector<std::string> environment;
    std::optional<std::string> id;
};

class DesktopFileIdTest : public ::testing::TestWithParam<DesktopFileCase> {};

TEST_P(DesktopFileIdTest, TheLaunchersHintNamesTheApplication) {
    std::vector<char*> envp;
    // The pointers refer to the parameter's own strings, which outlive the spawn; the cast is
    // there because posix_spawn takes char* entries.
    for (auto& entry : const_cast<std::vector<std::string>&>(GetParam().environment)) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The shell says when it runs: until then the kernel may still show an empty environment.
    char* const argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                          const_cast<char*>("echo up; read unused"), nullptr};
    int out[2], in[2];
    // The child keeps just the dup2 copies, which lose the close-on-exec flag. If it inherited
    // in[1], its own read would never see the end of input.
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's copy closed, a shell that dies early ends the read below with 0 instead of
    // blocking it.
    close(out[1]);
    close(in[0]);
    char byte = 0;
    ASSERT_EQ(read(out[0], &byte, 1), 1);
    const auto id = desktopFileIdOfProcess(child);
    // End of input lets the shell's read return and the shell exit. This must precede waitpid, or
    // both sides would wait forever.
    close(in[1]);
    close(out[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(id, GetParam().id);
}

// The id is the file name without directory and ".desktop". With both hints set the GIO one wins,
// although it is listed second; an empty hint or an empty environment gives no id.
INSTANTIATE_TEST_SUITE_P(
    Hints, DesktopFileIdTest,
    ::testing::Values(
        DesktopFileCase{{"GIO_LAUNCHED_DESKTOP_FILE=/usr/share/applications/org.gnome.TextEditor.desktop"},
                        "org.gnome.TextEditor"},
        DesktopFileCase{{"BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/firefox_firefox.desktop"},
                        "firefox_firefox"},
        DesktopFileCase{{"BAMF_DESKTOP_FILE_HINT=/opt/other.desktop", "GIO_LAUNCHED_DESKTOP_FILE=/x/org.kde.kate.desktop"},
                        "org.kde.kate"},
        DesktopFileCase{{"GIO_LAUNCHED_DESKTOP_FILE=", "HOME=/tmp"}, std::nullopt},
        DesktopFileCase{{}, std::nullopt}));

}  // namespace
}  // namespace platform
