/*
 * Drives TextInsertionManager through its four operations against fakes for accessibility,
 * pasteboard, keys, windows and workspace, on a clock moved by hand so that waits can be checked
 * to the millisecond. A test arranges the fake field and the captured FocusTarget, starts a task
 * through start() or run(), advances the scheduler, then compares the result or error text, the
 * field's value and the pasteboard's write history. Derived fixtures close some routes:
 * ClipboardPasteTest turns the selected-text write off, DetachedInsertionTest puts another
 * application in front and makes the value writable. A task runs up to its first wait inside
 * start(), so whatever it meets there has to be arranged before.
 */
#include "app/controller/text_insertion_manager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/concurrency/manual_scheduler.h"
#include "platform/desktop/testing/fake_accessibility.h"
#include "platform/desktop/testing/fake_key_event_poster.h"
#include "platform/desktop/testing/fake_pasteboard.h"
#include "platform/desktop/testing/fake_window_list.h"
#include "platform/desktop/testing/fake_workspace.h"
#include "platform/log/capture_log_sink.h"
#include "platform/text/utf16_range.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using platform::AXElement;
using platform::AXError;
using platform::AXRange;
using platform::AXValue;
using platform::PasteboardItem;
using Op = platform::FakeAccessibilityApi::Operation;
using Effect = platform::FakeAccessibilityApi::WriteEffect;

// Expected user messages, compared word for word with TavrinError::text(), so a message reworded
// in the manager has to change here too. The message tells which check refused: kTargetChanged for
// trust or the frontmost process, kFieldChanged for the focused element, kCaretMoved for the
// selection.
constexpr const char* kTargetChanged = "Aktivní aplikace se změnila nebo chybí Přístupnost. Text nebyl vložen.";
constexpr const char* kFieldChanged = "Aktivní pole se změnilo. Text nebyl vložen.";
constexpr const char* kCaretMoved = "Pozice kurzoru se změnila. Zopakujte diktování na správném místě.";
constexpr const char* kWriteRefused = "Aplikace nepotvrdila vložení textu přes rozhraní přístupnosti.";
// The detached operations report this for a process that has quit or is terminating, and also when
// accessibility trust is missing.
constexpr const char* kAppGone = "Původní aplikace už neběží. Text zůstal v historii.";
constexpr const char* kFocusLost = "Původní pole ztratilo kurzor. Text zůstal v historii.";
// The three backup messages stand for data of a type that cannot be read, contents above
// backupSizeLimit, and a pasteboard that changed while it was being copied. In each case the tests
// expect no write by the manager.
constexpr const char* kBackupUnreadable = "Schránku nelze bezpečně zálohovat. Vložení bylo zrušeno.";
constexpr const char* kBackupTooLarge = "Schránka je příliš velká pro bezpečné dočasné vložení.";
constexpr const char* kBackupRaced = "Schránka se mezitím změnila. Zopakujte diktování.";
constexpr const char* kTemporaryWriteFailed = "Dočasné vložení do schránky selhalo.";
constexpr const char* kNoPasteEvent = "Nelze vytvořit událost vložení.";

// The target's process and the application the user may have switched to. They sit at namespace
// scope so that the tables' captureless lambdas can use them.
constexpr std::int32_t pid = 1234;
constexpr std::int32_t otherPid = 5678;

// Both helpers name the alternative an AXValue holds. Readers such as valueOf() take it out with
// std::get, which throws when another alternative is stored.
AXValue str(const std::string& s) { return s; }
AXValue num(std::int64_t n) { return n; }

// `confirmed` has three states: true when the change was seen, false when the text is known or
// taken not to have landed, and nullopt when nothing could be read that would tell.
InsertionResult res(const char* method, std::optional<bool> confirmed) { return {method, confirmed}; }

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// How a started task ended, if it has.
struct Outcome {
    // Set by the task's completion callback alone. It stays false while a task waits and also
    // after a waiting task is destroyed, which is how the lifetime tests see that nothing resumed.
    bool finished = false;
    std::optional<InsertionResult> result;
    std::exception_ptr error;

    // The TavrinError's text, "cancelled", or empty when the task did not fail.
    std::string errorText() const {
        // Empty text doubles as the tables' value for success, so a test can compare errorText()
        // with a case's `failure` whether or not the case fails. A foreign exception becomes a
        // fixed text and shows up as a mismatch in the comparison.
        if (!error) return {};
        try {
            std::rethrow_exception(error);
        } catch (const TavrinError& failure) {
            return failure.text();
        } catch (const platform::CancellationError&) {
            return "cancelled";
        } catch (...) {
            return "unexpected exception";
        }
    }
};

// Members are public so that the tables' arrange steps can reach them.
class TextInsertionManagerTest : public ::testing::Test {
public:
    void SetUp() override {
        // The target starts out frontmost and the other application merely runs, so the attached
        // operations pass their process check unless a test moves frontmostPID.
        workspace.activate({pid, "org.gnome.TextEditor", "Text Editor", false});
        workspace.launch({otherPid, "org.example.Other", "Other", false});
        app = ax.addApplication(pid);
        field = makeField("Ahoj světe", AXRange{4, 0});
        ax.setAttribute(app, "AXFocusedUIElement", field);
        ax.setAttribute(app, "AXWindows", std::vector<AXElement>{window});
        ax.addChild(window, field);
        windows.add(pid);
        // The target repeats the field's present state, as if captured a moment ago: the same
        // element, caret {4, 0} and 10 UTF-16 units. Tests break one of these agreements to see a
        // check refuse, so a change to the field's value or caret above has to be repeated here.
        target.pid = pid;
        target.bundleID = "org.gnome.TextEditor";
        target.element = field;
        target.selection = AXRange{4, 0};
        target.characterCount = platform::utf16Length("Ahoj světe");
        // Two items with three types between them, so a restore that loses an item, a type or the
        // order fails the comparison in clipboardRestored(). Copies by the user are not part of
        // writes(), so the history is still empty after SetUp.
        userClipboard = {PasteboardItem{{{"text/html", bytes("<b>moje</b>")}, {"text/plain", bytes("moje")}}},
                         PasteboardItem{{{"image/png", bytes("\x89PNG")}}}};
        pasteboard.userCopies(userClipboard);
    }

    // Builds a text field whose length is a separate attribute, not computed from AXValue: a test
    // that sets the value directly must set AXNumberOfCharacters too if the two are to agree.
    // Without `selection` the field has no AXSelectedTextRange, and the manager then treats it as
    // unreadable.
    AXElement makeField(const std::string& value, std::optional<AXRange> selection, const char* role = "AXTextArea") {
        std::map<std::string, AXValue, std::less<>> attributes{{"AXRole", str(role)},
                                                                {"AXValue", str(value)},
                                                                {"AXNumberOfCharacters", num(platform::utf16Length(value))}};
        if (selection) attributes.emplace("AXSelectedTextRange", *selection);
        AXElement element = ax.makeElement(std::move(attributes));
        // Writable selected text opens the accessibility route by default. Fixtures that want the
        // paste turn it off again.
        ax.setSettable(element, "AXSelectedText", true);
        return element;
    }

    // Needs an element that has an AXValue holding a string; the optional is dereferenced and the
    // alternative taken without a check.
    std::string valueOf(const AXElement& element) const {
        return std::get<std::string>(*ax.attribute(element, "AXValue"));
    }

    // Puts text at the element's selection, as a paste that arrives does.
    void typeInto(const AXElement& element, const std::string& text) {
        // Ranges count UTF-16 units, so the replacement is done on the UTF-16 form and converted
        // back. With "Ahoj světe" and {4, 0}, typing "text" gives "Ahojtext světe", a count of 14
        // and the caret at {8, 0}. A field without a selection gets the text at its end and still
        // has no selection afterwards.
        std::u16string value = platform::toUtf16(valueOf(element));
        AXRange range{static_cast<std::int64_t>(value.size()), 0};
        if (auto stored = ax.attribute(element, "AXSelectedTextRange")) range = std::get<AXRange>(*stored);
        const std::u16string inserted = platform::toUtf16(text);
        value.replace(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length), inserted);
        ax.setAttribute(element, "AXValue", platform::toUtf8(value));
        ax.setAttribute(element, "AXNumberOfCharacters", static_cast<std::int64_t>(value.size()));
        if (ax.attribute(element, "AXSelectedTextRange")) {
            ax.setAttribute(element, "AXSelectedTextRange",
                            AXRange{range.location + static_cast<std::int64_t>(inserted.size()), 0});
        }
    }

    // The target application takes the pasted text into the element, `delay` after the keys.
    void pasteLandsIn(const AXElement& element, std::chrono::milliseconds delay = 0ms) {
        // The text is taken from the pasteboard when the keys arrive, not when it lands, so a
        // delayed landing types the dictation even if the clipboard has changed by then. Reading
        // plainText() here does not count as a fetch; tests that track fetches call
        // targetFetches() separately. The assignment replaces an earlier onPost.
        keys.onPost = [this, element, delay](std::int32_t) {
            const std::string text = pasteboard.plainText().value_or("");
            if (delay == 0ms) {
                typeInto(element, text);
            } else {
                scheduler.schedule(delay, [this, element, text] { typeInto(element, text); });
            }
        };
    }

    void start(platform::Task<InsertionResult> task) {
        // Cleared before the start because the task may already finish inside start(); clearing
        // afterwards would wipe its result. Emplacing the new task destroys the one before it,
        // with the effects a destroyed task has on a borrowed clipboard.
        outcome = {};
        running.emplace(std::move(task));
        running->start([this](platform::TaskResult<InsertionResult> result) {
            outcome.finished = true;
            if (result.hasValue()) {
                outcome.result = std::move(result).get();
            } else {
                outcome.error = result.error();
            }
        });
    }

    Outcome run(platform::Task<InsertionResult> task) {
        start(std::move(task));
        // Three seconds of manual time cover the longest routes tested through run(): a paste held
        // back for the whole 2000 ms modifier limit, or one sent at about 1905 ms followed by its
        // 300 ms deadline.
        scheduler.advance(3s);
        EXPECT_TRUE(outcome.finished) << "the insertion never ended";
        return outcome;
    }

    // The pasteboard is back to what the user had.
    bool clipboardRestored() const { return pasteboard.items() == userClipboard; }

    // Keeps the manager's own lines by their category, so that messages other components log
    // during a test do not disturb comparisons of the whole list.
    std::vector<std::string> insertionLog() const {
        std::vector<std::string> lines;
        for (const auto& record : logs.records()) {
            if (record.category == "insertion") lines.push_back(record.message);
        }
        return lines;
    }

    // The order of these members matters. The scheduler and the keys are built on the clock, the
    // context on the three fakes before it, and the manager on everything above it; destruction
    // runs the other way round.
    platform::ScopedLogCapture logs;
    platform::ManualClock clock;
    platform::ManualScheduler scheduler{clock};
    platform::FakeAccessibilityApi ax;
    platform::FakeWorkspace workspace;
    platform::FakeWindowList windows;
    platform::FakePasteboard pasteboard;
    platform::FakeKeyEventPoster keys{clock};
    ContextEngine context{ax, workspace, windows};
    TextInsertionManager manager{ax, workspace, pasteboard, keys, context, scheduler, clock};

    AXElement app;
    // The initializer calls into `ax`, so the window has to be declared below it.
    AXElement window = ax.makeElement({{"AXRole", str("AXWindow")}});
    AXElement field;
    FocusTarget target;
    std::vector<PasteboardItem> userClipboard;
    // Declared after the manager and so destroyed before it, which keeps the rule that a task must
    // not outlive its manager. A fixture that adds a manager of its own in a derived class has to
    // reset this by hand, since derived members go first.
    std::optional<platform::Task<InsertionResult>> running;
    Outcome outcome;
    std::stop_source stop;
};

