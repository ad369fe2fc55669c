// Dictation into the document editors of the distribution: LibreOffice Writer, Mousepad (GTK)
// and FocusWriter (Qt), each started with a fresh profile and stopped by its test.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QElapsedTimer>
#include <QGuiApplication>

#include "app/controller/context_engine.h"
#include "app/controller/text_insertion_manager.h"
#include "app/support/qt_main_queue.h"
#include "app/support/qt_pasteboard.h"
#include "app/support/testing/office_applications.h"
#include "app/support/testing/real_applications.h"
#include "app/support/testing/selection_clients.h"
#include "platform/concurrency/clock.h"
#include "platform/desktop/atspi_accessibility.h"
#include "platform/desktop/testing/x11_test_keyboard.h"
#include "platform/desktop/x11_window_list.h"
#include "platform/desktop/x11_workspace.h"
#include "platform/desktop/xtest_key_event_poster.h"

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
};

void PrintTo(const Editor& editor, std::ostream* out) { *out << editor.name; }

const Editor kEditors[] = {
    {"Writer", [] { return std::make_unique<testing::WriterApplication>(); }},
    {"Mousepad", [] { return std::make_unique<testing::MousepadApplication>(); }},
    {"FocusWriter", [] { return std::make_unique<testing::FocusWriterApplication>(); }},
};

class EditorAppsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs with-desktop-session";
        ASSERT_TRUE(accessibility.isProcessTrusted()) << "the accessibility bus of the session does not answer";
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

    static inline int argc = 1;
    static inline char name[] = "tests";
    static inline char* argv[] = {name, nullptr};
    QGuiApplication app{argc, argv};
    platform::AtspiAccessibilityApi accessibility;
    platform::X11Workspace workspace;
    platform::X11WindowList windowList;
    QtPasteboard pasteboard;
    platform::XTestKeyEventPoster keys;
    ContextEngine context{accessibility, workspace, windowList};
    QtScheduler scheduler;
    platform::SystemClock clock;
    TextInsertionManager manager{accessibility, workspace, pasteboard, keys, context, scheduler, clock};
    testing::SelectionClients clients;
    std::unique_ptr<testing::RealApplication> editor;
    QElapsedTimer elapsed;
};

class EditorInsertionTest : public EditorAppsTest, public ::testing::WithParamInterface<Editor> {};

TEST_P(EditorInsertionTest, DictationLandsExactlyAndBothSelectionsStay) {
    ASSERT_NO_FATAL_FAILURE(start(GetParam()));
    ASSERT_NO_FATAL_FAILURE(userSelections());

    const testing::InsertionStageOutcome outcome = testing::runInsertionStage(context, manager, kDictation, editor->pid());
    EXPECT_EQ(outcome.route, "release field");
    EXPECT_EQ(outcome.error, "");
    ASSERT_TRUE(outcome.result);
    std::printf("[ method   ] %s\n", outcome.result->method.c_str());
    EXPECT_NE(outcome.result->confirmed, std::optional<bool>(false)) << *outcome.result;
    EXPECT_TRUE(fieldHolds(kDictation));
    expectUserSelectionsBack();
}

INSTANTIATE_TEST_SUITE_P(Editors, EditorInsertionTest, ::testing::ValuesIn(kEditors),
                         [](const ::testing::TestParamInfo<Editor>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmar
