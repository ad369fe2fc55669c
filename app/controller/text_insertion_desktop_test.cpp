/*
 * Runs TextInsertionManager and the context engine against real programs on an X11 desktop and
 * checks what text, caret and selections end up holding. The fixture starts a Qt text program,
 * drives it with text commands, and waits until the accessibility bus shows the state a command
 * asked for. A test then usually captures the focused field, runs an insertion task on the event
 * loop through `finish`, and asks the program itself what landed. Most paste tests also give both
 * the clipboard and the primary selection known contents and read them back as another client
 * would. A second fixture stops the target just as the paste keys go out, to cover a fetch that
 * comes long after the insertion has ended.
 */
#include "app/controller/text_insertion_manager.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include "app/controller/context_engine.h"
#include "app/support/qt_main_queue.h"
#include "app/support/qt_pasteboard.h"
#include "app/support/testing/insertion_desktop_rig.h"
#include "app/support/testing/selection_clients.h"
#include "core/wire/tavrin_error.h"
#include "platform/concurrency/clock.h"
#include "platform/desktop/atspi/atspi_accessibility.h"
#include "platform/desktop/atspi/testing/desktop_app_accessibility.h"
#include "platform/desktop/testing/desktop_app_process.h"
#include "platform/desktop/x11/testing/insertion_clipboard_owner.h"
#include "platform/desktop/x11/testing/x11_test_window.h"
#include "platform/desktop/x11/x11_window_list.h"
#include "platform/desktop/x11/x11_workspace.h"
#include "platform/desktop/x11/xtest_key_event_poster.h"
#include "platform/net/percent_encoding.h"
#include "platform/text/utf16_range.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using platform::AXElement;
using platform::AXError;
using platform::DesktopAppProcess;

using testing::bytesOf;
using testing::kPng;
using testing::spinFor;
using testing::spinUntil;

// Offsets and counts in these tests are UTF-16 units, not characters or bytes: "🐎" counts as 2 and
// "ů" as 1.
std::int64_t units(const std::string& text) { return static_cast<std::int64_t>(platform::toUtf16(text).size()); }

// The exact reply the program gives to a `caret` command, for comparison with `caretOf`. Equal
// numbers mean a bare caret with nothing selected.
std::string caretReply(std::int64_t anchor, std::int64_t caret) {
    return "caret " + std::to_string(anchor) + " " + std::to_string(caret);
}

// What an insertion task ended with: its result, or the text of the error it threw.
struct Outcome {
    // Empty when the task threw or was still running at the time limit; `error` then says which.
    std::optional<InsertionResult> result;
    // Empty on success. A TavrinError gives its plain text; a time-out or another exception comes
    // in angle brackets, so it cannot be mistaken for a message meant for the user.
    std::string error;
};


// One running instance of the Qt text program, with its widgets as accessibility elements.
struct TextProgram {
    // Empty until the program has been started. `pid`, `command` and the methods built on them
    // dereference it unchecked, so a start must have succeeded first.
    std::optional<DesktopAppProcess> process;
    // Filled in by `start` of the fixture. The GTK test fills in only `process`, so there these
    // stay empty and helpers that compare elements cannot be used.
    AXElement application, line, area, password, button, second;

    std::int32_t pid() const { return process->pid(); }
    std::string command(const std::string& line) { return process->command(line); }
    // A good reply is "text " followed by the percent-encoded content, and those five characters
    // are cut off before decoding. Any other reply comes back in angle brackets, so a failed
    // comparison prints what the program really said.
    std::string textOf(const std::string& widget) {
        const std::string reply = command("text " + widget);
        return reply.rfind("text ", 0) == 0 ? platform::percentDecode(reply.substr(5)) : "<" + reply + ">";
    }
    std::string caretOf(const std::string& widget) { return command("caret " + widget); }
};

// Stops the target right before the paste keys reach it, as a program busy just then would be,
// and lets it go on `stall` later.
class StallingKeyPoster final : public platform::KeyEventPoster {
public:
    // Keeps references to the real poster and to the target, so both must outlive this object. The
    // resume runs from a Qt timer and therefore happens only while the event loop is being run.
    StallingKeyPoster(platform::KeyEventPoster& keys, DesktopAppProcess& target, std::chrono::milliseconds stall)
        : keys_(keys), target_(target), stall_(stall) {
        // One resume for each post; a repeating timer would go on firing and keep `stalled` true.
        resume_.setSingleShot(true);
        QObject::connect(&resume_, &QTimer::timeout, [this] { target_.resume(); });
    }
    // A test that fails during the stall leaves early, and without this the target would stay
    // stopped. A timer that has already fired needs nothing more.
    ~StallingKeyPoster() override {
        if (resume_.isActive()) target_.resume();
    }

