// Dictation into the document editors of the distribution: LibreOffice Writer, Mousepad (GTK)
// and FocusWriter (Qt), each started with a fresh profile and stopped by its test.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QElapsedTimer>
#include <QGuiApplication>

#include "app/controller/context_engine.h"
#include "app/controller/text_insertion_manager.h"
#include "app/settings/app_settings.h"
#include "app/settings/testing/recording_defaults.h"
#include "app/support/qt_main_queue.h"
#include "app/support/qt_pasteboard.h"
#include "app/support/testing/insertion_desktop_rig.h"
#include "app/support/testing/office_applications.h"
#include "app/support/testing/real_applications.h"
#include "app/support/testing/selection_clients.h"
#include "core/wire/tavrin_error.h"
#include "platform/concurrency/clock.h"
#include "platform/desktop/atspi/atspi_accessibility.h"
#include "platform/desktop/login_item.h"
#include "platform/desktop/x11/testing/x11_test_keyboard.h"
#include "platform/desktop/x11/x11_window_list.h"
#include "platform/desktop/x11/x11_workspace.h"
#include "platform/desktop/x11/xtest_key_event_poster.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::spinFor;
using testing::spinUntil;

// Czech with every kind of diacritic, and a character outside Latin-1.
const std::string kDictation = "Příliš žluťoučký kůň úpěl ďábelské ódy ✓";
const QByteArray kUserClipboard = "schránka uživatele";
const QByteArray kUserPrimary = "vybraný text";

struct Editor {
    const char* name;
    std::function<std::unique_ptr<testing::RealApplication>()> make;
    // Whether the blind paste's keys (Shift+Insert) paste there; a captured field gets Control+V.
    bool takesPasteKey;
};

void PrintTo(const Editor& editor, std::ostream* out) { *out << editor.name; }

const Editor kEditors[] = {
    {"Writer", [] { return std::make_unique<testing::WriterApplication>(); }, true},
    {"Mousepad", [] { return std::make_unique<testing::MousepadApplication>(); }, true},
    // FocusWriter pastes on Control+V only and lets Shift+Insert go unanswered.
    {"FocusWriter", [] { return std::make_unique<testing::FocusWriterApplication>(); }, false},
};

class EditorAppsTest : public testing::InsertionDesktopRig {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(InsertionDesktopRig::SetUp());
        elapsed.start();
    }
    void TearDown() override {
        if (editor) editor->stop();
        RecordProperty("milliseconds", static_cast<int>(elapsed.elapsed()));
        std::printf("[ timing   ] %lld ms\n", static_cast<long long>(elapsed.elapsed()));
    }

    void start(const Editor& which) {
        editor = which.make();
        std::string problem;
        QElapsedTimer startup;
        startup.start();
        ASSERT_TRUE(editor->start(accessibility, problem)) << problem;
        std::printf("[ startup  ] %s %lld ms\n", editor->name().c_str(), static_cast<long long>(startup.elapsed()));
    }

    // The user's two selections, owned by another client.
    void userSelections() {
        ASSERT_NO_FATAL_FAILURE(clients.own("clipboard", kUserClipboard, "UTF8_STRING"));
        ASSERT_NO_FATAL_FAILURE(clients.own("primary", kUserPrimary, "UTF8_STRING"));
        spinFor(50ms);  // the owner change reaches our pasteboard through the event loop
    }
    void expectUserSelectionsBack() {
        EXPECT_EQ(testing::SelectionClients::read("clipboard"), kUserClipboard);
        EXPECT_EQ(testing::SelectionClients::read("primary"), kUserPrimary);
    }

    // Waits until the field holds `text` (a busy program may still be working on the paste).
    ::testing::AssertionResult fieldHolds(const std::string& text) {
        std::optional<std::string> seen;
        if (spinUntil([&] { return (seen = editor->fieldText(accessibility)) == text; }, 3s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the field holds " << (seen ? "\"" + *seen + "\"" : "nothing readable");
    }

    std::unique_ptr<testing::RealApplication> editor;
    QElapsedTimer elapsed;
};

// Runs the task to its end on the event loop: its result, or the text of the error it threw.
struct Outcome {
    std::optional<InsertionResult> result;
    std::string error;
};
Outcome finish(platform::Task<InsertionResult> task) {
    std::optional<platform::TaskResult<InsertionResult>> ended;
    task.start([&](platform::TaskResult<InsertionResult> result) { ended.emplace(std::move(result)); });
    if (!spinUntil([&] { return ended.has_value(); }, 8s)) return {std::nullopt, "<still running>"};
    try {
        return {std::move(*ended).get(), {}};
    } catch (const TavrinError& error) {
        return {std::nullopt, error.text()};
    }
}

class EditorInsertionTest : public EditorAppsTest, public ::testing::WithParamInterface<Editor> {};

// The two ways in: the write into the captured field, and the paste the controller sends when it
// cannot capture one (which borrows the clipboard).
TEST_P(EditorInsertionTest, DictationLandsExactlyByWriteAndByPasteAndTheSelectionsStay) {
    ASSERT_NO_FATAL_FAILURE(start(GetParam()));
    ASSERT_NO_FATAL_FAILURE(userSelections());

    const testing::InsertionStageOutcome outcome = testing::runInsertionStage(context, manager, kDictation, editor->pid());
    EXPECT_EQ(outcome.route, "release field");
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.result, (InsertionResult{"accessibility", true}));
    EXPECT_TRUE(fieldHolds(kDictation));
    expectUserSelectionsBack();

    const std::string pasted = " Pěl ďábelské ódy.";
    const Outcome paste = finish(manager.insertBlind(pasted, editor->pid(), {}));
    EXPECT_EQ(paste.error, "");
    if (GetParam().takesPasteKey) {
        EXPECT_EQ(paste.result, (InsertionResult{"clipboard-blind", std::nullopt}));
        EXPECT_TRUE(fieldHolds(kDictation + pasted));
    } else {
        // Nobody fetched the text: it has not landed, and the controller shows it on the card.
        EXPECT_EQ(paste.result, (InsertionResult{"clipboard-blind", false}));
        EXPECT_TRUE(fieldHolds(kDictation));
    }
    expectUserSelectionsBack();
}

INSTANTIATE_TEST_SUITE_P(Editors, EditorInsertionTest, ::testing::ValuesIn(kEditors),
                         [](const ::testing::TestParamInfo<Editor>& info) { return std::string(info.param.name); });

// A style rule typed as `xprop WM_CLASS` reads a GTK program's window ("mousepad", "Mousepad")
// applies to it, as does its application id: the field captured at the press carries every name
// the window goes by.
TEST_F(EditorAppsTest, AStyleRuleNamingAnyOfAGtkWindowsNamesAppliesToIt) {
    ASSERT_NO_FATAL_FAILURE(start(kEditors[1]));
    const FocusTarget target = context.captureTarget(false);
    ASSERT_EQ(target.pid, editor->pid());
    EXPECT_EQ(target.bundleID, "org.xfce.mousepad");

    const struct {
        const char* entry;
        bool applies;
    } cases[] = {{"Mousepad", true}, {"mousepad", true}, {"org.xfce.mousepad", true}, {"org.xfce.*", true},
                 {"MOUSEPAD", true}, {"mouse", false}, {"org.gnome.TextEditor", false}};
    for (const auto& c : cases) {
        settingstest::RecordingDefaults defaults;
        defaults.seed("styleRules", "[]");
        platform::InMemoryLoginItem loginItem;
        AppSettings settings(defaults, loginItem);
        settings.setStyleRulesEnabled(true);
        ASSERT_TRUE(settings.addStyleRule("Editor", c.entry, "", "clean")) << c.entry;
        // As the controller resolves the style of a dictation into that field.
        const auto resolved = settings.resolveStyle(
            StyleContext(target.bundleID, target.webHost, target.webPath, target.otherBundleIDs));
        EXPECT_EQ(resolved.rule.has_value(), c.applies) << c.entry;
        EXPECT_EQ(resolved.style.id, c.applies ? "clean" : settings.resolveStyle(StyleContext("")).style.id) << c.entry;
    }
}

