// The built program's tray item as a person meets it in two kinds of tray: docked in a real
// XEmbed tray (Debian's trayer) and opened with a click or a right click, its menu read over
// AT-SPI and chosen from with the pointer; and offered to a StatusNotifier host (the watcher and
// host of tests/desktop_apps on the session bus), its menu read and chosen from over dbusmenu.
// Each test starts its own tray before the program: Qt picks the kind of tray as it starts.
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>

#include <gtest/gtest.h>

#include "app/shell/testing/tavrin_process.h"
#include "app/support/testing/real_applications.h"
#include "app/support/testing/x11_test_pointer.h"
#include "platform/desktop/dbus/testing/session_bus_stand_in.h"

// After Qt's headers: Xlib's macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velmar {
namespace {

using namespace std::chrono_literals;
using platform::percentDecode;

// The words of one answer line of a tests/desktop_apps program.
std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A "<field>:<field>:..." of percent-encoded fields.
std::vector<std::string> fieldsOf(const std::string& word) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const auto colon = word.find(':', start);
        fields.push_back(percentDecode(word.substr(start, colon - start)));
        if (colon == std::string::npos) return fields;
        start = colon + 1;
    }
}

// Polls `done` until it holds or `limit` passed; whether it holds.
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// One row of the menu as the tray shows it; the shortcut as the host names its keys.
struct Row {
    std::string text;
    bool enabled = true;
    std::string shortcut;
    bool separator = false;

    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    if (row.separator) return out << "---";
    return out << row.text << (row.enabled ? " [on]" : " [off]") << (row.shortcut.empty() ? "" : " " + row.shortcut);
}

const Row kDivider{"", true, "", true};
const std::string kInputNoticeMark = "\u26A0\uFE0E ";

// The rows of an idle program with nothing dictated yet. The session's microphone is a pipe the
// program may flag as virtual: that notice row, when there, is checked on its own and left out.
std::vector<Row> idleRows(const std::string& insertShortcut, const std::string& quitShortcut) {
    return {{"Velmar · Připraveno", false, "", false},
            kDivider,
            {"Otevřít Velmar", true, "", false},
            {"Vložit poslední diktát", false, insertShortcut, false},
            kDivider,
            {"Ukončit Velmar", true, quitShortcut, false}};
}

std::vector<Row> withoutInputNotice(std::vector<Row> rows) {
    std::erase_if(rows, [](const Row& row) {
        if (row.text.rfind(kInputNoticeMark, 0) != 0) return false;
        EXPECT_FALSE(row.enabled) << row;
        EXPECT_GT(row.text.size(), kInputNoticeMark.size() + 10) << row;
        return true;
    });
    return rows;
}

// The rows of a menu as a tray program answers them, each "<kind>:<enabled>:<text>:<shortcut>:<where>",
// and where the tray finds the row called `chosen`: the menu item's id or its rectangle.
std::vector<Row> rowsOf(const std::vector<std::string>& words, const std::string& itemKind, const std::string& chosen,
                        std::string& chosenWhere) {
    std::vector<Row> rows;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const auto fields = fieldsOf(words[i]);
        if (fields.size() != 5) {
            ADD_FAILURE() << "not a row: " << words[i];
            continue;
        }
        if (fields[0] == "separator") {
            rows.push_back(kDivider);
            continue;
        }
        EXPECT_EQ(fields[0], itemKind) << words[i];
        rows.push_back({fields[2], fields[1] == "1", fields[3], false});
        if (fields[2] == chosen) chosenWhere = fields[4];
    }
    return rows;
}

class TrayItemDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
        ASSERT_NO_FATAL_FAILURE(platform::readSessionBusAddress(sessionBus));
    }

    // After "Ukončit Velmar" was chosen: the program quits by itself, cleanly, and not through a
    // signal.
    void expectQuitsByItself() {
        ASSERT_TRUE(tavrin.waitForExit(15000)) << "choosing the quit item did not end the program:\n" << tavrin.log();
        EXPECT_TRUE(tavrin.exitedNormally()) << tavrin.log();
        EXPECT_EQ(tavrin.exitCode(), 0) << tavrin.log();
        EXPECT_NE(tavrin.log().find("[shell] quit"), std::string::npos) << tavrin.log();
        EXPECT_EQ(tavrin.log().find("quit signal received"), std::string::npos) << tavrin.log();
    }

    // The program of tests/desktop_apps called `program`, on the session bus.
    void startDesktopApp(const std::string& program, std::optional<platform::DesktopAppProcess>& process) {
        std::string problem;
        auto started = platform::startDesktopApp(program, problem);
        ASSERT_TRUE(started) << problem;
        process.emplace(std::move(*started));
    }

    // A click on the bare screen, away from every window, closes the menu.
    void closeMenuByClickingAway(testing::X11TestPointer& pointer, platform::DesktopAppProcess& reader) {
        pointer.click(2, 797);
        ASSERT_TRUE(pollUntil([&] { return reader.command("menu " + std::to_string(pid)) == "none"; }))
            << "the menu stayed open";
    }

    void startTavrin() {
        std::string problem;
        ASSERT_TRUE(tavrin.start(problem)) << problem;
        pid = tavrin.pid();
        EXPECT_EQ(tavrin.log().find("no system tray"), std::string::npos) << tavrin.log();
    }

    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    QApplication app{argc, argv};
    std::string sessionBus;
    testing::TavrinProcess tavrin;
    qint64 pid = 0;
};