    std::unique_ptr<platform::PasteKeystroke> makePasteEvents(platform::PasteShortcut shortcut) override {
        return keys_.makePasteEvents(shortcut);
    }
    // The order matters: the target is stopped before the keys are sent, so it cannot act on them
    // until the timer lets it go on. The stall is counted from just before the posting.
    bool postToPid(const platform::PasteKeystroke& keystroke, std::int32_t pid) override {
        target_.pause();
        resume_.start(stall_);
        return keys_.postToPid(keystroke, pid);
    }
    bool modifiersHeld() override { return keys_.modifiersHeld(); }
    bool postMaskingKey() override { return keys_.postMaskingKey(); }
    bool postEscape(std::int32_t pid) override { return keys_.postEscape(pid); }
    // True from the posting of the keys until the timer fires, and false before anything was
    // posted.
    bool stalled() const { return resume_.isActive(); }

private:
    platform::KeyEventPoster& keys_;
    DesktopAppProcess& target_;
    std::chrono::milliseconds stall_;
    QTimer resume_;
};

// Counts the requests of other clients for the content of our selections (not those for their
// formats), as they arrive, before anybody answers them.
class SelectionRequestWatch final : public QAbstractNativeEventFilter {
public:
    SelectionRequestWatch() {
        // A short-lived connection is enough to look up the atom: atoms belong to the X server, so
        // the number also holds for events that arrive on Qt's own connection.
        if (Display* display = XOpenDisplay(nullptr)) {
            targets_ = XInternAtom(display, "TARGETS", False);
            XCloseDisplay(display);
        }
        qGuiApp->installNativeEventFilter(this);
    }
    ~SelectionRequestWatch() override { qGuiApp->removeNativeEventFilter(this); }

    // Looks at each event without consuming it: returning false lets Qt go on to answer the
    // request. The type is compared before the event is read, because only then is the message
    // known to be an xcb event. The mask 0x7f drops the top bit, which marks events sent by
    // another client, so those count too.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (type == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_SELECTION_REQUEST &&
            static_cast<const xcb_selection_request_event_t*>(message)->target != targets_) {
            ++count_;
        }
        return false;
    }
    int contentRequests() const { return count_; }

private:
    // The atom by which a client asks for the list of formats. Such requests are left out because
    // asking for formats does not yet show that the content was fetched.
    unsigned long targets_ = 0;
    int count_ = 0;
};