// --- Empty text -------------------------------------------------------------------------------------

TEST_F(TextInsertionManagerTest, EmptyTextReturnsEmptyWithoutTouchingAnythingInAllFourOperations) {
    // Factories rather than tasks, so each operation is created only when its turn in the loop
    // comes.
    const std::vector<std::function<platform::Task<InsertionResult>()>> operations = {
        [&] { return manager.insert("", target, {}); },
        [&] { return manager.insertBlind("", pid, {}); },
        [&] { return manager.insertDetached("", target, {}); },
        [&] { return manager.insertBlindDetached("", pid, {}); },
    };
    ax.trusted = false;  // a check would fail if one ran
    ax.clearCalls();
    const auto writesBefore = pasteboard.writes();
    for (std::size_t i = 0; i < operations.size(); ++i) {
        start(operations[i]());
        // No time has been advanced, so a single pause in any of the operations would leave its
        // task unfinished here.
        ASSERT_TRUE(outcome.finished) << "operation " << i << " waited";
        EXPECT_EQ(outcome.result, res("empty", std::nullopt)) << "operation " << i;
    }
    EXPECT_TRUE(ax.calls().empty());
    EXPECT_EQ(pasteboard.writes(), writesBefore);
    EXPECT_EQ(workspace.lookups, 0);
    EXPECT_EQ(keys.createdCount(), 0);
    EXPECT_EQ(windows.reads, 0);
}

// --- Attached insertion --------------------------------------------------------------------------

TEST_F(TextInsertionManagerTest, AccessibilityWriteThatLandsIsConfirmedAtOnceWithoutWaitingOrTheClipboard) {
    // start() without an advance, because the write is seen in the first read after it. The text
    // goes in at offset 4, before the existing space: "Ahoj" + "ahoj " + " světe", hence the two
    // spaces in the expected value.
    start(manager.insert("ahoj ", target, {}));
    ASSERT_TRUE(outcome.finished) << "the accessibility route takes no wait";
    EXPECT_EQ(outcome.result, res("accessibility", true));
    EXPECT_EQ(valueOf(field), "Ahojahoj  světe");
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(pasteboard.writes(), std::vector<std::string>{});
    EXPECT_TRUE(keys.posts().empty());
    // The application element was bounded before it was asked for its focus.
    EXPECT_EQ(ax.messagingTimeout(app), 0.15f);
}

// One answer of the fake to the selected-text write: the error code it returns and, separately,
// whether the value really changes. PrintTo makes a failing case appear by its name.
struct WriteAnswerCase {
    const char* name;
    friend void PrintTo(const WriteAnswerCase& c, std::ostream* out) { *out << c.name; }
    AXError error;
    Effect effect;
    // Absent when the insertion is expected to throw; `failure` then holds the message, and is
    // empty otherwise.
    std::optional<InsertionResult> result;
    const char* failure;
};

class AttachedWriteAnswerTest : public TextInsertionManagerTest,
                                public ::testing::WithParamInterface<WriteAnswerCase> {};

TEST_P(AttachedWriteAnswerTest, TheAnswerChoosesBetweenDoneThePasteAndFailure) {
    const auto& c = GetParam();
    // The scripted answer concerns the accessibility write alone. The paste is set up to land in
    // every case, so it is the number of posted keys that shows whether the manager chose to
    // paste.
    ax.scriptWrite(field, "AXSelectedText", c.error, c.effect);
    pasteLandsIn(field);
    const Outcome done = run(manager.insert("text", target, {}));
    EXPECT_EQ(done.result, c.result);
    EXPECT_EQ(done.errorText(), c.failure);
    // A paste is recognised by any method name other than "accessibility". It must show one
    // keystroke and some pasteboard writes; the other outcomes must show neither.
    const bool pasted = c.result && c.result->method != "accessibility";
    EXPECT_EQ(keys.posts().size(), pasted ? 1u : 0u);
    EXPECT_EQ(pasteboard.writes().empty(), !pasted);
    EXPECT_TRUE(clipboardRestored());
}