// ---- the XEmbed tray ----

// The session's X server as the test looks at it.
class XScreen {
public:
    XScreen() : display_(XOpenDisplay(nullptr)) {}
    ~XScreen() {
        if (display_) XCloseDisplay(display_);
    }
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool open() const { return display_ != nullptr; }

    bool trayHasOwner() {
        return XGetSelectionOwner(display_, XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False)) != None;
    }

    // A viewable window of process `pid` that another program's window holds: the docked icon.
    std::optional<Window> dockedWindowOf(qint64 pid) {
        const Window root = DefaultRootWindow(display_);
        std::optional<Window> found;
        std::function<void(Window, int)> walk = [&](Window window, int depth) {
            Window rootReturn = 0, parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display_, window, &rootReturn, &parent, &children, &count)) return;
            for (unsigned i = 0; i < count && !found; ++i) {
                if (depth >= 1 && pidOf(children[i]) == pid && viewable(children[i])) {
                    found = children[i];
                } else {
                    // Our own top-level windows hold nothing docked.
                    if (depth == 0 && pidOf(children[i]) == pid) continue;
                    walk(children[i], depth + 1);
                }
            }
            if (children) XFree(children);
        };
        walk(root, 0);
        return found;
    }

    // The window's rectangle on the screen: x, y, width, height.
    std::array<int, 4> screenRect(Window window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return {x, y, attributes.width, attributes.height};
    }

    // How many pixels of the rectangle differ from its top-left corner's colour, as shown.
    int drawnPixels(const std::array<int, 4>& rect) {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), rect[0], rect[1], rect[2], rect[3], AllPlanes,
                                  ZPixmap);
        if (!image) return 0;
        const unsigned long background = XGetPixel(image, 0, 0);
        int drawn = 0;
        for (int y = 0; y < rect[3]; ++y)
            for (int x = 0; x < rect[2]; ++x) drawn += XGetPixel(image, x, y) != background;
        XDestroyImage(image);
        return drawn;
    }

private:
    qint64 pidOf(Window window) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        qint64 pid = 0;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                               &type, &format, &count, &after, &data) == Success &&
            data) {
            if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<unsigned long*>(data);
            XFree(data);
        }
        return pid;
    }
    bool viewable(Window window) {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
    }

    Display* display_;
};

TEST_F(TrayItemDesktopTest, AnXEmbedTrayDocksTheIconAndEitherClickOpensItsMenu) {
    XScreen screen;
    ASSERT_TRUE(screen.open());
    testing::ProgramProcess tray;
    std::string problem;
    ASSERT_TRUE(tray.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"}, {},
                           problem))
        << problem;
    ASSERT_TRUE(pollUntil([&] { return screen.trayHasOwner(); })) << "trayer took no tray selection";
    // The reader listens before the program starts, so that the program's accessibility bridge
    // finds its event listener registered from the outset; a listener that registers while the
    // bridge starts can go unseen, and the menu's events are then never sent.
    std::optional<platform::DesktopAppProcess> reader;
    ASSERT_NO_FATAL_FAILURE(startDesktopApp("velmar-accessible-menu", reader));
    ASSERT_NO_FATAL_FAILURE(startTavrin());

    std::optional<Window> icon;
    ASSERT_TRUE(pollUntil([&] { return (icon = screen.dockedWindowOf(pid)).has_value(); }))
        << "the tray holds no window of the program";
    const auto rect = screen.screenRect(*icon);
    EXPECT_GE(rect[2], 16);
    EXPECT_GE(rect[3], 16);
    // The microphone symbol, drawn on the tray's background.
    EXPECT_TRUE(pollUntil([&] { return screen.drawnPixels(rect) > 20; })) << "the docked icon is blank";

    testing::X11TestPointer pointer;
    ASSERT_TRUE(pointer.ready()) << pointer.problem();
    // A click opens the menu as a right click does: it is all the item offers.
    for (const unsigned button : {1u, 3u}) {
        SCOPED_TRACE(button == 1 ? "click" : "right click");
        std::string answer;
        auto menuShows = [&] {
            answer = reader->command("menu " + std::to_string(pid));
            return answer.rfind("menu", 0) == 0;
        };
        // A loaded machine may still be settling the docked icon's place when the first click
        // comes: the user clicks again, where the icon is now.
        bool shown = false;
        for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
            const auto now = screen.screenRect(*icon);
            pointer.click(now[0] + now[2] / 2, now[1] + now[3] / 2, button);
            shown = pollUntil(menuShows, 4s);
        }
        ASSERT_TRUE(shown) << "no menu showed: " << answer;
        std::string quitRect;
        // Qt's accessibility gives the shortcuts' portable form, where Super is "Meta".
        EXPECT_EQ(withoutInputNotice(rowsOf(wordsOf(answer), "menu item", "Ukončit Velmar", quitRect)),
                  idleRows("Meta+Shift+V", "Ctrl+Q"));
        std::array<int, 4> quit{};
        ASSERT_EQ(std::sscanf(quitRect.c_str(), "%d,%d,%d,%d", &quit[0], &quit[1], &quit[2], &quit[3]), 4) << quitRect;
        ASSERT_GT(quit[2], 0);
        if (button == 1) {
            ASSERT_NO_FATAL_FAILURE(closeMenuByClickingAway(pointer, *reader));
        } else {
            pointer.click(quit[0] + quit[2] / 2, quit[1] + quit[3] / 2);
        }
    }
    expectQuitsByItself();
}