class TextInsertionDesktopTest : public testing::InsertionDesktopRig {
protected:
    // The rig comes first because starting the program already uses its accessibility connection.
    // Each test gets a fresh program, so no text or focus carries over.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(InsertionDesktopRig::SetUp());
        ASSERT_NO_FATAL_FAILURE(start(program));
    }

    // An error, a missing value and a value of another type all give an empty list, so callers
    // only have to check the size they expect.
    std::vector<AXElement> elements(const AXElement& element, std::string_view attribute) {
        const auto result = accessibility.copyAttributeValue(element, attribute);
        if (result.error != AXError::success || !result.value) return {};
        const auto* list = std::get_if<std::vector<AXElement>>(&*result.value);
        return list ? *list : std::vector<AXElement>{};
    }

    // Ties the widgets to their elements purely by order: the first window holds line, area,
    // password and button, the second window a single field. The size checks guard the indexing. A
    // fatal assertion leaves only this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void start(TextProgram& instance) {
        std::string problem;
        auto started = DesktopAppProcess::start(VELMAR_QT_TEXT_TARGET, problem);
        ASSERT_TRUE(started) << problem;
        instance.process.emplace(std::move(*started));
        instance.application = platform::awaitAccessibleApplication(accessibility, instance.pid(), 2);
        ASSERT_TRUE(instance.application) << "the text program never showed its windows on the accessibility bus";
        const auto windows = elements(instance.application, "AXWindows");
        ASSERT_EQ(windows.size(), 2u);
        const auto fields = elements(windows[0], "AXChildren");
        ASSERT_EQ(fields.size(), 4u);
        instance.line = fields[0];
        instance.area = fields[1];
        instance.password = fields[2];
        instance.button = fields[3];
        const auto secondFields = elements(windows[1], "AXChildren");
        ASSERT_EQ(secondFields.size(), 1u);
        instance.second = secondFields[0];
    }

    // Focuses the widget and waits until the desktop sees its program frontmost with it focused.
    void focus(TextProgram& instance, const std::string& widget, const AXElement& expected) {
        // "ok" only says that the program took the command. The window system and the
        // accessibility bus learn of the new focus later, so both are polled before a test may
        // rely on it.
        ASSERT_EQ(instance.command("focus " + widget), "ok");
        ASSERT_TRUE(spinUntil([&] {
            const auto front = workspace.frontmostApplication();
            return front && front->processIdentifier == instance.pid() &&
                   platform::axEqual(context.elementAttribute(instance.application, "AXFocusedUIElement"), expected);
        })) << widget << " never became the frontmost focused element";
    }
    // Percent encoding keeps spaces, line breaks and non-ASCII text from breaking up the command,
    // whose parts are separated by spaces.
    void set(TextProgram& instance, const std::string& widget, std::string_view text) {
        ASSERT_EQ(instance.command("set " + widget + " " + platform::percentEncoded(text, "-._~")), "ok");
    }
    void select(TextProgram& instance, const std::string& widget, std::int64_t anchor, std::int64_t caret) {
        ASSERT_EQ(instance.command("select " + widget + " " + std::to_string(anchor) + " " + std::to_string(caret)),
                  "ok");
    }
    // Sets the widget's text, focuses it and selects from `anchor` to `caret`.
    void prepare(TextProgram& instance, const std::string& widget, const AXElement& element, std::string_view text,
                 std::int64_t caret, std::optional<std::int64_t> anchor = std::nullopt) {
        // Without an anchor the selection collapses to a bare caret.
        const std::int64_t from = anchor.value_or(caret);
        ASSERT_NO_FATAL_FAILURE(set(instance, widget, text));
        ASSERT_NO_FATAL_FAILURE(focus(instance, widget, element));
        ASSERT_NO_FATAL_FAILURE(select(instance, widget, from, caret));
        // The bus reports a start and a length whatever the direction of the selection: anchor 12
        // and caret 3 are expected as start 3, length 9.
        const platform::AXRange expected{std::min(from, caret), std::max(from, caret) - std::min(from, caret)};
        ASSERT_TRUE(spinUntil([&] { return context.selectedRange(element) == expected; }))
            << "the selection never reached " << from << "-" << caret << " on the accessibility bus";
    }

    // Gives the refusal text, or "<captured>" when the capture succeeded, so a test can compare
    // one string in either case. Other exception types pass through and fail the test.
    std::string captureError() {
        try {
            context.captureTarget(false);
        } catch (const TavrinError& error) {
            return error.text();
        }
        return "<captured>";
    }

    // Runs the task to its end on the event loop.
    Outcome finish(platform::Task<InsertionResult> task, std::chrono::milliseconds limit = 8s) {
        std::optional<platform::TaskResult<InsertionResult>> ended;
        // The callback stores the result in a local, so the loop below can simply poll for it
        // while the event loop drives the task.
        task.start([&](platform::TaskResult<InsertionResult> result) { ended.emplace(std::move(result)); });
        if (!spinUntil([&] { return ended.has_value(); }, limit)) return {std::nullopt, "<still running>"};
        try {
            // `get` rethrows what the task threw; the handlers turn it into text, so tests can
            // check failures with plain comparisons.
            return {std::move(*ended).get(), {}};
        } catch (const TavrinError& error) {
            return {std::nullopt, error.text()};
        } catch (const std::exception& error) {
            return {std::nullopt, std::string("<") + error.what() + ">"};
        }
    }

    // Reads the selection the way another program would, not through `pasteboard`, so the tests
    // see what a user would really paste.
    static QByteArray readAsOtherClient(const QString& selection, const QString& target = "UTF8_STRING") {
        return testing::SelectionClients::read(selection, target);
    }
    void ownAsOtherClient(const QString& selection, const QByteArray& content, const QString& target) {
        clients.own(selection, content, target);
    }

    // The user's clipboard: a text another client owns, as our pasteboard has seen it arrive.
    void userClipboardText(const QByteArray& text) {
        ASSERT_NO_FATAL_FAILURE(ownAsOtherClient("clipboard", text, "UTF8_STRING"));
        ASSERT_TRUE(spinUntil([&] { return pasteboard.data(0, "text/plain") == bytesOf(text); }));
        spinFor(50ms);  // the owner change reaches the change count through the event loop
    }

    TextProgram program;
};

TEST_F(TextInsertionDesktopTest, CaptureSeesTheFocusedFieldOfTheProgram) {
    struct Case {
        const char* widget;
        // A pointer to member lets the table name a field; it is resolved against the running
        // program inside the loop.
        AXElement TextProgram::*element;
        const char* text;
        std::int64_t caret;
    };
    const Case fields[] = {
        {"line", &TextProgram::line, "Dobrý den", 5},
        {"area", &TextProgram::area, "První řádek\nDruhý 🎤", 14},
    };
    for (const auto& c : fields) {
        SCOPED_TRACE(c.widget);
        const AXElement& element = program.*c.element;
        ASSERT_NO_FATAL_FAILURE(prepare(program, c.widget, element, c.text, c.caret));
        const FocusTarget target = context.captureTarget(false);
        EXPECT_EQ(target.pid, program.pid());
        EXPECT_TRUE(platform::axEqual(target.element, element));
        EXPECT_EQ(target.selection, (platform::AXRange{c.caret, 0}));
        // Counted in UTF-16 units: the area's text has 19 characters but counts 20, because the
        // microphone takes two.
        EXPECT_EQ(target.characterCount, units(c.text));
        EXPECT_EQ(target.profile, "general");
        EXPECT_FALSE(target.inWebArea);
        // Both texts are short enough to come back whole, including the part after the caret.
        EXPECT_EQ(context.sessionContext(target, true).text, c.text);
    }
    {
        // The context starts 200 units before the caret, here inside a surrogate pair, whose
        // lone half comes out as a replacement character.
        std::string text, expected = "\uFFFD";
        // 150 horses take units 0 to 299 and the "a" is unit 300, so the caret at 301 is the end
        // of the text. 200 units back is 101, the second half of the horse at 100 and 101. That
        // leaves one lone half, 99 whole horses and the "a": 1 + 198 + 1 = 200.
        for (int i = 0; i < 150; ++i) text += "🐎";
        for (int i = 0; i < 99; ++i) expected += "🐎";
        text += "a";
        expected += "a";
        ASSERT_NO_FATAL_FAILURE(prepare(program, "line", program.line, text, 301));
        EXPECT_EQ(context.sessionContext(context.captureTarget(false), true).text, expected);
    }

    // From here on the capture has to refuse, and each kind of refusal has its own message: a
    // password field, a widget without editable text, and a window of this very process.
    ASSERT_NO_FATAL_FAILURE(focus(program, "password", program.password));
    EXPECT_EQ(captureError(), "Do zabezpečeného pole nelze diktovat.");
    ASSERT_NO_FATAL_FAILURE(focus(program, "button", program.button));
    EXPECT_EQ(captureError(), "Umístěte kurzor do editovatelného textového pole.");

    // This process's own window in front.
    platform::X11TestWindow own;
    ASSERT_TRUE(own.ready()) << own.problem();
    ASSERT_TRUE(own.focus());
    ASSERT_TRUE(spinUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->processIdentifier == static_cast<std::int32_t>(::getpid());
    }));
    EXPECT_EQ(captureError(), "Klikněte do textového pole jiné aplikace a povolte Přístupnost.");
}