// A success that changes nothing leads to "clipboard-after-ax", while the two answers meaning that
// the attribute is not offered lead to the ordinary paste. Other errors end the insertion without
// trying the clipboard. The last argument turns the case name into the test's suffix, so names may
// hold only letters, digits and underscores and must differ within a table.
INSTANTIATE_TEST_SUITE_P(
    Answers, AttachedWriteAnswerTest,
    ::testing::Values(
        WriteAnswerCase{"Applied", AXError::success, Effect::applies, res("accessibility", true), ""},
        WriteAnswerCase{"SuccessButDropped", AXError::success, Effect::ignored, res("clipboard-after-ax", true), ""},
        WriteAnswerCase{"NotImplemented", AXError::notImplemented, Effect::ignored, res("clipboard-dispatched", true),
                        ""},
        WriteAnswerCase{"AttributeUnsupported", AXError::attributeUnsupported, Effect::ignored,
                        res("clipboard-dispatched", true), ""},
        WriteAnswerCase{"OtherError", AXError::failure, Effect::ignored, std::nullopt, kWriteRefused},
        WriteAnswerCase{"CannotComplete", AXError::cannotComplete, Effect::ignored, std::nullopt, kWriteRefused}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextInsertionManagerTest, FieldWithoutReadableSelectionGivesAnUnconfirmedAccessibilityResult) {
    // The remembered selection has to go as well: with one remembered and none readable, the caret
    // check refuses before the write, as the CaretUnreadable case below shows. Without a readable
    // selection there is nothing to compare before and after, so the accepted write stays
    // unconfirmed.
    ax.removeAttribute(field, "AXSelectedTextRange");
    target.selection.reset();
    const Outcome done = run(manager.insert("text", target, {}));
    EXPECT_EQ(done.result, res("accessibility", std::nullopt));
}

TEST_F(TextInsertionManagerTest, WebFieldIsPastedIntoEvenWhenItsSelectedTextIsSettable) {
    // The web flag alone rules out the selected-text write. The field still offers it as settable,
    // and the count of zero such writes shows that it was not even tried.
    target.inWebArea = true;
    pasteLandsIn(field);
    const Outcome done = run(manager.insert("text", target, {}));
    EXPECT_EQ(done.result, res("clipboard-web", true));
    EXPECT_EQ(ax.callCount(Op::setAttributeValue, "AXSelectedText"), 0);
    EXPECT_EQ(valueOf(field), "Ahojtext světe");
}

TEST_F(TextInsertionManagerTest, FieldWhoseSelectedTextIsNotSettableIsPastedInto) {
    // An error in answer to the question whether the attribute is settable counts as no, so the
    // manager pastes instead of failing.
    ax.setSettable(field, "AXSelectedText", platform::AXResult<bool>{AXError::cannotComplete, std::nullopt});
    pasteLandsIn(field);
    const Outcome done = run(manager.insert("text", target, {}));
    EXPECT_EQ(done.result, res("clipboard-dispatched", true));
    EXPECT_EQ(keys.posts(), (std::vector<platform::FakeKeyEventPoster::Post>{{pid, 1000.0}}));
}

// One way in which the target stops matching what was captured. `arrange` gets the fixture itself,
// which is why the fixture's members are public.
struct TargetCheckCase {
    const char* name;
    friend void PrintTo(const TargetCheckCase& c, std::ostream* out) { *out << c.name; }
    std::function<void(TextInsertionManagerTest&)> arrange;
    const char* failure;
};

class AttachedTargetCheckTest : public TextInsertionManagerTest,
                                public ::testing::WithParamInterface<TargetCheckCase> {};

// Whatever differs, the refusal must come before the first side effect: no attribute is set, the
// pasteboard is not written and no key is posted.
TEST_P(AttachedTargetCheckTest, RefusesBeforeAnythingIsWritten) {
    GetParam().arrange(*this);
    const Outcome done = run(manager.insert("text", target, stop.get_token()));
    EXPECT_EQ(done.errorText(), GetParam().failure);
    EXPECT_EQ(ax.callCount(Op::setAttributeValue), 0);
    EXPECT_EQ(valueOf(field), "Ahoj světe");
    EXPECT_TRUE(pasteboard.writes().empty());
    EXPECT_TRUE(keys.posts().empty());
}

// FieldRecreated shows that identity counts, not content: the new element has the same text and
// caret and is still refused. SelectionLengthChanged keeps the location 4 and changes the length
// alone, so both parts of the range are compared. A caret that cannot be read is treated like one
// that moved.
INSTANTIATE_TEST_SUITE_P(
    Checks, AttachedTargetCheckTest,
    ::testing::Values(
        TargetCheckCase{"Cancelled", [](auto& t) { t.stop.request_stop(); }, "cancelled"},
        TargetCheckCase{"NotTrusted", [](auto& t) { t.ax.trusted = false; }, kTargetChanged},
        TargetCheckCase{"NoFrontmostApplication", [](auto& t) { t.workspace.frontmostPID.reset(); }, kTargetChanged},
        TargetCheckCase{"OtherApplicationFrontmost", [](auto& t) { t.workspace.frontmostPID = otherPid; },
                        kTargetChanged},
        TargetCheckCase{"NoFocusedElement", [](auto& t) { t.ax.removeAttribute(t.app, "AXFocusedUIElement"); },
                        kFieldChanged},
        TargetCheckCase{"FieldRecreated",
                        [](auto& t) { t.ax.setAttribute(t.app, "AXFocusedUIElement", t.ax.recreate(t.field)); },
                        kFieldChanged},
        TargetCheckCase{"CaretMoved", [](auto& t) { t.ax.setAttribute(t.field, "AXSelectedTextRange", AXRange{2, 0}); },
                        kCaretMoved},
        TargetCheckCase{"SelectionLengthChanged",
                        [](auto& t) { t.ax.setAttribute(t.field, "AXSelectedTextRange", AXRange{4, 3}); }, kCaretMoved},
        TargetCheckCase{"CaretUnreadable", [](auto& t) { t.ax.removeAttribute(t.field, "AXSelectedTextRange"); },
                        kCaretMoved}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextInsertionManagerTest, TargetWithoutRememberedSelectionNeverComparesTheCaret) {
    // With nothing remembered, the caret at 0 is no reason to refuse, and the text goes wherever
    // the live caret is: "Nu " lands in front of "Ahoj světe".
    target.selection.reset();
    ax.setAttribute(field, "AXSelectedTextRange", AXRange{0, 0});
    ax.setSettable(field, "AXSelectedText", false);
    pasteLandsIn(field);
    const Outcome done = run(manager.insert("Nu ", target, {}));
    EXPECT_EQ(done.result, res("clipboard-dispatched", true));
    EXPECT_EQ(valueOf(field), "Nu Ahoj světe");
}

TEST_F(TextInsertionManagerTest, PasteChecksTheTargetAgainAfterTheBackup) {
    ax.setSettable(field, "AXSelectedText", false);
    // The user clicks elsewhere while the clipboard is being copied.
    pasteboard.onDataRead = [this](std::size_t, std::string_view) {
        // The hook runs during the backup's reads, after the first target check has passed. The
        // empty write history and the missing key event show that the second check comes before
        // the clipboard is cleared and before the keystroke is created.
        ax.setAttribute(app, "AXFocusedUIElement", makeField("jiné", AXRange{0, 0}));
    };
    const Outcome done = run(manager.insert("text", target, {}));
    EXPECT_EQ(done.errorText(), kFieldChanged);
    EXPECT_TRUE(pasteboard.writes().empty());
    EXPECT_TRUE(clipboardRestored());
    EXPECT_EQ(keys.createdCount(), 0);
}

// --- Clipboard paste and restore ------------------------------------------------------------------

class ClipboardPasteTest : public TextInsertionManagerTest {
public:
    void SetUp() override {
        TextInsertionManagerTest::SetUp();
        // Leaves the paste as the one way into the attached field, with no accessibility write or
        // settle wait before it; the times in these tests therefore count from the posting of the
        // keys.
        ax.setSettable(field, "AXSelectedText", false);
    }
};

TEST_F(ClipboardPasteTest, PasteSeenAtTheFirstPollIsConfirmedAndTheClipboardComesBackAfterTheGrace) {
    pasteLandsIn(field);
    bool otherWorkRan = false;
    start(manager.insert("diktát", target, {}));
    // Scheduled after the start but due at 5 ms, before the first poll at 15 ms. It runs only if
    // the waiting paste gives the queue back instead of blocking it.
    scheduler.schedule(5ms, [&] { otherWorkRan = !outcome.finished; });
    EXPECT_EQ(pasteboard.plainText(), "diktát");
    scheduler.advance(54ms);
    EXPECT_TRUE(otherWorkRan) << "the main queue runs other work during the wait";
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(pasteboard.plainText(), "diktát") << "restored before the grace passed";
    // The change is seen at the first poll after 15 ms and the clipboard is given back 40 ms
    // later, so the task ends at 55 ms: not at 54, but with this one more millisecond.
    scheduler.advance(1ms);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.result, res("clipboard-dispatched", true));
    EXPECT_TRUE(clipboardRestored()) << "every item and type comes back in order";
    EXPECT_EQ(pasteboard.writes(),
              (std::vector<std::string>{"clear", "setString diktát", "clear", "writeItems 2"}));
    EXPECT_EQ(valueOf(field), "Ahojdiktát světe");
    // A captured field is a toolkit's text field: it gets the toolkit's paste keys.
    EXPECT_EQ(keys.shortcuts(), std::vector<platform::PasteShortcut>{platform::PasteShortcut::controlV});
}

TEST_F(ClipboardPasteTest, PasteSeenAtALaterPollIsConfirmed) {
    // The text lands at 100 ms, between the polls at 90 and 105 ms.
    pasteLandsIn(field, 100ms);
    start(manager.insert("text", target, {}));
    // Seen at the poll at 105 ms, restored 40 ms later.
    scheduler.advance(144ms);
    EXPECT_FALSE(outcome.finished);
    scheduler.advance(1ms);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.result, res("clipboard-dispatched", true));
    EXPECT_TRUE(clipboardRestored());
}

TEST_F(ClipboardPasteTest, ReadableFieldThatNeverChangesIsNotConfirmedAfterTheDeadline) {
    start(manager.insert("text", target, {}));
    // A change is awaited for 300 ms. The field could be read all that time and stayed the same,
    // which is a firm no and not an unknown: `confirmed` is false. The 6 ms after the check at 299
    // leave a little room past the deadline.
    scheduler.advance(299ms);
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(pasteboard.plainText(), "text");
    scheduler.advance(6ms);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.result, res("clipboard-dispatched", false));
    EXPECT_TRUE(clipboardRestored());
}

TEST_F(ClipboardPasteTest, UnreadableFieldIsNeverConfirmedAndKeepsTheTextForTheWholeDeadline) {
    // The paste does land here, but without a readable selection the manager cannot see it. It
    // therefore cannot end early and keeps the text on the clipboard for the full 300 ms, then
    // reports neither yes nor no.
    ax.removeAttribute(field, "AXSelectedTextRange");
    target.selection.reset();
    pasteLandsIn(field);
    start(manager.insert("text", target, {}));
    scheduler.advance(299ms);
    EXPECT_FALSE(outcome.finished);
    scheduler.advance(6ms);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.result, res("clipboard-dispatched", std::nullopt));
    EXPECT_TRUE(clipboardRestored());
}

TEST_F(ClipboardPasteTest, UserCopyDuringTheWaitStaysOnThePasteboard) {
    // The copy changes the pasteboard's change count during the wait, so the restore finds that
    // the contents are no longer its own and leaves them. Restoring anyway would throw away what
    // the user has just copied.
    scheduler.schedule(100ms, [this] { pasteboard.userCopiesText("nová kopie"); });
    const Outcome done = run(manager.insert("text", target, {}));
    EXPECT_EQ(done.result, res("clipboard-dispatched", false));
    EXPECT_EQ(pasteboard.plainText(), "nová kopie");
}

TEST_F(ClipboardPasteTest, EmptyPasteboardEndsEmptyAgain) {
    // An empty backup is a valid one. The restore still clears and writes zero items, which takes
    // the dictated text off the pasteboard again.
    pasteboard.userCopies({});
    userClipboard.clear();
    pasteLandsIn(field);
    const Outcome done = run(manager.insert("text", target, {}));
    EXPECT_EQ(done.result, res("clipboard-dispatched", true));
    EXPECT_TRUE(pasteboard.items().empty());
    EXPECT_EQ(pasteboard.writes(), (std::vector<std::string>{"clear", "setString text", "clear", "writeItems 0"}));
}

TEST_F(ClipboardPasteTest, KeystrokeThatCannotBePostedRestoresAtOnceAndIsNotConfirmed) {
    // The keystroke is created but cannot be posted, so no program can be about to fetch the text.
    // The restore comes at once, with no timer left behind.
    keys.refusesPost = true;
    start(manager.insert("text", target, {}));
    ASSERT_TRUE(outcome.finished) << "nothing to wait for when no key was sent";
    EXPECT_EQ(outcome.result, res("clipboard-dispatched", false));
    EXPECT_TRUE(clipboardRestored());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

struct PasteFailureCase {
    const char* name;
    friend void PrintTo(const PasteFailureCase& c, std::ostream* out) { *out << c.name; }
    std::function<void(TextInsertionManagerTest&)> arrange;
    const char* failure;
    // Our own writes before the failure.
    std::vector<std::string> writes;
};

class PasteFailureTest : public ClipboardPasteTest, public ::testing::WithParamInterface<PasteFailureCase> {};

// The failures lie along the path of a paste before its keys go out, and in all of them the user's
// items must be on the pasteboard at the end.
TEST_P(PasteFailureTest, FailsWithTheClipboardAsTheUserLeftIt) {
    GetParam().arrange(*this);
    const Outcome done = run(manager.insert("text", target, {}));
    EXPECT_EQ(done.errorText(), GetParam().failure);
    EXPECT_EQ(pasteboard.writes(), GetParam().writes);
    EXPECT_TRUE(clipboardRestored());
    EXPECT_TRUE(keys.posts().empty());
}

// The expected writes show the order of the steps. The keystroke is created before the clipboard
// is touched, so its failure leaves no write. A failing setString comes after the clear, so there
// the two items must be put back.
INSTANTIATE_TEST_SUITE_P(
    Failures, PasteFailureTest,
    ::testing::Values(
        PasteFailureCase{"UnreadableType", [](auto& t) { t.pasteboard.makeUnreadable(1, "image/png"); },
                         kBackupUnreadable, {}},
        PasteFailureCase{"ChangedWhileCopied",
                         [](auto& t) {
                             // Copies the same items again on the first read of the second item.
                             // The contents end up equal, so it is the change during the backup
                             // that is noticed and not a difference in the data. `copied` keeps
                             // the hook from copying again on later reads.
                             t.pasteboard.onDataRead = [&t, copied = false](std::size_t item,
                                                                            std::string_view) mutable {
                                 if (item == 1 && !copied) {
                                     copied = true;
                                     t.pasteboard.userCopies(t.userClipboard);
                                 }
                             };
                         },
                         kBackupRaced, {}},
        PasteFailureCase{"NoKeystroke", [](auto& t) { t.keys.creationFails = true; }, kNoPasteEvent, {}},
        // The backup goes back before the failure is reported.
        PasteFailureCase{"TemporaryWriteFails", [](auto& t) { t.pasteboard.setStringFails = true; },
                         kTemporaryWriteFailed, {"clear", "setString text", "clear", "writeItems 2"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClipboardPasteTest, BackupTakesExactlyThirtyTwoMebibytesAndRefusesOneByteMore) {
    // Sizes are summed over the items: 16 MiB twice is 33,554,432 bytes, exactly backupSizeLimit,
    // and is accepted. One byte more in the second item is refused, although neither item is near
    // the limit by itself.
    constexpr std::size_t half = 16 * 1024 * 1024;
    for (const std::size_t secondSize : {half, half + 1}) {
        userClipboard = {PasteboardItem{{{"text/plain", std::vector<std::uint8_t>(half, 'a')}}},
                         PasteboardItem{{{"text/html", std::vector<std::uint8_t>(secondSize, 'b')}}}};
        pasteboard.userCopies(userClipboard);
        const auto writesBefore = pasteboard.writes().size();
        const Outcome done = run(manager.insert("text", target, {}));
        if (secondSize == half) {
            EXPECT_EQ(done.result, res("clipboard-dispatched", false));
        } else {
            EXPECT_EQ(done.errorText(), kBackupTooLarge);
            EXPECT_EQ(pasteboard.writes().size(), writesBefore) << "refused before touching the pasteboard";
        }
        EXPECT_TRUE(clipboardRestored());
    }
}

TEST_F(ClipboardPasteTest, RestoreWaitsUntilTheTargetHasFetchedTheText) {
    // With fetches tracked, seeing the text in the field is not enough. The field changes at once,
    // and without tracking the clipboard would go back at 55 ms, but the fetch comes at 80 ms. The
    // restore follows within one 15 ms poll, by 94 ms.
    pasteboard.tracksFetches = true;
    pasteLandsIn(field);
    scheduler.schedule(80ms, [this] { pasteboard.targetFetches(); });
    start(manager.insert("text", target, {}));
    scheduler.advance(79ms);
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(pasteboard.plainText(), "text") << "restored before the target fetched the text";
    scheduler.advance(15ms);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.result, res("clipboard-dispatched", true));
    EXPECT_TRUE(clipboardRestored());
}

TEST_F(ClipboardPasteTest, RestoreWaitsForTheFetchNoLongerThanItsLimit) {
    pasteboard.tracksFetches = true;
    // Nobody fetches, so the wait runs beyond the 300 ms deadline up to pasteFetchLimit, counted
    // from the keys. At 999 ms the text is still offered; at 1000 ms the user's clipboard comes
    // back.
    start(manager.insert("text", target, {}));
    scheduler.advance(999ms);
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(pasteboard.plainText(), "text");
    scheduler.advance(1ms);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.result, res("clipboard-dispatched", false));
    EXPECT_TRUE(clipboardRestored());
}

TEST_F(ClipboardPasteTest, ABlindPasteWaitsForASlowTargetsFetch) {
    pasteboard.tracksFetches = true;
    // The fetch comes 400 ms after the ordinary deadline and still inside the 1000 ms limit. The
    // end may lag behind it by one poll at most, hence the check at 714 ms.
    scheduler.schedule(700ms, [this] { pasteboard.targetFetches(); });
    start(manager.insertBlind("text", pid, {}));
    scheduler.advance(699ms);
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(pasteboard.plainText(), "text") << "restored before the target fetched the text";
    scheduler.advance(15ms);
    ASSERT_TRUE(outcome.finished);
    EXPECT_TRUE(clipboardRestored());
}

TEST_F(ClipboardPasteTest, UserCopyEndsTheWaitForTheFetch) {
    pasteboard.tracksFetches = true;
    // The copy falls into the time after the 300 ms deadline in which the manager waits only for a
    // fetch. The next poll sees that the pasteboard is no longer its own, so the task ends by 330
    // ms instead of at 1000 ms.
    scheduler.schedule(320ms, [this] { pasteboard.userCopiesText("nová kopie"); });
    start(manager.insert("text", target, {}));
    scheduler.advance(330ms);
    ASSERT_TRUE(outcome.finished) << "nothing of ours is left to be fetched";
    EXPECT_EQ(pasteboard.plainText(), "nová kopie");
}

// --- Text nobody fetched ------------------------------------------------------------------------------

enum class Route { blind, blindDetached, attached };
// What the pasteboard can tell about the text: nothing, that the target fetched it 10 ms after the
// keys, or that nobody did.
enum class Fetch { untold, byTheTarget, never };

struct FetchCase {
    const char* name;
    friend void PrintTo(const FetchCase& c, std::ostream* out) { *out << c.name; }
    Route route;
    Fetch fetch;
    // How the attached field behaves.
    std::function<void(TextInsertionManagerTest&)> arrange;
    InsertionResult result;
    // The exact millisecond, counted from the start, at which the task must end; the test checks
    // that it is still waiting one millisecond earlier.
    std::chrono::milliseconds endsAt;
};

// Takes the caret away from both the field and the target, so the caret check has nothing to
// compare and the paste goes ahead without being able to see its effect.
void unreadableField(TextInsertionManagerTest& t) {
    t.ax.removeAttribute(t.field, "AXSelectedTextRange");
    t.target.selection.reset();
}

class UnfetchedPasteTest : public ClipboardPasteTest, public ::testing::WithParamInterface<FetchCase> {};

// Crosses the route with what the pasteboard knows about the fetch. Text known not to have been
// fetched cannot have landed, so the result turns to false even when the field is unreadable or
// has changed. Only such a paste leaves a late answer for the target.
TEST_P(UnfetchedPasteTest, OnlyTextSomebodyFetchedMayHaveLandedAndALateFetchStillGetsIt) {
    const auto& c = GetParam();
    userClipboard = {platform::FakePasteboard::textItem("tajné heslo")};
    pasteboard.userCopies(userClipboard);
    if (c.route == Route::blindDetached) workspace.frontmostPID = otherPid;
    // Must run before the fetch hook below, which wraps whatever onPost the case has installed; in
    // the other order the case would overwrite the hook.
    if (c.arrange) c.arrange(*this);
    pasteboard.tracksFetches = c.fetch != Fetch::untold;
    if (c.fetch == Fetch::byTheTarget) {
        const auto landing = std::move(keys.onPost);
        keys.onPost = [this, landing](std::int32_t to) {
            // Ten milliseconds lie before the first poll at 15 ms, so the fetch is already known
            // whenever the paste looks and does not lengthen the wait.
            scheduler.schedule(10ms, [this] { pasteboard.targetFetches(); });
            if (landing) landing(to);
        };
    }
    start(c.route == Route::attached        ? manager.insert("diktát", target, {})
          : c.route == Route::blindDetached ? manager.insertBlindDetached("diktát", pid, {})
                                            : manager.insertBlind("diktát", pid, {}));
    scheduler.advance(c.endsAt - 1ms);
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(pasteboard.plainText(), "diktát") << "given back before its time";
    scheduler.advance(1ms);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_TRUE(clipboardRestored());

    if (c.fetch != Fetch::never) {
        EXPECT_TRUE(pasteboard.lateAnswers().empty()) << "only text nobody fetched is answered late";
        EXPECT_EQ(pasteboard.pasteBy(pid), "tajné heslo");
        return;
    }
    using Late = platform::FakePasteboard::LateAnswer;
    // The late answer is bound to the process that was pasted into, holds the dictated text and
    // lasts for lateFetchAnswerPeriod. The reads below show its limits: another process gets the
    // user's clipboard, the target gets the text, and a second read by the target gets the user's
    // clipboard again.
    EXPECT_EQ(pasteboard.lateAnswers(), (std::vector<Late>{{pid, "diktát", 5000ms}}));
    EXPECT_EQ(pasteboard.pasteBy(otherPid), "tajné heslo") << "anybody else gets the user's clipboard";
    EXPECT_EQ(pasteboard.pasteBy(pid), "diktát") << "the busy target's late paste gets the text";
    EXPECT_EQ(pasteboard.pasteBy(pid), "tajné heslo") << "and only once";
}

// Three lengths occur. A landing seen at 15 ms plus the 40 ms grace ends at 55 ms; a paste without
// a visible change ends at the 300 ms deadline; and one that is tracked but never fetched is held
// until 1000 ms, even where the field has changed.
INSTANTIATE_TEST_SUITE_P(
    Fetches, UnfetchedPasteTest,
    ::testing::Values(
        FetchCase{"BlindUntold", Route::blind, Fetch::untold, {}, res("clipboard-blind", std::nullopt), 300ms},
        FetchCase{"BlindFetched", Route::blind, Fetch::byTheTarget, {}, res("clipboard-blind", std::nullopt), 300ms},
        FetchCase{"BlindNeverFetched", Route::blind, Fetch::never, {}, res("clipboard-blind", false), 1000ms},
        FetchCase{"BlindDetachedNeverFetched", Route::blindDetached, Fetch::never, {},
                  res("clipboard-blind-detached", false), 1000ms},
        FetchCase{"UnreadableUntold", Route::attached, Fetch::untold, unreadableField,
                  res("clipboard-dispatched", std::nullopt), 300ms},
        FetchCase{"UnreadableFetched", Route::attached, Fetch::byTheTarget, unreadableField,
                  res("clipboard-dispatched", std::nullopt), 300ms},
        FetchCase{"UnreadableNeverFetched", Route::attached, Fetch::never, unreadableField,
                  res("clipboard-dispatched", false), 1000ms},
        FetchCase{"UnchangedFetched", Route::attached, Fetch::byTheTarget, {}, res("clipboard-dispatched", false),
                  300ms},
        FetchCase{"UnchangedNeverFetched", Route::attached, Fetch::never, {}, res("clipboard-dispatched", false),
                  1000ms},
        FetchCase{"LandedFetched", Route::attached, Fetch::byTheTarget, [](auto& t) { t.pasteLandsIn(t.field); },
                  res("clipboard-dispatched", true), 55ms},
        // The field changed, but not through our text: the user typed, say.
        FetchCase{"ChangedNeverFetched", Route::attached, Fetch::never,
                  [](auto& t) { t.keys.onPost = [&t](std::int32_t) { t.typeInto(t.field, "x"); }; },
                  res("clipboard-dispatched", false), 1000ms}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClipboardPasteTest, NoLateAnswerWhenTheRestoreGaveWayToANewerCopy) {
    // After the copy at 500 ms the restore has nothing of its own to replace. The result is still
    // false because nobody fetched the text, but no late answer is set up, so the target too
    // pastes the newer copy.
    pasteboard.tracksFetches = true;
    scheduler.schedule(500ms, [this] { pasteboard.userCopiesText("nová kopie"); });
    const Outcome done = run(manager.insertBlind("diktát", pid, {}));
    EXPECT_EQ(done.result, res("clipboard-blind", false));
    EXPECT_EQ(pasteboard.plainText(), "nová kopie");
    EXPECT_TRUE(pasteboard.lateAnswers().empty());
    EXPECT_EQ(pasteboard.pasteBy(pid), "nová kopie");
}

TEST_F(ClipboardPasteTest, NoLateAnswerWhenNoKeyWasSent) {
    pasteboard.tracksFetches = true;
    // Nobody fetched the text here either, but without keys no request from the target can be on
    // its way, so there is nothing to answer late.
    keys.refusesPost = true;
    EXPECT_EQ(run(manager.insertBlind("diktát", pid, {})).result, res("clipboard-blind", false));
    EXPECT_TRUE(pasteboard.lateAnswers().empty());
    EXPECT_TRUE(clipboardRestored());
}

// Keys still held by the user (those of Super+Shift+V) would join the paste keys: the paste waits
// until they are let go, and is not sent at all while they stay down.
struct HeldModifiersCase {
    const char* name;
    friend void PrintTo(const HeldModifiersCase& c, std::ostream* out) { *out << c.name; }
    bool blind;
    // Counted from the start of the insertion. The largest value used, 1900 ms, stays just under
    // the 2000 ms modifierReleaseLimit.
    std::optional<std::chrono::milliseconds> letGoAfter;  // absent: held throughout
    std::optional<InsertionResult> result;
};

class HeldModifiersTest : public ClipboardPasteTest, public ::testing::WithParamInterface<HeldModifiersCase> {};

TEST_P(HeldModifiersTest, ThePasteGoesOutOnlyOnceTheyAreLetGo) {
    const HeldModifiersCase& c = GetParam();
    pasteLandsIn(field);
    const double begin = clock.uptime();
    // Works the state out from the clock instead of changing it by a timer, so a poll at any time
    // gets the right answer: with 400 ms the keys count as held at 399 ms and as released from 400
    // ms on.
    keys.heldModifiers = [&] {
        return !c.letGoAfter || clock.uptime() - begin < std::chrono::duration<double>(*c.letGoAfter).count();
    };
    const Outcome done = run(c.blind ? manager.insertBlind("text", pid, {}) : manager.insert("text", target, {}));
    EXPECT_EQ(done.result, c.result);
    EXPECT_TRUE(clipboardRestored());
    if (!c.letGoAfter) {
        EXPECT_EQ(keys.posts().size(), 0u);
        // The wait for the modifiers comes before the temporary write, so a paste that is given up
        // after two seconds has not taken the user's clipboard away for that time.
        EXPECT_EQ(pasteboard.writes(), std::vector<std::string>{}) << "the clipboard is not even borrowed";
        EXPECT_EQ(valueOf(field), "Ahoj světe");
        return;
    }
    ASSERT_EQ(keys.posts().size(), 1u);
    EXPECT_GE(keys.posts()[0].uptime - begin, std::chrono::duration<double>(*c.letGoAfter).count());
    // The release is noticed at a poll, so the keys may go out up to one interval late. With a
    // release at 400 ms and polls 15 ms apart, the post comes at about 405 ms, inside the 20 ms
    // allowed.
    EXPECT_LT(keys.posts()[0].uptime - begin, std::chrono::duration<double>(*c.letGoAfter + 20ms).count());
    EXPECT_EQ(valueOf(field), "Ahojtext světe");
}

INSTANTIATE_TEST_SUITE_P(
    Routes, HeldModifiersTest,
    ::testing::Values(HeldModifiersCase{"field_let_go", false, 400ms, res("clipboard-dispatched", true)},
                      HeldModifiersCase{"field_held", false, std::nullopt, res("clipboard-dispatched", false)},
                      HeldModifiersCase{"blind_let_go", true, 1900ms, res("clipboard-blind", std::nullopt)},
                      HeldModifiersCase{"blind_held", true, std::nullopt, res("clipboard-blind", false)}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Blind insertion -------------------------------------------------------------------------------

TEST_F(ClipboardPasteTest, BlindPasteWaitsTheWholeDeadlineAndIsNeverConfirmed) {
    // The text does land in a readable field, and still the result stays open: only the process is
    // known, so no element is read and no change can end the wait before 300 ms.
    pasteLandsIn(field);
    start(manager.insertBlind("text", pid, {}));
    scheduler.advance(299ms);
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(pasteboard.plainText(), "text");
    scheduler.advance(1ms);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.result, res("clipboard-blind", std::nullopt));
    EXPECT_EQ(valueOf(field), "Ahojtext světe");
    EXPECT_TRUE(clipboardRestored());
    EXPECT_EQ(ax.callCount(Op::copyAttributeValue), 0) << "a blind paste reads no field";
    // Only the process is known, most often a terminal's: the keys that terminals paste with.
    EXPECT_EQ(keys.shortcuts(), std::vector<platform::PasteShortcut>{platform::PasteShortcut::shiftInsert});
}

struct BlindCase {
    const char* name;
    friend void PrintTo(const BlindCase& c, std::ostream* out) { *out << c.name; }
    bool detached;
    std::function<void(TextInsertionManagerTest&)> arrange;
    std::optional<InsertionResult> result;
    const char* failure;
};

class BlindPreconditionTest : public ClipboardPasteTest, public ::testing::WithParamInterface<BlindCase> {};

// The attached form needs the process to be frontmost, the detached one only needs it to be
// running. Both need accessibility trust but report its absence with their own message.
TEST_P(BlindPreconditionTest, ChecksItsOwnPrecondition) {
    const auto& c = GetParam();
    c.arrange(*this);
    const Outcome done =
        run(c.detached ? manager.insertBlindDetached("text", pid, stop.get_token())
                       : manager.insertBlind("text", pid, stop.get_token()));
    EXPECT_EQ(done.result, c.result);
    EXPECT_EQ(done.errorText(), c.failure);
    // A case with a result still posts nothing when the poster refuses, so the expected count
    // depends on both conditions.
    EXPECT_EQ(keys.posts().size(), c.result && !keys.refusesPost ? 1u : 0u);
    EXPECT_TRUE(clipboardRestored());
}

INSTANTIATE_TEST_SUITE_P(
    Preconditions, BlindPreconditionTest,
    ::testing::Values(
        BlindCase{"AttachedNotFrontmost", false, [](auto& t) { t.workspace.frontmostPID = otherPid; }, std::nullopt,
                  kTargetChanged},
        BlindCase{"AttachedNotTrusted", false, [](auto& t) { t.ax.trusted = false; }, std::nullopt, kTargetChanged},
        BlindCase{"AttachedCancelled", false, [](auto& t) { t.stop.request_stop(); }, std::nullopt, "cancelled"},
        BlindCase{"DetachedInTheBackground", true, [](auto& t) { t.workspace.frontmostPID = otherPid; },
                  res("clipboard-blind-detached", std::nullopt), ""},
        BlindCase{"DetachedQuit", true, [](auto& t) { t.workspace.terminate(pid); }, std::nullopt, kAppGone},
        BlindCase{"DetachedTerminating", true, [](auto& t) { t.workspace.markTerminated(pid); }, std::nullopt,
                  kAppGone},
        BlindCase{"DetachedNotTrusted", true, [](auto& t) { t.ax.trusted = false; }, std::nullopt, kAppGone},
        BlindCase{"PostRefused", true, [](auto& t) { t.keys.refusesPost = true; },
                  res("clipboard-blind-detached", false), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Off the main thread ---------------------------------------------------------------------------

// Holds the work handed to `perform` until the test runs it on a thread of its own, as the
// desktop's backend runs it, and notes on which thread each call on an element came.
class DeferringAccessibility final : public platform::AccessibilityApi {
public:
    explicit DeferringAccessibility(platform::FakeAccessibilityApi& fake) : fake_(fake) {}

    // Passed on without a note: the trust question concerns no element of the target, so it may be
    // asked on the main thread.
    bool isProcessTrusted() override { return fake_.isProcessTrusted(); }
    AXElement createApplication(std::int32_t pid) override {
        note();
        return fake_.createApplication(pid);
    }
    AXError setMessagingTimeout(const AXElement& element, float seconds) override {
        note();
        return fake_.setMessagingTimeout(element, seconds);
    }
    platform::AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) override {
        note();
        return fake_.copyAttributeValue(element, attribute);
    }
    platform::AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& element, std::string_view attribute,
                                                                const AXValue& parameter) override {
        note();
        return fake_.copyParameterizedAttributeValue(element, attribute, parameter);
    }
    platform::AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute) override {
        note();
        return fake_.isAttributeSettable(element, attribute);
    }
    AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) override {
        note();
        return fake_.setAttributeValue(element, attribute, value);
    }
    // While `defer` is set the work is only stored and the caller goes on at once, so the
    // insertion stays suspended until the test runs the work. With it off, the work is done before
    // the call returns.
    void perform(std::function<void()> work) override {
        if (defer) {
            held.push_back(std::move(work));
        } else {
            work();
        }
    }

    // Runs the work held so far, in order, on a thread that is not the test's; how much ran.
    std::size_t runHeldOnAnotherThread() {
        std::vector<std::function<void()>> work;
        // Takes the batch out first, so that work handed over while the batch runs goes into
        // `held` for the next round and does not change the vector being walked.
        work.swap(held);
        std::thread worker([&work] {
            for (auto& item : work) item();
        });
        // The join keeps the test's thread waiting until the batch is done. That is why `held` and
        // `callThreads` can be used from both threads without a lock.
        worker.join();
        return work.size();
    }

    bool defer = true;
    std::vector<std::function<void()>> held;
    std::vector<std::thread::id> callThreads;

private:
    void note() { callThreads.push_back(std::this_thread::get_id()); }
    platform::FakeAccessibilityApi& fake_;
};

class OffMainThreadInsertionTest : public TextInsertionManagerTest {
public:
    void TearDown() override {
        // `offMain` belongs to this derived class and is destroyed before the base's `running`.
        // The task has to go first, since it must not outlive its manager.
        running.reset();
        deferring.defer = false;  // the context's last drain runs at once
    }

    DeferringAccessibility deferring{ax};
    // The context and the manager both get the deferring interface; calls through the fixture's
    // plain `context` would run at once on the test's thread.
    ContextEngine deferredContext{deferring, workspace, windows};
    TextInsertionManager offMain{deferring, workspace, pasteboard, keys, deferredContext, scheduler, clock};
};

// A target that does not answer holds the thread that asks: never the main one, which goes on
// with the answer once it came.
TEST_F(OffMainThreadInsertionTest, TheTargetIsAskedOffTheMainThreadAndTheInsertionGoesOnOnIt) {
    struct Case {
        const char* name;
        std::function<platform::Task<InsertionResult>()> insertion;
        InsertionResult expected;
        const char* value;
    };
    const Case cases[] = {
        {"attached", [&] { return offMain.insert("ahoj ", target, {}); }, res("accessibility", true),
         "Ahojahoj  světe"},
        {"detached",
         [&] {
             // Switched when this case starts and not when the table is built, because the
             // attached case before it needs the target in front. The cases also share the field,
             // so this one starts from the text the first one left.
             workspace.frontmostPID = otherPid;
             return offMain.insertDetached("ahoj ", target, {});
         },
         res("accessibility-detached", true), "Ahojahoj ahoj  světe"},
    };
    const std::thread::id mainThread = std::this_thread::get_id();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deferring.callThreads.clear();
        start(c.insertion());
        int answers = 0;
        // In each round the held questions run on the worker and the scheduler then moves by one
        // settle interval, which lets the insertion take up the answers and put its next
        // questions. The bound of 50 rounds turns an insertion that gets stuck into a failed check
        // instead of a hang.
        for (int round = 0; !outcome.finished && round < 50; ++round) {
            answers += static_cast<int>(deferring.runHeldOnAnotherThread());
            // The answers are in, but the queue has not moved yet. An end seen here would mean
            // that the task had resumed on the worker.
            EXPECT_FALSE(outcome.finished) << "went on off the main thread";
            scheduler.advance(TextInsertionManager::settlePollInterval);
        }
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.result, c.expected);
        EXPECT_EQ(valueOf(field), c.value);
        EXPECT_GE(answers, 3);
        ASSERT_FALSE(deferring.callThreads.empty());
        for (const std::thread::id thread : deferring.callThreads) EXPECT_NE(thread, mainThread);
    }
}

// --- Detached insertion ----------------------------------------------------------------------------

class DetachedInsertionTest : public TextInsertionManagerTest {
public:
    void SetUp() override {
        TextInsertionManagerTest::SetUp();
        // Puts the target in the background and makes the whole value writable. Both accessibility
        // ways are then open, first the selected-text write and after it the value splice, with
        // the paste as the last way in.
        workspace.frontmostPID = otherPid;
        ax.setSettable(field, "AXValue", true);
    }
    // Leaves the process without a window that the manager counts as on screen. Its log line then
    // says so, and the splice uses the shorter settle limit.
    void offScreen() { windows.windows = std::vector<platform::WindowInfo>{{pid, 25}}; }
};

TEST_F(DetachedInsertionTest, SelectedTextWriteThatLandsIsConfirmed) {
    const Outcome done = run(manager.insertDetached("text", target, {}));
    EXPECT_EQ(done.result, res("accessibility-detached", true));
    EXPECT_EQ(valueOf(field), "Ahojtext světe");
    EXPECT_EQ(insertionLog(), std::vector<std::string>{"detached AX selected-text write accepted (web=false)"});
    const auto records = logs.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().subsystem, "cz.tavrin.dictation.poc");
    EXPECT_EQ(records.back().level, platform::LogLevel::notice);
}

