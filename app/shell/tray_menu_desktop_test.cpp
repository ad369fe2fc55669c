/*
 * Drives TrayMenu inside the test process on an X11 desktop session and reads the results back
 * from its QMenu and tray icon. Tests feed menu inputs through refresh, flatten the resulting
 * actions into rows, and compare those with the expected Czech texts, states and shortcuts. Others
 * trigger actions and check what the callbacks did, or count the pixels of the drawn symbols. The
 * fixture holds the QApplication, which has to exist before a TrayMenu is made.
 */
#include "app/shell/tray_menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>

namespace velmar {
namespace {

struct Row {
    std::string text;
    bool enabled;
    std::string shortcut;
    bool separator;

    // Compares all four fields, so a divider matches only if its text, enabled state and shortcut
    // agree too.
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << (row.separator ? "---" : row.text) << (row.enabled ? " [on]" : " [off]") << " " << row.shortcut;
}

// The rows with their shortcuts as the menu draws them.
std::vector<Row> rowsOf(const QMenu& menu) {
    std::vector<Row> rows;
    for (QAction* action : menu.actions()) {
        // The text is taken raw, with '&' still doubled: "Chyba & co" reads back as "Chyba && co".
        // NativeText goes through Qt's translators, so the KeyNames one that TrayMenu installs
        // turns "Meta+Shift+V" into "Super+Shift+V".
        rows.push_back({action->text().toStdString(), action->isEnabled(),
                        action->shortcut().toString(QKeySequence::NativeText).toStdString(), action->isSeparator()});
    }
    return rows;
}

// The first action whose raw text matches exactly, or null, which tests also use to show that a
// row is gone.
QAction* actionNamed(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text) return action;
    return nullptr;
}

class TrayMenuDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }

    TrayMenu makeMenu() {
        // The callbacks are matched by position with TrayMenuActions: open, insert, cancel, quit.
        // A QObject can't be copied or moved, so the menu must be returned as an unnamed
        // temporary, built directly in the caller's variable.
        return TrayMenu({[this] { calls.push_back("open"); }, [this] { calls.push_back("insert"); },
                         [this] { calls.push_back("cancel"); }, [this] { calls.push_back("quit"); }});
    }

    // QApplication keeps referring to argc and argv, so they are static and outlive it.
    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    QApplication app{argc, argv};
    std::vector<std::string> calls;
};

// What rowsOf yields for a separator: an enabled action without text or shortcut.
const Row kDivider{"", true, "", true};

TEST_F(TrayMenuDesktopTest, MenuShowsTheStatusAndTheCommandsOfEachState) {
    // The constructor already builds the menu from default inputs, so rows exist before the first
    // refresh.
    TrayMenu tray({});
    EXPECT_EQ(rowsOf(*tray.menu()),
              (std::vector<Row>{{"Velmar · Připraveno", false, "", false},
                                kDivider,
                                {"Otevřít Velmar", true, "", false},
                                {"Vložit poslední diktát", false, "Super+Shift+V", false},
                                kDivider,
                                {"Ukončit Velmar", true, "Ctrl+Q", false}}));
    EXPECT_EQ(tray.iconName(), "mic");
    EXPECT_EQ(tray.trayIcon()->toolTip(), "Velmar");
    EXPECT_EQ(tray.trayIcon()->contextMenu(), tray.menu());

    // While recording, the insert row stays off even though there is a text, "Ahoj", to insert.
    tray.refresh({DictationState::recording, false, "Chyba & co", "Vstup chybí", "Ahoj"});
    EXPECT_EQ(rowsOf(*tray.menu()),
              (std::vector<Row>{{"Velmar · Poslouchám", false, "", false},
                                {"Chyba && co", false, "", false},
                                {"⚠︎ Vstup chybí", false, "", false},
                                kDivider,
                                {"Otevřít Velmar", true, "", false},
                                {"Vložit poslední diktát", false, "Super+Shift+V", false},
                                {"Zrušit diktování", true, "", false},
                                kDivider,
                                {"Ukončit Velmar", true, "Ctrl+Q", false}}));
    EXPECT_EQ(tray.iconName(), "mic.fill");

    // The same "Ahoj" now enables the insert row, and the cancel row disappears.
    tray.refresh({DictationState::success, true, {}, {}, "Ahoj"});
    EXPECT_EQ(tray.menu()->actions().front()->text(), "Velmar · Offline");
    EXPECT_TRUE(actionNamed(*tray.menu(), "Vložit poslední diktát")->isEnabled());
    EXPECT_EQ(actionNamed(*tray.menu(), "Zrušit diktování"), nullptr);
    EXPECT_EQ(tray.iconName(), "mic");
}

TEST_F(TrayMenuDesktopTest, TriggeringACommandCallsItsAction) {
    TrayMenu tray = makeMenu();
    tray.refresh({DictationState::recording, false, {}, {}, {}});
    for (const char* text : {"Otevřít Velmar", "Zrušit diktování", "Ukončit Velmar"}) {
        QAction* action = actionNamed(*tray.menu(), QString::fromUtf8(text));
        ASSERT_NE(action, nullptr) << text;
        action->trigger();
    }
    // Triggering a disabled action does nothing, so inserting needs this state, with a text and no
    // recording.
    tray.refresh({DictationState::idle, false, {}, {}, "Ahoj"});
    actionNamed(*tray.menu(), "Vložit poslední diktát")->trigger();
    // The status line is text only.
    tray.menu()->actions().front()->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"open", "cancel", "quit", "insert"}));
}

TEST_F(TrayMenuDesktopTest, AnActionThatChangesTheMenuFromItsTriggerIsSafe) {
    TrayMenu* trayPointer = nullptr;
    // The callback needs the menu that is still being constructed, so it captures the pointer by
    // reference and reads it only when triggered. The refresh then replaces the very action whose
    // signal is being delivered.
    TrayMenu tray({{}, {}, [&] { trayPointer->refresh({DictationState::idle, false, "Zrušeno", {}, {}}); }, {}});
    trayPointer = &tray;
    tray.refresh({DictationState::recording, false, {}, {}, {}});
    actionNamed(*tray.menu(), "Zrušit diktování")->trigger();
    EXPECT_EQ(tray.menu()->actions().at(1)->text(), "Zrušeno");
    // No event loop runs here, so the deleteLater calls of rebuild are carried out by hand; the
    // menu must still be usable afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(actionNamed(*tray.menu(), "Zrušit diktování"), nullptr);
}

// Pixels the symbol covers at the tray's size.
int coverage(const char* symbolName) {
    const QImage image = TrayMenu::symbol(symbolName).pixmap(24, 24).toImage();
    int opaque = 0;
    // Counts pixels more than about half opaque, leaving out faint antialiased edges.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 128;
    return opaque;
}

TEST_F(TrayMenuDesktopTest, SymbolsAreDrawn) {
    EXPECT_GT(coverage("mic"), 20);
    // The filled capsule covers more than the outline.
    EXPECT_GT(coverage("mic.fill"), coverage("mic") + 10);
}

TEST_F(TrayMenuDesktopTest, ReportsWhetherTheSessionHasASystemTray) {
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    // The answer is only reported, not asserted: the test passes with or without a tray.
    RecordProperty("systemTrayAvailable", available ? "true" : "false");
    std::cout << "system tray available: " << (available ? "yes" : "no") << "\n";
    TrayMenu tray({});
    tray.show();  // also without a tray: Qt keeps the item for when one appears
    EXPECT_FALSE(tray.trayIcon()->icon().pixmap(22, 22).isNull());
}

}  // namespace
}  // namespace velmar