TEST_F(TextInsertionDesktopTest, AProgramThatDoesNotAnswerHoldsNothingForLong) {
    ASSERT_NO_FATAL_FAILURE(prepare(program, "line", program.line, "text", 4));
    // Captured while the program still answers, because the insertion further down needs a valid
    // target to start from.
    const FocusTarget captured = context.captureTarget(false);
    program.process->pause();
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(captureError(), "Aplikace nezpřístupnila aktivní textové pole.");
    // `restart` returns the time so far and begins again at zero, so the capture and the insertion
    // are measured separately.
    const auto captureMs = elapsed.restart();
    const Outcome outcome = finish(manager.insert("nic", captured, {}));
    const auto insertMs = elapsed.elapsed();
    // The program has to run again before `textOf` below, which waits for its reply. Nothing
    // between the pause and this line is a fatal assertion, so a failed check cannot skip the
    // resume.
    program.process->resume();
    EXPECT_EQ(outcome.error, "Aktivní pole se změnilo. Text nebyl vložen.");
    // Bounded by the messaging time-out, not by the bus's own time-out of many seconds.
    EXPECT_LT(captureMs, 1000);
    EXPECT_LT(insertMs, 1000);
    EXPECT_EQ(program.textOf("line"), "text");
}

TEST_F(TextInsertionDesktopTest, InsertWritesThroughAccessibilityAndLeavesTheClipboard) {
    struct Case {
        const char* widget;
        AXElement TextProgram::*element;
        const char* before;
        // An anchor behind the caret is a selection made backwards. In the last case 12 to 3
        // covers "jedna\ndvě", since the microphone and the space take units 0 to 2.
        std::int64_t anchor, caret;  // UTF-16 units
        const char* text;
        const char* after;
    };
    const Case cases[] = {
        {"line", &TextProgram::line, "Dobrý den", 6, 6, "žluťoučký kůň 🐎 ", "Dobrý žluťoučký kůň 🐎 den"},
        {"line", &TextProgram::line, "Ahoj 🐎 světe", 8, 13, "vesmíre", "Ahoj 🐎 vesmíre"},
        {"area", &TextProgram::area, "První řádek\nDruhý", 12, 12, "Úpěl ďábelské ódy 🎤\n",
         "První řádek\nÚpěl ďábelské ódy 🎤\nDruhý"},
        {"area", &TextProgram::area, "🎤 jedna\ndvě", 12, 3, "tři", "🎤 tři"},
    };
    ASSERT_NO_FATAL_FAILURE(userClipboardText("schránka uživatele"));
    // Taken only after the user's text has settled, so that any later change must come from an
    // insertion.
    const std::int64_t changeCount = pasteboard.changeCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget);
        ASSERT_NO_FATAL_FAILURE(prepare(program, c.widget, program.*c.element, c.before, c.caret, c.anchor));
        const Outcome outcome = finish(manager.insert(c.text, context.captureTarget(false), {}));
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.result, (InsertionResult{"accessibility", true}));
        EXPECT_EQ(program.textOf(c.widget), c.after);
        // The new text replaces the selection from its lower end, and the caret ends up behind it.
        // In the last case that is min(12, 3) + 3 = 6.
        const std::int64_t caret = std::min(c.anchor, c.caret) + units(c.text);
        EXPECT_EQ(program.caretOf(c.widget), caretReply(caret, caret));
    }
    // An equal count proves more than equal content: the clipboard was not even borrowed and put
    // back.
    EXPECT_EQ(pasteboard.changeCount(), changeCount);
    EXPECT_EQ(readAsOtherClient("clipboard"), "schránka uživatele");
}