TEST_F(DetachedInsertionTest, SelectedTextWriteSeenLateWithinItsSettleLimitIsConfirmed) {
    // The write is accepted at once but takes effect only at 390 ms. The settle polls are 40 ms
    // apart, so the change shows at the tenth, at 400 ms, which is also the last one
    // selectedTextSettleLimit allows.
    ax.scriptWrite(field, "AXSelectedText", AXError::success,
                   [this](platform::FakeAccessibilityApi&, const AXElement& element, const AXValue& value) {
                       scheduler.schedule(390ms, [this, element, text = std::get<std::string>(value)] {
                           typeInto(element, text);
                       });
                   });
    start(manager.insertDetached("text", target, {}));
    scheduler.advance(399ms);
    EXPECT_FALSE(outcome.finished);
    scheduler.advance(1ms);
    ASSERT_TRUE(outcome.finished) << "seen at the tenth settle poll";
    EXPECT_EQ(outcome.result, res("accessibility-detached", true));
}

TEST_F(DetachedInsertionTest, DroppedWriteFallsThroughToTheSpliceWithTheLogLines) {
    // Accepted but without effect. The manager waits out its settle time, finds the field
    // unchanged and writes the whole value instead, so the text appears once and the result still
    // counts as an accessibility insertion.
    ax.scriptWrite(field, "AXSelectedText", AXError::success, Effect::ignored);
    const Outcome done = run(manager.insertDetached("text", target, {}));
    EXPECT_EQ(done.result, res("accessibility-detached", true));
    EXPECT_EQ(valueOf(field), "Ahojtext světe");
    EXPECT_EQ(insertionLog(), (std::vector<std::string>{
                                  "detached AX selected-text write dropped or refused (web=false), trying value splice",
                                  "detached value splice landed"}));
}