// ---- the StatusNotifier tray ----

TEST_F(TrayItemDesktopTest, AStatusNotifierHostShowsTheItemAndItsMenuQuits) {
    std::optional<platform::DesktopAppProcess> watcher, host;
    ASSERT_NO_FATAL_FAILURE(startDesktopApp("velmar-status-notifier-watcher", watcher));
    ASSERT_NO_FATAL_FAILURE(startDesktopApp("velmar-status-notifier-host", host));
    ASSERT_NO_FATAL_FAILURE(startTavrin());

    std::vector<std::string> items;
    std::string answer;
    ASSERT_TRUE(pollUntil([&] {
        answer = host->command("items");
        items = wordsOf(answer);
        return items.size() > 1;
    })) << "the program registered no item with the watcher: " << answer;
    ASSERT_EQ(items.size(), 2u) << "one item only, got " << items.size() - 1;
    const std::string entry = items[1];
    EXPECT_EQ(host->command("owner " + entry), "owner " + std::to_string(pid));

    std::map<std::string, std::string> item;
    const auto itemWords = wordsOf(host->command("item " + entry));
    ASSERT_FALSE(itemWords.empty());
    ASSERT_EQ(itemWords.front(), "item") << itemWords.size();
    for (std::size_t i = 1; i < itemWords.size(); ++i) {
        const auto equals = itemWords[i].find('=');
        item[itemWords[i].substr(0, equals)] = percentDecode(itemWords[i].substr(equals + 1));
    }
    EXPECT_EQ(item["Status"], "Active");
    EXPECT_EQ(item["Category"], "ApplicationStatus");
    EXPECT_EQ(item["ToolTip"], "Velmar");
    EXPECT_FALSE(item["Menu"].empty());
    // No themed icon: the microphone comes as pixels, drawn at each size.
    EXPECT_EQ(item["IconName"], "");
    ASSERT_FALSE(item["pixmaps"].empty());
    std::istringstream pixmaps(item["pixmaps"]);
    for (std::string pixmap; std::getline(pixmaps, pixmap, ',');) {
        int width = 0, height = 0, opaque = 0;
        ASSERT_EQ(std::sscanf(pixmap.c_str(), "%dx%d:%d", &width, &height, &opaque), 3) << pixmap;
        EXPECT_GT(opaque, width * height / 30) << pixmap;
        EXPECT_LT(opaque, width * height / 2) << pixmap;
    }

    // Hosts that call Activate on a click get the menu there too.
    std::optional<platform::DesktopAppProcess> reader;
    ASSERT_NO_FATAL_FAILURE(startDesktopApp("velmar-accessible-menu", reader));
    testing::X11TestPointer pointer;
    ASSERT_TRUE(pointer.ready()) << pointer.problem();
    pointer.moveTo(1270, 10);
    EXPECT_EQ(host->command("activate " + entry + " 1270 10"), "ok");
    EXPECT_TRUE(pollUntil([&] { return reader->command("menu " + std::to_string(pid)).rfind("menu", 0) == 0; }))
        << "activating the item showed no menu";
    ASSERT_NO_FATAL_FAILURE(closeMenuByClickingAway(pointer, *reader));

    answer = host->command("menu " + entry);
    ASSERT_EQ(answer.rfind("menu", 0), 0u) << answer;
    std::string quitId;
    EXPECT_EQ(withoutInputNotice(rowsOf(wordsOf(answer), "standard", "Ukončit Velmar", quitId)),
              idleRows("Super+Shift+V", "Control+Q"));
    ASSERT_FALSE(quitId.empty());

    EXPECT_EQ(host->command("click " + entry + " " + quitId), "ok");
    expectQuitsByItself();
    // Gone from the bus, the item leaves the tray.
    EXPECT_TRUE(pollUntil([&] { return host->command("items") == "items"; }));
}

}  // namespace
}  // namespace velmar