TEST_F(TextInsertionDesktopTest, BlindPasteLandsAndGivesBothSelectionsBack) {
    const QByteArray userText = "obrázek s popiskem";
    // Two formats, so that giving back only the text would show up as a lost image.
    platform::InsertionClipboardOwner user("CLIPBOARD", {{"UTF8_STRING", bytesOf(userText)}, {"image/png", bytesOf(kPng)}});
    ASSERT_TRUE(user.ready()) << "the clipboard owner did not take the clipboard";
    ASSERT_EQ(readAsOtherClient("clipboard", "image/png"), kPng);
    ASSERT_NO_FATAL_FAILURE(ownAsOtherClient("primary", "vybraný text", "UTF8_STRING"));
    // The pasteboard learns of a new owner through the event loop. Starting earlier could run the
    // paste before both formats are known.
    ASSERT_TRUE(spinUntil([&] { return pasteboard.types(0).size() == 2; }));
    ASSERT_NO_FATAL_FAILURE(prepare(program, "line", program.line, "Začátek ", 8));

    const std::string text = "vložil jsem to přes schránku ✓";
    const Outcome outcome = finish(manager.insertBlind(text, program.pid(), {}));
    EXPECT_EQ(outcome.error, "");
    // The second value stays empty: a blind paste has no field to read back, so it can neither
    // confirm nor deny that the text landed.
    EXPECT_EQ(outcome.result, (InsertionResult{"clipboard-blind", std::nullopt}));
    EXPECT_EQ(program.textOf("line"), "Začátek " + text);

    EXPECT_EQ(readAsOtherClient("clipboard", "image/png"), kPng);
    EXPECT_EQ(readAsOtherClient("clipboard", "UTF8_STRING"), userText);
    EXPECT_EQ(readAsOtherClient("primary"), "vybraný text");
}

TEST_F(TextInsertionDesktopTest, BlindPasteLeavesAnEmptyClipboardEmpty) {
    // A precondition: content left by somebody else would turn this into a test of giving a
    // clipboard back.
    ASSERT_EQ(pasteboard.itemCount(), 0u) << "somebody owns the clipboard already";
    ASSERT_NO_FATAL_FAILURE(prepare(program, "line", program.line, "", 0));
    const Outcome outcome = finish(manager.insertBlind("jen na chvíli", program.pid(), {}));
    EXPECT_EQ(outcome.result, (InsertionResult{"clipboard-blind", std::nullopt}));
    EXPECT_EQ(program.textOf("line"), "jen na chvíli");
    // Giving back an empty clipboard means no item at all, not an item with empty text.
    EXPECT_EQ(pasteboard.itemCount(), 0u);
    EXPECT_EQ(readAsOtherClient("clipboard"), "");
    EXPECT_EQ(readAsOtherClient("primary"), "");
}

TEST_F(TextInsertionDesktopTest, AClipboardCopiedDuringThePasteStays) {
    ASSERT_NO_FATAL_FAILURE(userClipboardText("stará kopie"));
    ASSERT_NO_FATAL_FAILURE(prepare(program, "line", program.line, "", 0));
    std::optional<platform::TaskResult<InsertionResult>> ended;
    // Started by hand instead of through `finish`, because the test has to act while the task is
    // still running.
    auto task = manager.insertBlind("diktát", program.pid(), {});
    task.start([&](platform::TaskResult<InsertionResult> result) { ended.emplace(std::move(result)); });
    // The user copies once the program has fetched the text, while the paste still waits. The
    // program is not asked meanwhile: it waits for our answer while it fetches.
    ASSERT_TRUE(spinUntil([&] { return pasteboard.fetchCountSinceWrite() > 0; }, 2s));
    // If the paste were already over, the copy below would no longer compete with giving the old
    // clipboard back, and the test would prove nothing.
    ASSERT_FALSE(ended) << "the paste ended before the copy";
    ASSERT_NO_FATAL_FAILURE(ownAsOtherClient("clipboard", "nová kopie", "UTF8_STRING"));
    ASSERT_TRUE(spinUntil([&] { return ended.has_value(); }));
    EXPECT_EQ(std::move(*ended).get(), (InsertionResult{"clipboard-blind", std::nullopt}));
    EXPECT_EQ(program.textOf("line"), "diktát");
    // The newer copy wins: "stará kopie" must not be put back over it.
    EXPECT_EQ(readAsOtherClient("clipboard"), "nová kopie");
}