TEST_F(DetachedInsertionTest, WebFieldOffScreenSkipsTheSelectedTextWriteAndSplicesWithTheShortLimit) {
    offScreen();
    target.inWebArea = true;
    // Off screen the splice settles for 120 ms, three polls, instead of 400. An accepted write
    // without a visible change ends the insertion as unknown there, whereas on screen the same
    // answer would lead on to the paste.
    ax.scriptWrite(field, "AXValue", AXError::success, Effect::ignored);
    start(manager.insertDetached("text", target, {}));
    scheduler.advance(119ms);
    EXPECT_FALSE(outcome.finished);
    scheduler.advance(1ms);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(ax.callCount(Op::setAttributeValue, "AXSelectedText"), 0);
    // Accepted but shows no change off screen: nothing was seen, so nothing is confirmed.
    EXPECT_EQ(outcome.result, res("accessibility-detached", std::nullopt));
    EXPECT_EQ(insertionLog(),
              (std::vector<std::string>{"detached: no on-screen window for pid 1234 – reads will not confirm anything",
                                        "detached value splice accepted by an off-screen field (unverifiable there)"}));
}

TEST_F(DetachedInsertionTest, RememberedFieldReplacedByOneWithTheRememberedSelectionReceivesTheText) {
    const AXElement other = makeField("první", AXRange{0, 0});
    // A recreated element keeps the caret {4, 0} but is not the remembered node. The attached
    // check would refuse it; the detached search looks through the window's text fields and picks
    // the one whose selection equals the remembered one, here the second in the list.
    const AXElement live = ax.recreate(field);
    ax.setAttribute(window, "AXChildren", std::vector<AXElement>{other, live});
    const Outcome done = run(manager.insertDetached("text", target, {}));
    EXPECT_EQ(done.result, res("accessibility-detached", true));
    EXPECT_EQ(valueOf(live), "Ahojtext světe");
    EXPECT_EQ(valueOf(other), "první");
    EXPECT_EQ(insertionLog().front(), "detached: 2 text fields in window, remembered node listed=false, live match=true");
}