class WriterTest : public EditorAppsTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EditorAppsTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(start(kEditors[0]));
    }
    std::string roleOf(const platform::AXElement& element) { return context.stringAttribute(element, "AXRole").value_or("?"); }
    platform::AXElement focused() {
        return context.elementAttribute(accessibility.createApplication(editor->pid()), "AXFocusedUIElement");
    }
    void press(std::uint32_t keysym) {
        ASSERT_TRUE(keyboard.press(keysym));
        ASSERT_TRUE(keyboard.release(keysym));
    }
    platform::X11TestKeyboard keyboard;
};

// Writer focuses its document, which holds one text object per paragraph; the caret, and with it
// the field, is in one of them. The document holds the field for the checks and the search.
TEST_F(WriterTest, TheFieldIsTheParagraphWithTheCaretAndTheDocumentHoldsIt) {
    const FocusTarget first = context.captureTarget(false);
    EXPECT_EQ(roleOf(first.element), "AXTextArea");
    const platform::AXElement document = context.elementAttribute(first.element, "AXParent");
    EXPECT_EQ(roleOf(document), "AXGroup");
    EXPECT_EQ(first.selection, (platform::AXRange{0, 0}));
    EXPECT_TRUE(context.isFocusUnchanged(first));
    EXPECT_TRUE(context.isSameField(first));
    EXPECT_TRUE(context.isElementAlive(first));
    const auto fields = context.windowTextFields(editor->pid(), 8, 4000);
    EXPECT_TRUE(std::any_of(fields.begin(), fields.end(),
                            [&](const platform::AXElement& field) { return platform::axEqual(field, first.element); }))
        << "the search of " << fields.size() << " fields never reached the paragraph";

    // Into the field found again, as when Writer is behind another program.
    const Outcome detached = finish(manager.insertDetached("První odstavec.", first, {}));
    EXPECT_EQ(detached.error, "");
    EXPECT_EQ(detached.result, (InsertionResult{"accessibility-detached", true}));
    EXPECT_TRUE(fieldHolds("První odstavec."));

    // A new paragraph takes the caret: it is the field now, and the first one has moved on.
    ASSERT_NO_FATAL_FAILURE(press(XK_Return));
    ASSERT_TRUE(spinUntil([&] { return focused() && !platform::axEqual(focused(), first.element); }))
        << "the caret never moved to a paragraph of its own";
    EXPECT_TRUE(platform::axEqual(context.elementAttribute(focused(), "AXParent"), document));
    EXPECT_FALSE(context.isFocusUnchanged(first));
    const testing::InsertionStageOutcome outcome = testing::runInsertionStage(context, manager, kDictation, editor->pid());
    EXPECT_EQ(outcome.route, "release field");
    EXPECT_EQ(outcome.result, (InsertionResult{"accessibility", true}));
    EXPECT_TRUE(fieldHolds("První odstavec.\n" + kDictation));
}

// With the keyboard in the menu bar there is no field to reach: the text goes to the card, and
// nothing is typed or borrowed.
TEST_F(WriterTest, NoFieldInReachGivesTheCard) {
    ASSERT_NO_FATAL_FAILURE(userSelections());
    ASSERT_NO_FATAL_FAILURE(press(XK_F6));
    ASSERT_TRUE(spinUntil([&] { return roleOf(focused()) == "AXMenuBar"; })) << "F6 left the focus on " << roleOf(focused());
    EXPECT_FALSE(context.hasEditableFocus(editor->pid()));

    const testing::InsertionStageOutcome outcome = testing::runInsertionStage(context, manager, kDictation, editor->pid());
    EXPECT_EQ(outcome.route, "card");
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(editor->fieldText(accessibility), "");
    expectUserSelectionsBack();
}

}  // namespace
}  // namespace velmar