TEST_F(TextInsertionDesktopTest, PasteIntoACapturedFieldIsSeenToLandAndGivesTheClipboardBack) {
    const QByteArray userText = "obrázek s popiskem";
    platform::InsertionClipboardOwner user("CLIPBOARD", {{"UTF8_STRING", bytesOf(userText)}, {"image/png", bytesOf(kPng)}});
    ASSERT_TRUE(user.ready()) << "the clipboard owner did not take the clipboard";
    ASSERT_TRUE(spinUntil([&] { return pasteboard.types(0).size() == 2; }));
    // Caret 5 lies between "Před " and "za", so the inserted "vloženo " must give "Před vloženo
    // za".
    ASSERT_NO_FATAL_FAILURE(prepare(program, "area", program.area, "Před za", 5));
    // A field of a web page is always pasted into.
    FocusTarget target = context.captureTarget(false);
    target.inWebArea = true;

    const Outcome outcome = finish(manager.insert("vloženo ", target, {}));
    EXPECT_EQ(outcome.error, "");
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->method, "clipboard-web");
    // Seen to land; on a loaded machine the busy program may miss a read's time-out, which makes
    // the outcome unobservable, but never "not landed".
    EXPECT_NE(outcome.result->confirmed, std::optional<bool>(false));
    // A busy program may still be working through the keys when the outcome comes back.
    EXPECT_TRUE(spinUntil([&] { return program.textOf("area") == "Před vloženo za"; }, 3s))
        << program.textOf("area");
    EXPECT_EQ(readAsOtherClient("clipboard", "image/png"), kPng);
    EXPECT_EQ(readAsOtherClient("clipboard", "UTF8_STRING"), userText);
}

TEST_F(TextInsertionDesktopTest, InsertRefusesAFieldThatMovedOn) {
    ASSERT_NO_FATAL_FAILURE(prepare(program, "line", program.line, "beze změny", 5));
    const FocusTarget captured = context.captureTarget(false);
    ASSERT_NO_FATAL_FAILURE(select(program, "line", 2, 2));
    // The insertion compares against what the bus reports, so the moved caret has to be visible
    // there first.
    ASSERT_TRUE(spinUntil([&] { return context.selectedRange(program.line) == platform::AXRange{2, 0}; }));
    Outcome outcome = finish(manager.insert("nic", captured, {}));
    EXPECT_EQ(outcome.error, "Pozice kurzoru se změnila. Zopakujte diktování na správném místě.");
    EXPECT_EQ(program.textOf("line"), "beze změny");

    // Puts the caret back to where it was captured, so that the second refusal can only come from
    // the changed focus.
    ASSERT_NO_FATAL_FAILURE(select(program, "line", 5, 5));
    ASSERT_NO_FATAL_FAILURE(focus(program, "second", program.second));
    outcome = finish(manager.insert("nic", captured, {}));
    EXPECT_EQ(outcome.error, "Aktivní pole se změnilo. Text nebyl vložen.");
    EXPECT_EQ(program.textOf("line"), "beze změny");
    EXPECT_EQ(program.textOf("second"), "");
}

TEST_F(TextInsertionDesktopTest, DetachedInsertionFindsTheFieldBehindAnotherProgram) {
    ASSERT_NO_FATAL_FAILURE(prepare(program, "line", program.line, "Začátek konec", 8));
    const FocusTarget captured = context.captureTarget(false);
    // The program's own focus moves on too before another program comes to the front.
    ASSERT_NO_FATAL_FAILURE(focus(program, "second", program.second));

    // A second instance of the same program, told apart from the first by its process id alone.
    TextProgram other;
    ASSERT_NO_FATAL_FAILURE(start(other));
    ASSERT_NO_FATAL_FAILURE(focus(other, "line", other.line));

    const std::string text = "uprostřed 🐎 ";
    const Outcome outcome = finish(manager.insertDetached(text, captured, {}));
    EXPECT_EQ(outcome.error, "");
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.result->method, "accessibility-detached");
    // An empty value passes as well; only a definite "not landed" fails.
    EXPECT_NE(outcome.result->confirmed, false);
    EXPECT_EQ(program.textOf("line"), "Začátek " + text + "konec");
    // The inserted text is 13 units long, the horse counting as 2, so the caret moves from 8 to
    // 21.
    EXPECT_EQ(program.caretOf("line"), caretReply(8 + units(text), 8 + units(text)));
    EXPECT_EQ(program.textOf("second"), "");
    EXPECT_EQ(other.textOf("line"), "");
    const auto front = workspace.frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->processIdentifier, other.pid()) << "the background program was brought forward";

    // With its program gone the captured field cannot be found. That must end in an ordinary
    // result marked as not landed, and the text must not go to the frontmost program instead.
    program.process->kill();
    EXPECT_EQ(finish(manager.insertDetached("pozdě", captured, {})).result,
              (InsertionResult{"accessibility-detached", false}));
    EXPECT_EQ(other.textOf("line"), "");
}