TEST_F(DetachedInsertionTest, FieldFoundByFocusWhenNoneHasTheRememberedSelection) {
    const AXElement other = makeField("první", AXRange{0, 0});
    const AXElement focused = makeField("druhé", AXRange{1, 0});
    // Neither field has its caret at the remembered {4, 0}, so the focused flag decides. The text
    // goes to that field's own caret at 1: "d" + "X" + "ruhé".
    ax.setAttribute(focused, "AXFocused", true);
    ax.setAttribute(window, "AXChildren", std::vector<AXElement>{other, focused});
    const Outcome done = run(manager.insertDetached("X", target, {}));
    EXPECT_EQ(done.result, res("accessibility-detached", true));
    EXPECT_EQ(valueOf(focused), "dXruhé");
}

TEST_F(DetachedInsertionTest, NoFieldFoundLeavesTheRememberedElement) {
    // An empty window does not end the insertion: the remembered element is still tried and
    // accepts the write.
    ax.setAttribute(window, "AXChildren", std::vector<AXElement>{});
    const Outcome done = run(manager.insertDetached("text", target, {}));
    EXPECT_EQ(done.result, res("accessibility-detached", true));
    EXPECT_EQ(valueOf(field), "Ahojtext světe");
    EXPECT_EQ(insertionLog().front(), "detached: 0 text fields in window, remembered node listed=false, live match=false");
}

struct SpliceCase {
    const char* name;
    friend void PrintTo(const SpliceCase& c, std::ostream* out) { *out << c.name; }
    std::string value;
    AXRange selection;
    std::string text;
    std::string spliced;
};

class SpliceTest : public DetachedInsertionTest, public ::testing::WithParamInterface<SpliceCase> {};

// Every case must reach the field as a single write of the complete new value, since the selected
// text is not settable. The range is the remembered one, and offsets count UTF-16 units, not
// characters.
TEST_P(SpliceTest, SplicesAtTheRememberedRangeInUtf16Units) {
    const auto& c = GetParam();
    ax.setAttribute(field, "AXValue", c.value);
    ax.setAttribute(field, "AXSelectedTextRange", c.selection);
    ax.setAttribute(field, "AXNumberOfCharacters", platform::utf16Length(c.value));
    target.selection = c.selection;
    ax.setSettable(field, "AXSelectedText", false);
    const Outcome done = run(manager.insertDetached(c.text, target, {}));
    EXPECT_EQ(done.result, res("accessibility-detached", true));
    EXPECT_EQ(valueOf(field), c.spliced);
    const auto writes = ax.callsOf(Op::setAttributeValue);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, AXValue(c.spliced));
}