TEST_F(TextInsertionDesktopTest, BlindDetachedPasteSendsNothingToTheFrontmostProgram) {
    ASSERT_NO_FATAL_FAILURE(prepare(program, "line", program.line, "pozadí", 6));
    TextProgram other;
    ASSERT_NO_FATAL_FAILURE(start(other));
    ASSERT_NO_FATAL_FAILURE(prepare(other, "line", other.line, "popředí", 7));
    ASSERT_NO_FATAL_FAILURE(userClipboardText("schránka uživatele"));
    const std::int64_t changeCount = pasteboard.changeCount();

    const Outcome outcome = finish(manager.insertBlindDetached("nesmí dopadnout", program.pid(), {}));
    EXPECT_EQ(outcome.error, "");
    // Keys cannot be aimed at a process in the background on X11: none were sent.
    EXPECT_EQ(outcome.result, (InsertionResult{"clipboard-blind-detached", false}));
    // Stray keys would take a moment to show up, so time has to pass before unchanged text means
    // anything.
    spinFor(200ms);
    EXPECT_EQ(other.textOf("line"), "popředí");
    EXPECT_EQ(program.textOf("line"), "pozadí");
    EXPECT_EQ(readAsOtherClient("clipboard"), "schránka uživatele");
    // The content is the user's again but the count has risen, so the clipboard did change hands
    // in between.
    EXPECT_GT(pasteboard.changeCount(), changeCount);
}

// A program that is stopped right after the paste keys and goes on 2 s later fetches the text
// long after the clipboard came back: it must still paste the dictation, and never the user's
// clipboard, while everybody else reads the user's clipboard all along.
class BusyTargetDesktopTest : public TextInsertionDesktopTest {
protected:
    using Insertion = std::function<platform::Task<InsertionResult>(TextInsertionManager&)>;

    // The two selections get different texts, both unlike the dictation, so a wrong paste shows
    // where it came from.
    void userData() {
        ASSERT_NO_FATAL_FAILURE(userClipboardText(secret));
        ASSERT_NO_FATAL_FAILURE(ownAsOtherClient("primary", "vybraný text", "UTF8_STRING"));
    }

    // Runs the insertion into the program's line, which holds "Začátek " with the caret at its end.
    void pasteIntoAStalledTarget(TextProgram& into, const Insertion& insertion, const char* method) {
        // Declared before the manager that uses it, so it is destroyed after it. If an assertion
        // below ends the function early, its destructor wakes the program.
        StallingKeyPoster stalling(keys, *into.process, 2s);
        // Shares everything with the rig except the key poster, so only the timing of the target
        // differs from an ordinary paste.
        TextInsertionManager busy{accessibility, workspace, pasteboard, stalling, context, scheduler, clock};
        const Outcome outcome = finish(insertion(busy));
        EXPECT_EQ(outcome.error, "");
        // Here the second value is false rather than empty, as it is after a blind paste whose
        // text was fetched.
        EXPECT_EQ(outcome.result, (InsertionResult{method, false})) << "nobody fetched the text: it has not landed";
        // The reads below are meant to happen while the program is still stopped. Had the paste
        // used up the 2 s, they would no longer show that the clipboard came back before the
        // fetch.
        ASSERT_TRUE(stalling.stalled()) << "the paste took as long as the stall";
        EXPECT_EQ(readAsOtherClient("clipboard"), secret);
        EXPECT_EQ(readAsOtherClient("primary"), "vybraný text");

        // The program waits for our answer while it fetches: only the event loop may run until it has asked.
        SelectionRequestWatch requests;
        // The limit of 3 s leaves a second beyond the stall of 2 s.
        ASSERT_TRUE(spinUntil([&] { return !stalling.stalled(); }, 3s));
        ASSERT_TRUE(spinUntil([&] { return requests.contentRequests() > 0; }, 3s)) << "the program never fetched";
        EXPECT_TRUE(spinUntil([&] { return into.textOf("line") != "Začátek "; }, 3s));
        EXPECT_EQ(into.textOf("line"), "Začátek " + text);
        // Serving the late fetch must not have put the dictation back on either selection.
        EXPECT_EQ(readAsOtherClient("clipboard"), secret);
        EXPECT_EQ(readAsOtherClient("primary"), "vybraný text");
    }

    const QByteArray secret = "tajné heslo 123";
    const std::string text = "diktát přes schránku ✓";
};

TEST_F(BusyTargetDesktopTest, BlindPasteIntoAStalledTargetPastesTheDictationLate) {
    ASSERT_NO_FATAL_FAILURE(userData());
    ASSERT_NO_FATAL_FAILURE(prepare(program, "line", program.line, "Začátek ", 8));
    pasteIntoAStalledTarget(
        program, [&](TextInsertionManager& busy) { return busy.insertBlind(text, program.pid(), {}); },
        "clipboard-blind");
}

TEST_F(BusyTargetDesktopTest, PasteIntoAStalledFieldThatCannotBeReadPastesTheDictationLate) {
    ASSERT_NO_FATAL_FAILURE(userData());
    ASSERT_NO_FATAL_FAILURE(prepare(program, "line", program.line, "Začátek ", 8));
    // Has to be captured before the paste stops the program, which then no longer answers.
    FocusTarget target = context.captureTarget(false);
    // A field of a web page is pasted into; with the program stopped it reads as nothing.
    target.inWebArea = true;
    pasteIntoAStalledTarget(
        program, [&](TextInsertionManager& busy) { return busy.insert(text, target, {}); }, "clipboard-web");
}

// GTK fetches the text through clipboard code of its own.
TEST_F(BusyTargetDesktopTest, BlindPasteIntoAStalledGtkTargetPastesTheDictationLate) {
    ASSERT_NO_FATAL_FAILURE(userData());
    std::string problem;
    auto started = DesktopAppProcess::start(VELMAR_GTK_TEXT_TARGET, problem);
    ASSERT_TRUE(started) << problem;
    TextProgram gtk;
    gtk.process.emplace(std::move(*started));
    // `prepare` and `focus` wait for accessibility elements, which this instance does not have, so
    // the same steps are done with commands. The text goes in before the selection, because offset
    // 8 exists only once "Začátek " is there.
    ASSERT_NO_FATAL_FAILURE(set(gtk, "line", "Začátek "));
    ASSERT_EQ(gtk.command("focus line"), "ok");
    ASSERT_NO_FATAL_FAILURE(select(gtk, "line", 8, 8));
    ASSERT_TRUE(spinUntil([&] {
        // Only the frontmost process can be checked here, not the focused widget. That is enough
        // for `insertBlind`, which is given just a process id.
        const auto front = workspace.frontmostApplication();
        return front && front->processIdentifier == gtk.pid();
    })) << "the GTK program never became frontmost";
    pasteIntoAStalledTarget(
        gtk, [&](TextInsertionManager& busy) { return busy.insertBlind(text, gtk.pid(), {}); }, "clipboard-blind");
}

// The window of a process (by `_NET_WM_PID`) among the root's children, given the input focus.
bool focusWindowOf(std::int32_t pid) {
    // Uses a connection of its own. True means only that the focus request was sent, so the caller
    // still has to check which program is frontmost.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool focused = false;
    // Lists direct children of the root only; a window nested any deeper is not found.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !focused; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            // Asks for a single 32-bit item. Xlib hands such items over as `unsigned long`,
            // whatever the size of that type, hence the cast before narrowing to a process id.
            if (XGetWindowProperty(display, children[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data) == Success &&
                data && items == 1 && static_cast<std::int32_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
                XSetInputFocus(display, children[i], RevertToParent, CurrentTime);
                focused = true;
            }
            // Xlib allocates the data anew for each window, so it is freed in every round, whether
            // the window matched or not.
            if (data) XFree(data);
        }
        if (children) XFree(children);
    }
    // Makes sure the server has handled the focus request before the connection is closed.
    XSync(display, False);
    XCloseDisplay(display);
    return focused;
}

// A terminal is not on the accessibility bus: only the paste reaches it, and xterm pastes PRIMARY.
TEST_F(TextInsertionDesktopTest, BlindPasteReachesATerminal) {
    ASSERT_NO_FATAL_FAILURE(userClipboardText("schránka uživatele"));
    ASSERT_NO_FATAL_FAILURE(ownAsOtherClient("primary", "vybraný text", "UTF8_STRING"));
    // The process id in the name keeps test runs at the same time from sharing a file, and the
    // removal below clears what an earlier run may have left.
    const std::string typed = ::testing::TempDir() + "/terminal-" + std::to_string(::getpid()) + ".txt";
    std::remove(typed.c_str());
    QProcess terminal;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C.UTF-8");
    terminal.setProcessEnvironment(environment);
    // `cat` copies what the terminal receives into the file, so the file shows what was really
    // pasted. The terminal hands over input line by line, which is why the pasted text ends in a
    // line break.
    terminal.start("xterm", {"-u8", "-e", "sh", "-c", QString::fromStdString("stty -echo; cat > '" + typed + "'")});
    ASSERT_TRUE(terminal.waitForStarted(3000)) << "xterm is missing (scripts/install-deps)";
    const auto pid = static_cast<std::int32_t>(terminal.processId());
    ASSERT_TRUE(spinUntil([&] {
        // Repeated in each round, because the window appears some time after the process has
        // started.
        if (!focusWindowOf(pid)) return false;
        const auto front = workspace.frontmostApplication();
        return front && front->processIdentifier == pid;
    })) << "the terminal never became frontmost";
    spinFor(300ms);  // the shell inside starts reading

    const Outcome outcome = finish(manager.insertBlind("ahoj z terminálu ✓\n", pid, {}));
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.result, (InsertionResult{"clipboard-blind", std::nullopt}));
    std::string landed;
    EXPECT_TRUE(spinUntil([&] {
        // Opened afresh in each round, since `cat` creates and fills the file while the test is
        // waiting.
        std::ifstream file(typed);
        landed.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        return landed == "ahoj z terminálu ✓\n";
    })) << landed;
    EXPECT_EQ(readAsOtherClient("clipboard"), "schránka uživatele");
    // As the terminal pastes from the primary selection, the dictation must have been there for a
    // while; now the user's text has to be back.
    EXPECT_EQ(readAsOtherClient("primary"), "vybraný text");
    // The terminal goes first, so that nothing is still writing to the file when it is removed.
    terminal.kill();
    terminal.waitForFinished(2000);
    std::remove(typed.c_str());
}

}  // namespace
}  // namespace velmar