// In "Čau 😀 svět" the first four characters take one unit each and the emoji two, so the caret
// after it is 6 and "!" follows the emoji. A value made up only of zero-width placeholders counts
// as empty: they vanish from the result, and a caret such as 9 in a value of one unit does not
// matter.
INSTANTIATE_TEST_SUITE_P(
    Ranges, SpliceTest,
    ::testing::Values(SpliceCase{"AtCaret", "Ahoj světe", {4, 0}, " milý", "Ahoj milý světe"},
                      SpliceCase{"ReplacesSelection", "Ahoj světe", {5, 5}, "lidi", "Ahoj lidi"},
                      SpliceCase{"AfterAstralCharacter", "Čau 😀 svět", {6, 0}, "!", "Čau 😀! svět"},
                      SpliceCase{"AtEnd", "žluť", {4, 0}, "oučký", "žluťoučký"},
                      SpliceCase{"PlaceholdersOnly", "\u200B\uFEFF", {2, 0}, "nový", "nový"},
                      SpliceCase{"PlaceholderCaretIgnored", "\u200B", {9, 0}, "nový", "nový"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SkippedSpliceCase {
    const char* name;
    friend void PrintTo(const SkippedSpliceCase& c, std::ostream* out) { *out << c.name; }
    std::function<void(DetachedInsertionTest&)> arrange;
    const char* line;
};

class SkippedSpliceTest : public DetachedInsertionTest, public ::testing::WithParamInterface<SkippedSpliceCase> {};

// A splice that cannot be done is no failure. It logs its reason, writes nothing, and the
// insertion goes on to the paste, which still needs its proof of focus.
TEST_P(SkippedSpliceTest, GoesOnToTheProvenPaste) {
    ax.setSettable(field, "AXSelectedText", false);
    GetParam().arrange(*this);
    // The paste lands; the remembered field reports the change.
    keys.onPost = [this](std::int32_t) { ax.setAttribute(field, "AXNumberOfCharacters", num(99)); };
    const Outcome done = run(manager.insertDetached("text", target, {}));
    EXPECT_EQ(done.result, res("clipboard-detached", true));
    EXPECT_EQ(insertionLog(), std::vector<std::string>{GetParam().line});
    EXPECT_EQ(keys.posts().size(), 1u);
    EXPECT_EQ(ax.callCount(Op::setAttributeValue), 0);
    EXPECT_TRUE(clipboardRestored());
}

// Sets the same range on the field and in the target, so the two agree and the later proof of
// focus passes. Only the splice then has a reason to object to the range.
void rememberCaret(DetachedInsertionTest& t, AXRange range) {
    t.ax.setAttribute(t.field, "AXSelectedTextRange", range);
    t.target.selection = range;
}

INSTANTIATE_TEST_SUITE_P(
    Skips, SkippedSpliceTest,
    ::testing::Values(
        SkippedSpliceCase{"CaretBeyondTheEnd", [](auto& t) { rememberCaret(t, {50, 0}); },
                          "detached splice: caret 50+0 outside value of 10 chars"},
        SkippedSpliceCase{"SelectionPastTheEnd", [](auto& t) { rememberCaret(t, {8, 3}); },
                          "detached splice: caret 8+3 outside value of 10 chars"},
        SkippedSpliceCase{"NegativeLocation", [](auto& t) { rememberCaret(t, {-1, 0}); },
                          "detached splice: caret -1+0 outside value of 10 chars"},
        SkippedSpliceCase{"InsideASurrogatePair",
                          [](auto& t) {
                              // The string takes four units, with the emoji at 1 and 2, so offset
                              // 2 would cut the surrogate pair in half. AXNumberOfCharacters still
                              // says 10, while the expected line says 4: the splice measures the
                              // value it has read and not the attribute.
                              t.ax.setAttribute(t.field, "AXValue", std::string("a😀b"));
                              rememberCaret(t, {2, 0});
                          },
                          "detached splice: caret 2+0 outside value of 4 chars"},
        SkippedSpliceCase{"ValueNotSettable", [](auto& t) { t.ax.setSettable(t.field, "AXValue", false); },
                          "detached splice: value not settable"},
        SkippedSpliceCase{"ValueUnreadable",
                          [](auto& t) { t.ax.setReadError(t.field, "AXValue", AXError::cannotComplete); },
                          "detached splice: value not readable"},
        SkippedSpliceCase{"ValueNotAString", [](auto& t) { t.ax.setAttribute(t.field, "AXValue", num(3)); },
                          "detached splice: value not readable"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DetachedInsertionTest, SpliceWithoutRememberedCaretIsSkipped) {
    // Without a remembered range there is no place to splice at. The paste needs none, because it
    // goes to the live caret.
    target.selection.reset();
    ax.setSettable(field, "AXSelectedText", false);
    pasteLandsIn(field);
    const Outcome done = run(manager.insertDetached("text", target, {}));
    EXPECT_EQ(done.result, res("clipboard-detached", true));
    EXPECT_EQ(insertionLog().back(), "detached splice: no remembered caret");
}

TEST_F(DetachedInsertionTest, SpliceAcceptedByAnUnreadableFieldIsNotConfirmed) {
    ax.setSettable(field, "AXSelectedText", false);
    // The splice can still be done with the remembered {4, 0}, but its effect cannot be seen. An
    // accepted write then ends the insertion as unknown and is not followed by a paste.
    ax.removeAttribute(field, "AXSelectedTextRange");
    ax.scriptWrite(field, "AXValue", AXError::success, Effect::ignored);
    const Outcome done = run(manager.insertDetached("text", target, {}));
    EXPECT_EQ(done.result, res("accessibility-detached", std::nullopt));
    EXPECT_EQ(insertionLog().back(), "detached value splice accepted by an unreadable field");
}

class UnseenSpliceTest : public DetachedInsertionTest, public ::testing::WithParamInterface<AXError> {};

TEST_P(UnseenSpliceTest, DroppedOnScreenOrRefusedTriesThePaste) {
    ax.setSettable(field, "AXSelectedText", false);
    // Runs once with a success that changes nothing and once with an error. In a readable field on
    // screen both count as not landed, so both lead to the paste with the same log line.
    ax.scriptWrite(field, "AXValue", GetParam(), Effect::ignored);
    pasteLandsIn(field);
    const Outcome done = run(manager.insertDetached("text", target, {}));
    EXPECT_EQ(done.result, res("clipboard-detached", true));
    EXPECT_EQ(insertionLog(), std::vector<std::string>{"detached value splice not applicable or dropped, trying Ctrl+V-to-pid"});
    EXPECT_EQ(keys.posts().size(), 1u);
    EXPECT_TRUE(clipboardRestored());
}

INSTANTIATE_TEST_SUITE_P(Answers, UnseenSpliceTest, ::testing::Values(AXError::success, AXError::failure));

struct ProofCase {
    const char* name;
    friend void PrintTo(const ProofCase& c, std::ostream* out) { *out << c.name; }
    std::function<void(DetachedInsertionTest&)> arrange;
    std::optional<InsertionResult> result;
    // Empty for the cases in which the proof holds; the test then does not look at the log.
    const char* reason;  // in the log line when the proof fails
};

class ProofOfFocusTest : public DetachedInsertionTest, public ::testing::WithParamInterface<ProofCase> {};

// A failed first proof does not throw. The insertion returns an unconfirmed
// "accessibility-detached" with false, logs the reason and leaves the clipboard and the keys
// alone.
TEST_P(ProofOfFocusTest, PastesOnlyWithProofOfFocus) {
    const auto& c = GetParam();
    // Neither the selected text nor the value can be written: only the paste is left.
    ax.setSettable(field, "AXSelectedText", false);
    ax.setSettable(field, "AXValue", false);
    c.arrange(*this);
    keys.onPost = [this](std::int32_t) {
        // The keys go to the process, so the text lands in whatever has the focus and not
        // necessarily in the remembered field. The count of the remembered field is changed as
        // well, so a change shows on either element.
        const AXElement focused = std::get<AXElement>(*ax.attribute(app, "AXFocusedUIElement"));
        typeInto(focused, pasteboard.plainText().value_or(""));
        ax.setAttribute(field, "AXNumberOfCharacters", num(99));
    };
    const Outcome done = run(manager.insertDetached("text", target, {}));
    EXPECT_EQ(done.result, c.result);
    EXPECT_EQ(keys.posts().size(), c.result->method == "clipboard-detached" ? 1u : 0u);
    if (*c.reason) {
        EXPECT_EQ(insertionLog().back(),
                  std::string("detached: no proof of focus for Ctrl+V (") + c.reason + "), leaving it to the card");
        EXPECT_TRUE(pasteboard.writes().empty());
    }
    EXPECT_TRUE(clipboardRestored());
}

// Another text field is good enough when its caret stands at the remembered {4, 0}, as it does in
// a field that was recreated. A caret elsewhere, a focused button or no focus at all is no proof.
INSTANTIATE_TEST_SUITE_P(
    Proofs, ProofOfFocusTest,
    ::testing::Values(
        ProofCase{"SameField", [](auto&) {}, res("clipboard-detached", true), ""},
        ProofCase{"OtherFieldWithTheCaretInPlace",
                  [](auto& t) {
                      t.ax.setAttribute(t.app, "AXFocusedUIElement", t.makeField("jinde", AXRange{4, 0}, "AXTextField"));
                  },
                  res("clipboard-detached", true), ""},
        ProofCase{"OtherFieldWithTheCaretElsewhere",
                  [](auto& t) {
                      t.ax.setAttribute(t.app, "AXFocusedUIElement", t.makeField("jinde", AXRange{1, 0}, "AXTextField"));
                  },
                  res("accessibility-detached", false), kCaretMoved},
        ProofCase{"FocusOnAButton",
                  [](auto& t) {
                      t.ax.setAttribute(t.app, "AXFocusedUIElement", t.ax.makeElement({{"AXRole", str("AXButton")}}));
                  },
                  res("accessibility-detached", false), kFocusLost},
        ProofCase{"NoFocus", [](auto& t) { t.ax.removeAttribute(t.app, "AXFocusedUIElement"); },
                  res("accessibility-detached", false), kFocusLost},
        ProofCase{"ApplicationQuit", [](auto& t) { t.workspace.terminate(pid); }, res("accessibility-detached", false),
                  kAppGone},
        ProofCase{"NotTrusted", [](auto& t) { t.ax.trusted = false; }, res("accessibility-detached", false), kAppGone}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DetachedInsertionTest, ProofBoundsTheNewlyFocusedFieldBeforeReadingItsRole) {
    ax.setSettable(field, "AXSelectedText", false);
    ax.setSettable(field, "AXValue", false);
    // A different element from the remembered field but with the same caret, so the proof has to
    // read the role of an element it has not met before. The timeout must be set before that read,
    // or a target that hangs could hold the question for longer than 0.15 s.
    const AXElement other = makeField("jinde", AXRange{4, 0}, "AXTextField");
    ax.setAttribute(app, "AXFocusedUIElement", other);
    run(manager.insertDetached("text", target, {}));
    int roleReads = 0;
    for (const auto& call : ax.callsOf(Op::copyAttributeValue)) {
        if (platform::axEqual(call.element, other) && call.attribute == "AXRole") {
            ++roleReads;
            EXPECT_EQ(call.timeout, 0.15f);
        }
    }
    // One proof is made before the paste begins and a second after the clipboard backup, since the
    // focus can move in between.
    EXPECT_EQ(roleReads, 2) << "once in each proof";
}

TEST_F(DetachedInsertionTest, CancelledBeforeTheStartOrBeforeTheProofStops) {
    stop.request_stop();
    EXPECT_EQ(run(manager.insertDetached("text", target, stop.get_token())).errorText(), "cancelled");
    EXPECT_EQ(ax.callCount(Op::setAttributeValue), 0);

    std::stop_source later;
    // With the value not settable, the dropped write is followed directly by the proof. The stop
    // comes at 100 ms, inside the 400 ms settle wait, which is not interrupted; the cancellation
    // shows at the next check, before the clipboard or the keys are touched.
    ax.setSettable(field, "AXValue", false);
    ax.scriptWrite(field, "AXSelectedText", AXError::success, Effect::ignored);
    scheduler.schedule(100ms, [&] { later.request_stop(); });
    EXPECT_EQ(run(manager.insertDetached("text", target, later.get_token())).errorText(), "cancelled");
    EXPECT_TRUE(keys.posts().empty());
    EXPECT_TRUE(clipboardRestored());
}

TEST_F(DetachedInsertionTest, ProvenPasteFailuresAreThrown) {
    ax.setSettable(field, "AXSelectedText", false);
    ax.setSettable(field, "AXValue", false);
    // The proof of focus holds here, so the paste has begun. From then on a failure is thrown to
    // the caller and no longer turned into an unconfirmed result.
    pasteboard.makeUnreadable(0, "text/html");
    EXPECT_EQ(run(manager.insertDetached("text", target, {})).errorText(), kBackupUnreadable);
    EXPECT_TRUE(keys.posts().empty());
}

TEST_F(DetachedInsertionTest, FocusLostDuringTheBackupFailsTheSecondProof) {
    ax.setSettable(field, "AXSelectedText", false);
    ax.setSettable(field, "AXValue", false);
    // The first proof passes and the focus is lost during the backup. The same loss before the
    // first proof gives a result with false; here it is thrown, still before the clipboard is
    // written.
    pasteboard.onDataRead = [this](std::size_t, std::string_view) { ax.removeAttribute(app, "AXFocusedUIElement"); };
    EXPECT_EQ(run(manager.insertDetached("text", target, {})).errorText(), kFocusLost);
    EXPECT_TRUE(pasteboard.writes().empty());
    EXPECT_TRUE(keys.posts().empty());
}

TEST_F(DetachedInsertionTest, FallingThroughEveryWayInTakesTheSettleLimitsAndTheDeadline) {
    ax.scriptWrite(field, "AXSelectedText", AXError::success, Effect::ignored);
    ax.scriptWrite(field, "AXValue", AXError::success, Effect::ignored);
    start(manager.insertDetached("text", target, {}));
    // Each accessibility write is accepted without effect and waits for its full 400 ms, then the
    // paste waits 300 ms: 1100 ms in all. One millisecond earlier the dictated text must still be
    // on the clipboard.
    scheduler.advance(400ms + 400ms + 299ms);
    EXPECT_FALSE(outcome.finished);
    EXPECT_EQ(pasteboard.plainText(), "text");
    scheduler.advance(6ms);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.result, res("clipboard-detached", false));
    EXPECT_TRUE(clipboardRestored());
}

TEST_F(DetachedInsertionTest, ProvenPasteIntoAnUnreadableFieldHasNotLandedWhenNobodyFetchedIt) {
    ax.setSettable(field, "AXSelectedText", false);
    ax.setSettable(field, "AXValue", false);
    // With no caret remembered, the proof asks only for a focused text field. The paste is
    // therefore sent, but no change in the field can be seen.
    unreadableField(*this);
    EXPECT_EQ(run(manager.insertDetached("text", target, {})).result, res("clipboard-detached", std::nullopt));
    EXPECT_TRUE(pasteboard.lateAnswers().empty());

    // The same insertion again, now with a pasteboard that knows about fetches. Knowing that
    // nobody took the text turns the unknown into false, and this second paste alone leaves a late
    // answer.
    pasteboard.tracksFetches = true;
    EXPECT_EQ(run(manager.insertDetached("text", target, {})).result, res("clipboard-detached", false));
    EXPECT_TRUE(clipboardRestored());
    EXPECT_EQ(pasteboard.lateAnswers().size(), 1u);
    EXPECT_EQ(pasteboard.pasteBy(pid), "text");
}

// --- Lifetime ----------------------------------------------------------------------------------------

TEST_F(ClipboardPasteTest, TaskOfAManagerThatIsGoneNeverResumes) {
    // A second manager on the same fakes and scheduler, so it can be destroyed while the fixture's
    // own stays in place.
    auto owned = std::make_unique<TextInsertionManager>(ax, workspace, pasteboard, keys, context, scheduler, clock);
    start(owned->insert("text", target, {}));
    // The task is suspended in the paste's wait at this point. Its pause holds the manager's
    // alive_ weakly, so the timer that comes due during the next three seconds finds it gone and
    // does not resume the task. The frame is freed only by the reset below.
    owned.reset();
    scheduler.advance(3s);
    EXPECT_FALSE(outcome.finished);
    running.reset();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(ClipboardPasteTest, DestroyedTaskGivesTheClipboardBackAndNeverResumes) {
    start(manager.insert("text", target, {}));
    scheduler.advance(100ms);
    EXPECT_EQ(pasteboard.plainText(), "text");
    // Destroying the task in the middle of its wait has to do what its end would have done: the
    // pending restore runs as the frame goes away. The timer must go too, or it would later fire
    // for a frame that no longer exists.
    running.reset();
    EXPECT_TRUE(clipboardRestored());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    scheduler.advance(3s);
    EXPECT_FALSE(outcome.finished);

    // Not when the user has copied since.
    start(manager.insertBlind("text", pid, {}));
    // Copied while the second task still has the clipboard borrowed. The restore on destruction
    // compares the change count just as the ordinary one does, so the newer copy stays.
    pasteboard.userCopiesText("nová kopie");
    running.reset();
    EXPECT_EQ(pasteboard.plainText(), "nová kopie");
}

}  // namespace
}  // namespace velmar
