/*
 * Runs a real ContextEngine against an in-memory accessibility tree, workspace and window list,
 * and compares its answers, its recorded accessibility calls and its log lines with expected ones.
 * The fixture builds one trusted, frontmost application with a focused text area; a test then
 * alters that state and asks the engine. Many tests are tables of rows. Some call SetUp again for
 * each row, others reuse the same elements, so there a row must overwrite or remove what the row
 * before it left. Logged text is compared word for word, so rewording a message in the engine
 * fails tests here.
 */
#include "app/controller/context_engine.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "core/wire/tavrin_error.h"
#include "platform/desktop/testing/fake_accessibility.h"
#include "platform/desktop/testing/fake_window_list.h"
#include "platform/desktop/testing/fake_workspace.h"
#include "platform/log/capture_log_sink.h"

namespace velmar {
namespace {

using platform::AXElement;
using platform::AXError;
using platform::AXRange;
using platform::AXValue;
using Op = platform::FakeAccessibilityApi::Operation;

// Names the string alternative of the variant outright, because a bare literal is a const char*,
// not a std::string.
AXValue str(const char* s) { return std::string(s); }
// The parameter type makes each count a 64-bit integer. The contrast with str matters: num(4) is a
// count, while str("4") is a value of the wrong type.
AXValue num(std::int64_t n) { return n; }

// Members are public so that the tables' arrange steps can reach them.
class ContextEngineTest : public ::testing::Test {
public:
    // Static, so that the captureless lambdas in the tables can name it without a fixture object.
    static constexpr std::int32_t pid = 321;

    // Besides running before each test, this is called again inside tests to start over. It then
    // makes a new application element and a new field, so a target or parent chain built earlier
    // refers to the old ones. It does not clear the captured log or the recorded calls itself;
    // callers that check those do so.
    void SetUp() override {
        ax.trusted = true;
        workspace.activate({pid, "com.apple.TextEdit", "TextEdit", false});
        app = ax.addApplication(pid);
        // The values agree with each other: "Ahoj" has 4 characters and the caret stands at its
        // end, location 4 with length 0. target() repeats the range and the count, so a change
        // here must be made there too, or the rows that expect a match fail.
        field = ax.makeElement({{"AXRole", str("AXTextArea")},
                                {"AXValue", str("Ahoj")},
                                {"AXSelectedTextRange", AXRange{4, 0}},
                                {"AXNumberOfCharacters", num(4)}});
        focus(field);
    }

    // Only sets the application's focus attribute. It links no parents, so a test that needs
    // ancestors adds them with addChild.
    void focus(const AXElement& element) { ax.setAttribute(app, "AXFocusedUIElement", element); }

    // The message of the capture's failure; empty when it succeeded.
    std::string captureError(bool readWebDomain = false) {
        // Only TavrinError is caught; an exception of another type leaves the helper and fails the
        // test. The kind is checked here, so callers need to compare only the text.
        try {
            engine.captureTarget(readWebDomain);
        } catch (const TavrinError& error) {
            EXPECT_EQ(error.kind(), TavrinError::Kind::message);
            return error.text();
        }
        return {};
    }

    // What a capture of the SetUp field would have remembered, built by hand so that no capture
    // adds calls or log lines and a test can alter single members. It takes the current `field`,
    // so it has to be called after SetUp, not before.
    FocusTarget target() {
        FocusTarget t;
        t.pid = pid;
        t.bundleID = "com.apple.TextEdit";
        t.element = field;
        t.selection = AXRange{4, 0};
        t.characterCount = 4;
        return t;
    }

    // Returns the messages still held since the sink was last cleared, and checks the subsystem,
    // category and level of each on the way. An empty result therefore also proves that nothing
    // was logged at all.
    std::vector<std::string> contextMessages() const {
        std::vector<std::string> out;
        for (const auto& record : logs.records()) {
            EXPECT_EQ(record.subsystem, "cz.tavrin.dictation.poc");
            EXPECT_EQ(record.category, "context");
            EXPECT_EQ(record.level, platform::LogLevel::notice);
            out.push_back(record.message);
        }
        return out;
    }

    // One row of a table over a yes/no question: how the state differs from SetUp's, the answer
    // and the line logged (none for nullopt).
    struct IdentityCase {
        const char* name;
        // Gets both sides of the comparison: changes through the fixture alter what the
        // application reports now, changes to the target alter what was remembered at capture.
        std::function<void(ContextEngineTest&, FocusTarget&)> arrange;
        bool answer;
        std::optional<std::string> log;
    };
    // Takes the question as a member pointer, so one loop serves isFocusUnchanged, isSameField and
    // isElementAlive.
    void checkCases(const std::vector<IdentityCase>& cases, bool (ContextEngine::*question)(const FocusTarget&)) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Undoes the previous row, including a terminated process or withdrawn trust. It must
            // come before target(), which would otherwise remember the element of the row before.
            SetUp();
            logs.sink().clear();
            FocusTarget t = target();
            c.arrange(*this, t);
            EXPECT_EQ((engine.*question)(t), c.answer);
            EXPECT_EQ(contextMessages(), c.log ? std::vector<std::string>{*c.log} : std::vector<std::string>{});
        }
    }

    // A chain of `levels` groups above the field, the top one with `topRole`.
    void nestField(int levels, const char* topRole) {
        // Builds upwards, each new parent becoming the next child. With levels = 2, the first pass
        // puts an "AXGroup" above the field and the second puts `topRole` above that group, so
        // `topRole` sits exactly `levels` steps from the field.
        AXElement child = field;
        for (int i = 1; i <= levels; ++i) {
            AXElement parent = ax.makeElement({{"AXRole", str(i == levels ? topRole : "AXGroup")}});
            ax.addChild(parent, child);
            child = parent;
        }
    }

    // Declaration order matters from here on. The engine keeps references to the three fakes and
    // its destructor waits for work handed to the accessibility interface, so it must be built
    // after them and destroyed before them. The log capture comes first and outlives them all.
    platform::ScopedLogCapture logs;
    platform::FakeAccessibilityApi ax;
    platform::FakeWorkspace workspace;
    platform::FakeWindowList windows;
    ContextEngine engine{ax, workspace, windows};
    AXElement app;
    AXElement field;
};

// MARK: - Capture

TEST_F(ContextEngineTest, CapturesTheFocusedFieldWithTimeOutsSetBeforeReading) {
    FocusTarget t = engine.captureTarget(false);

    EXPECT_EQ(t.pid, pid);
    EXPECT_EQ(t.bundleID, "com.apple.TextEdit");
    EXPECT_TRUE(platform::axEqual(t.element, field));
    EXPECT_EQ(t.selection, (AXRange{4, 0}));
    EXPECT_EQ(t.characterCount, 4);
    EXPECT_EQ(t.profile, "general");
    EXPECT_FALSE(t.inWebArea);
    EXPECT_FALSE(t.webHost);
    EXPECT_FALSE(t.webPath);

    // Each recorded call carries the time-out its element had at that moment. Comparing it for
    // every read proves that the limit was set before the read, on the application element and on
    // the field alike; checking the final state would not show the order.
    for (const auto& call : ax.callsOf(Op::copyAttributeValue)) {
        EXPECT_EQ(call.timeout, ContextEngine::messagingTimeout) << call.attribute;
    }
    EXPECT_EQ(ax.messagingTimeout(app), 0.15f);
    EXPECT_EQ(contextMessages(), std::vector<std::string>{"focused element role=AXTextArea subrole= selection=true "
                                                          "valueSettable=false editable=true"});
}

// Three different causes give the same user-facing error, so the log line is what tells a missing
// permission (trusted=false) from an unsuitable frontmost application (trusted=true).
TEST_F(ContextEngineTest, RefusesWithoutAnEligibleFrontmostApplication) {
    struct Case {
        const char* name;
        bool trusted;
        std::optional<std::int32_t> frontmost;
        const char* log;
    } cases[] = {
        {"this app is frontmost", true, workspace.ownPID, "captureTarget: no eligible frontmost app (trusted=true)"},
        {"not trusted", false, pid, "captureTarget: no eligible frontmost app (trusted=false)"},
        {"nothing frontmost", true, std::nullopt, "captureTarget: no eligible frontmost app (trusted=true)"},
    };
    // Makes the test's own process known to the workspace, so that the first row is refused for
    // being this application and not for being an unknown process.
    workspace.launch({workspace.ownPID, "cz.tavrin.dictation.poc", "Tavrin", false});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.sink().clear();
        ax.trusted = c.trusted;
        workspace.frontmostPID = c.frontmost;
        // The Czech text asks the user to click into a text field of another application and to
        // allow Accessibility, which covers all three rows.
        EXPECT_EQ(captureError(), "Klikněte do textového pole jiné aplikace a povolte Přístupnost.");
        EXPECT_EQ(contextMessages(), std::vector<std::string>{c.log});
    }
}

TEST_F(ContextEngineTest, ReportsAnApplicationWithoutFocusedElement) {
    struct Case {
        std::optional<std::string> bundle, name;
        const char* log;
    } cases[] = {
        {"org.gnome.gedit", "Gedit", "captureTarget: no focused element in org.gnome.gedit (Gedit)"},
        {std::nullopt, std::nullopt, "captureTarget: no focused element in ? (?)"},
    };
    // The rows below change only the identifier and name of the same process; the application
    // element stays the one without focus. The log puts "?" in place of whichever of the two is
    // missing.
    ax.removeAttribute(app, "AXFocusedUIElement");
    for (const auto& c : cases) {
        logs.sink().clear();
        workspace.activate({pid, c.bundle, c.name, false});
        EXPECT_EQ(captureError(), "Aplikace nezpřístupnila aktivní textové pole.");
        EXPECT_EQ(contextMessages(), std::vector<std::string>{c.log});
    }
    // A focused value that is not an element counts as none.
    ax.setAttribute(app, "AXFocusedUIElement", str("field"));
    // Here the attribute can be read but holds a string, so this covers the type check and not the
    // missing attribute.
    EXPECT_EQ(captureError(), "Aplikace nezpřístupnila aktivní textové pole.");
}

// The rows show that either the role or the subrole is enough, that letter case does not count,
// and that the word "secure" alone in the subrole refuses the field.
TEST_F(ContextEngineTest, RefusesSecureFieldsBeforeReadingTheirSelection) {
    struct Case {
        const char* role;
        const char* subrole;
    } cases[] = {{"AXTextField", "AXSecureTextField"}, {"AXSECURETEXTFIELD", ""}, {"AXTextField", "secure"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        // The rows share one field and one call record, so the count of selection reads below must
        // start from zero each time.
        ax.clearCalls();
        logs.sink().clear();
        ax.setAttribute(field, "AXRole", str(c.role));
        ax.setAttribute(field, "AXSubrole", str(c.subrole));
        EXPECT_EQ(captureError(), "Do zabezpečeného pole nelze diktovat.");
        // Refusal has to come before the selection is asked for, and also before the "focused
        // element" line is logged, hence the empty log expected next. A secure field gives away
        // neither its caret nor its description.
        EXPECT_EQ(ax.callCount(Op::copyAttributeValue, "AXSelectedTextRange"), 0);
        EXPECT_TRUE(contextMessages().empty());
    }
}

// An editable role is accepted by itself. Another role needs both a readable selection and a
// settable "AXValue"; with only one of them it is refused. A failed settable check counts as not
// settable even when the result carries true. "AXTerminal" is refused although it meets both
// conditions.
TEST_F(ContextEngineTest, DecidesEditabilityByRoleOrSelectionWithSettableValue) {
    struct Case {
        const char* role;
        bool selectionReadable;
        platform::AXResult<bool> settable;
        bool accepted;
        const char* log;
    } cases[] = {
        {"AXGroup", true, {AXError::success, true}, true,
         "focused element role=AXGroup subrole= selection=true valueSettable=true editable=true"},
        {"AXGroup", false, {AXError::success, true}, false,
         "focused element role=AXGroup subrole= selection=false valueSettable=true editable=false"},
        {"AXGroup", true, {AXError::success, false}, false,
         "focused element role=AXGroup subrole= selection=true valueSettable=false editable=false"},
        {"AXGroup", true, {AXError::cannotComplete, true}, false,
         "focused element role=AXGroup subrole= selection=true valueSettable=false editable=false"},
        {"AXTextArea", false, {AXError::success, false}, true,
         "focused element role=AXTextArea subrole= selection=false valueSettable=false editable=true"},
        {"AXSearchField", true, {AXError::success, false}, true,
         "focused element role=AXSearchField subrole= selection=true valueSettable=false editable=true"},
        // A terminal's caret cannot tell whether a paste landed: it is pasted into blindly.
        {"AXTerminal", true, {AXError::success, true}, false,
         "focused element role=AXTerminal subrole= selection=true valueSettable=true editable=false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        logs.sink().clear();
        ax.setAttribute(field, "AXRole", str(c.role));
        // Writing `success` clears the error that an earlier row set, since this table does not go
        // through SetUp between rows.
        ax.setReadError(field, "AXSelectedTextRange", c.selectionReadable ? AXError::success : AXError::cannotComplete);
        ax.setSettable(field, "AXValue", c.settable);
        if (c.accepted) {
            FocusTarget t = engine.captureTarget(false);
            // A text role with an unreadable caret is still captured, only without a selection.
            // Later checks must therefore cope with a target that has none.
            EXPECT_EQ(t.selection.has_value(), c.selectionReadable);
        } else {
            EXPECT_EQ(captureError(), "Umístěte kurzor do editovatelného textového pole.");
        }
        EXPECT_EQ(contextMessages(), std::vector<std::string>{c.log});
    }
}

TEST_F(ContextEngineTest, ChoosesTheProfileFromTheLowerCasedIdentifier) {
    struct Case {
        const char* bundle;
        const char* profile;
    } cases[] = {
        {"com.apple.dt.XCODE", "development"}, {"com.microsoft.VSCode", "development"},
        {"com.todesktop.cursor", "development"}, {"com.openai.chatgpt", "ai"},
        {"com.anthropic.claudefordesktop", "ai"}, {"com.tinyspeck.slackmacgap.mail", "business"},
        {"com.microsoft.teams2", "business"}, {"com.apple.mail", "email"},
        {"com.microsoft.Outlook", "email"}, {"org.gnome.Evolution", "general"},
        {"", "general"},
    };
    // The order of the profile rows shows in "com.tinyspeck.slackmacgap.mail": it contains both
    // "slack" and "mail" and comes out as "business", so that row is tried before "email".
    // "com.apple.dt.XCODE" matches only because the identifier is lower-cased first.
    for (const auto& c : cases) EXPECT_EQ(ContextEngine::applicationProfile(c.bundle), c.profile) << c.bundle;

    // An application without an identifier can still be captured; it falls back to the general
    // profile.
    workspace.activate({pid, std::nullopt, "Scratch", false});
    FocusTarget t = engine.captureTarget(false);
    EXPECT_EQ(t.bundleID, "");
    EXPECT_EQ(t.profile, "general");
}

TEST_F(ContextEngineTest, ReadsTheCharacterCountOnlyAsAnInteger) {
    // The digit is stored as text here. The reader does not parse it: the count stays empty and
    // the capture itself goes on.
    ax.setAttribute(field, "AXNumberOfCharacters", str("4"));
    EXPECT_FALSE(engine.captureTarget(false).characterCount);
    ax.setReadError(field, "AXNumberOfCharacters", AXError::cannotComplete);
    EXPECT_FALSE(engine.captureTarget(false).characterCount);
}

// The rows pin how the address is taken apart. Host case is kept and the query and fragment are
// dropped; an empty path becomes "/". Escapes are decoded only when the whole path gives valid
// UTF-8: "/%FF%41" stays as written, although "%41" alone would decode. The window's document is
// used when the web area gives no usable address, while "about:blank" is usable and yields a path
// without a host.
TEST_F(ContextEngineTest, ReadsThePageAddressOnlyWhenAskedAndInAWebArea) {
    AXElement web = ax.makeElement({{"AXRole", str("AXWebArea")}});
    AXElement group = ax.makeElement({{"AXRole", str("AXGroup")}});
    ax.addChild(web, group);
    ax.addChild(group, field);
    AXElement window = ax.makeElement({{"AXRole", str("AXWindow")}});
    ax.setAttribute(app, "AXFocusedWindow", window);

    struct Case {
        const char* name;
        bool readWebDomain;
        // A variant, because the attribute may arrive as a URL object or as a string. The number 7
        // stands for a type that cannot be used, which must lead on to the document.
        std::optional<AXValue> url;
        std::optional<std::string> document;
        std::optional<std::string> host, path;
    } cases[] = {
        {"not asked", false, platform::AXURL{"https://example.com/a"}, std::nullopt, std::nullopt, std::nullopt},
        {"URL object", true, platform::AXURL{"https://Mail.Example.com/inbox/?x=1"}, std::nullopt,
         "Mail.Example.com", "/inbox/"},
        {"empty path", true, platform::AXURL{"https://example.com"}, std::nullopt, "example.com", "/"},
        {"URL string", true, str("https://www.example.org/wiki/Praha#x"), std::nullopt, "www.example.org",
         "/wiki/Praha"},
        {"escaped path", true, str("https://cs.wikipedia.org/wiki/%C4%8Cesko%20a%2fb"), std::nullopt,
         "cs.wikipedia.org", "/wiki/Česko a/b"},
        {"escapes that are not UTF-8", true, str("https://example.com/%FF%41"), std::nullopt, "example.com",
         "/%FF%41"},
        {"no host", true, str("about:blank"), std::nullopt, std::nullopt, "blank"},
        {"unusable URL, document", true, num(7), "https://docs.example.net/d/1", "docs.example.net", "/d/1"},
        {"bad URL string, document", true, str("not a url"), "https://docs.example.net/", "docs.example.net", "/"},
        {"no URL, document", true, std::nullopt, "https://docs.example.net", "docs.example.net", "/"},
        {"nothing usable", true, std::nullopt, "not a url", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Absent values are removed, not skipped; all rows share one web area and one window, and
        // an address left by an earlier row would hide the fallback.
        if (c.url) ax.setAttribute(web, "AXURL", *c.url); else ax.removeAttribute(web, "AXURL");
        if (c.document) ax.setAttribute(window, "AXDocument", *c.document); else ax.removeAttribute(window, "AXDocument");
        FocusTarget t = engine.captureTarget(c.readWebDomain);
        // True for the "not asked" row as well: being inside a page is always noted, and
        // `readWebDomain` withholds only the address.
        EXPECT_TRUE(t.inWebArea);
        EXPECT_EQ(t.webHost, c.host);
        EXPECT_EQ(t.webPath, c.path);
    }
}

// Tests both sides of webAreaDepth. The field's direct parent counts as level 1, so an area 40
// levels up is found and one 41 levels up is not.
TEST_F(ContextEngineTest, LooksForTheWebAreaAtMostFortyLevelsUp) {
    nestField(40, "AXWebArea");
    EXPECT_TRUE(engine.captureTarget(false).inWebArea);

    // Gives a new field without parents; otherwise the second chain would hang off a field that
    // already has the first one above it.
    SetUp();
    nestField(41, "AXWebArea");
    EXPECT_FALSE(engine.captureTarget(false).inWebArea);
}

// The two failures differ in effect. An ancestor with an unreadable role is passed over and the
// climb goes on, while an unreadable parent ends it, as there is no further element to reach.
TEST_F(ContextEngineTest, AncestorSearchPassesUnreadableRolesAndStopsAtAnUnreadableParent) {
    AXElement web = ax.makeElement({{"AXRole", str("AXWebArea")}});
    AXElement mute = ax.makeElement();
    ax.addChild(web, mute);
    ax.addChild(mute, field);
    ax.setReadError(mute, "AXRole", AXError::cannotComplete);
    EXPECT_TRUE(platform::axEqual(engine.findAncestor("AXWebArea", field, 40), web));
    // The element itself is not tested.
    EXPECT_FALSE(engine.findAncestor("AXWebArea", web, 40));
    // One level up from the field is only the group with the unreadable role; the web area is two
    // up, so a limit of 1 falls short.
    EXPECT_FALSE(engine.findAncestor("AXWebArea", field, 1));

    ax.setReadError(mute, "AXParent", AXError::cannotComplete);
    EXPECT_FALSE(engine.findAncestor("AXWebArea", field, 40));
    // The read error is cleared first, so that the next search meets a parent of the wrong type
    // and not the earlier failure.
    ax.setReadError(mute, "AXParent", AXError::success);
    ax.setAttribute(mute, "AXParent", str("web"));
    EXPECT_FALSE(engine.findAncestor("AXWebArea", field, 40));
}

// MARK: - Recognition context

TEST_F(ContextEngineTest, ReadsUpToFourHundredUnitsAroundTheCaret) {
    // The rows fit a start of caret − 200, not below 0, and a length of 400 cut at the end of the
    // text. Caret 3000 of 3100 starts at 2800 with 300 left; caret 250 of 260 starts at 50 with
    // 210 left; caret 50 starts at 0 and gets the full 400. An empty field leaves nothing to read,
    // and caret 500 of 100 would start at 300, past the end, so neither is asked for.
    struct Case {
        std::int64_t caret, count;
        std::optional<AXRange> read;
    } cases[] = {
        {50, 1000, AXRange{0, 400}},
        {3000, 3100, AXRange{2800, 300}},
        {250, 260, AXRange{50, 210}},
        {0, 0, std::nullopt},
        {500, 100, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caret);
        ax.clearCalls();
        // ASCII letters take one byte and one UTF-16 unit each, so the byte length of the result
        // can be compared with the length of the requested range.
        ax.setAttribute(field, "AXValue", std::string(static_cast<std::size_t>(c.count), 'x'));
        ax.setAttribute(field, "AXNumberOfCharacters", num(c.count));
        FocusTarget t = target();
        t.selection = AXRange{c.caret, 0};
        t.profile = "email";

        SessionContext context = engine.sessionContext(t, true);
        EXPECT_EQ(context.general, (std::vector<SessionContext::Field>{{"application type", "email"}}));
        auto reads = ax.callsOf(Op::copyParameterizedAttributeValue);
        if (c.read) {
            // Fatal on purpose, since the next lines index the first read.
            ASSERT_EQ(reads.size(), 1u);
            EXPECT_EQ(reads[0].attribute, "AXStringForRange");
            EXPECT_EQ(reads[0].value, AXValue(*c.read));
            EXPECT_EQ(context.text, std::string(static_cast<std::size_t>(c.read->length), 'x'));
        } else {
            EXPECT_TRUE(reads.empty());
            EXPECT_EQ(context.text, "");
        }
    }
}

TEST_F(ContextEngineTest, ContextWithoutTextWhenDisabledOrUnreadable) {
    FocusTarget t = target();
    t.profile = "development";
    // Disabled means a wholly empty context: even the application type, which is given when only
    // the text is missing, is left out.
    EXPECT_EQ(engine.sessionContext(t, false), SessionContext());

    // From here each step removes one obstacle and reaches the next: no remembered caret, then an
    // unreadable count, then a failing text read. In all of them the missing text is left empty
    // and no error is thrown.
    t.selection.reset();
    EXPECT_EQ(engine.sessionContext(t, true).text, "");
    t.selection = AXRange{2, 0};
    ax.setReadError(field, "AXNumberOfCharacters", AXError::cannotComplete);
    EXPECT_EQ(engine.sessionContext(t, true).text, "");
    ax.setReadError(field, "AXNumberOfCharacters", AXError::success);
    ax.setReadError(field, "AXStringForRange", AXError::cannotComplete);
    SessionContext context = engine.sessionContext(t, true);
    EXPECT_EQ(context.text, "");
    EXPECT_EQ(context.general.size(), 1u);
    // One call in total, from the last attempt. It shows that the disabled, caretless and
    // countless attempts gave up before asking the application for text.
    EXPECT_EQ(ax.callCount(Op::copyParameterizedAttributeValue), 1);

    ax.setReadError(field, "AXStringForRange", AXError::success);
    // With the caret at 2 of 4 the range is clamped to the whole text, location 0 and length 4.
    EXPECT_EQ(engine.sessionContext(t, true).text, "Ahoj");
}

TEST_F(ContextEngineTest, StringForRangeAsksNothingForAnEmptyOrNegativeRange) {
    EXPECT_FALSE(engine.stringForRange(field, 0, 0));
    EXPECT_FALSE(engine.stringForRange(field, -1, 2));
    EXPECT_FALSE(engine.stringForRange(field, 1, -2));
    EXPECT_EQ(ax.callCount(Op::copyParameterizedAttributeValue), 0);
    EXPECT_EQ(engine.stringForRange(field, 1, 2), "ho");
    // Location 3 with length 5 would end at 8 in a text of 4. The result is nothing, not the one
    // remaining character.
    EXPECT_FALSE(engine.stringForRange(field, 3, 5));
}

// MARK: - Field identity

TEST_F(ContextEngineTest, ProcessRunningNeedsAPositiveLiveIdentifier) {
    EXPECT_FALSE(engine.isProcessRunning(0));
    EXPECT_FALSE(engine.isProcessRunning(-5));
    // Zero and negative identifiers are turned away before the workspace is asked.
    EXPECT_EQ(workspace.lookups, 0);
    EXPECT_TRUE(engine.isProcessRunning(pid));
    EXPECT_FALSE(engine.isProcessRunning(pid + 1));
    workspace.markTerminated(pid);
    EXPECT_FALSE(engine.isProcessRunning(pid));
}

TEST_F(ContextEngineTest, RecreatedElementIsNotUnchangedFocusButIsTheSameField) {
    // The focus moves to a re-created element while target() still holds the old one.
    // isFocusUnchanged compares the element itself and says no; isSameField goes by role and
    // caret, which the re-creation kept, and says yes.
    focus(ax.recreate(field));
    EXPECT_FALSE(engine.isFocusUnchanged(target()));
    EXPECT_TRUE(engine.isSameField(target()));
    EXPECT_EQ(contextMessages(), std::vector<std::string>{"isSameField: match, role=AXTextArea"});
}

TEST_F(ContextEngineTest, FocusUnchangedNeedsTheSameElementAndRange) {
    // Every doubt counts as a change: an untrusted process, an unreadable focus or an unreadable
    // range all give false. The range is compared as a whole, so {4, 0} against {4, 2} differs
    // although the location is the same.
    checkCases({
        {"unchanged", [](auto&, auto&) {}, true, std::nullopt},
        {"selection grew", [](auto& f, auto&) { f.ax.setAttribute(f.field, "AXSelectedTextRange", AXRange{4, 2}); },
         false, std::nullopt},
        {"no selection captured", [](auto& f, auto& t) {
             // Without a remembered range there is nothing to compare, so the same element is
             // enough whatever is selected in it now.
             t.selection.reset();
             f.ax.setAttribute(f.field, "AXSelectedTextRange", AXRange{0, 2});
         }, true, std::nullopt},
        {"range unreadable", [](auto& f, auto&) {
             f.ax.setReadError(f.field, "AXSelectedTextRange", AXError::cannotComplete);
         }, false, std::nullopt},
        {"not trusted", [](auto& f, auto&) { f.ax.trusted = false; }, false, std::nullopt},
        {"focus unreadable", [](auto& f, auto&) {
             f.ax.setReadError(f.app, "AXFocusedUIElement", AXError::cannotComplete);
         }, false, std::nullopt},
        {"other element", [](auto& f, auto&) { f.focus(f.ax.makeElement({{"AXRole", str("AXTextArea")}})); }, false,
         std::nullopt},
        {"not running", [](auto& f, auto&) { f.workspace.terminate(pid); }, false, std::nullopt},
    }, &ContextEngine::isFocusUnchanged);

    // Starts with new elements, so that the time-outs checked below come from this one call.
    SetUp();
    engine.isFocusUnchanged(target());
    // Only the application element gets the time-out here.
    EXPECT_FALSE(ax.messagingTimeout(field));
    EXPECT_EQ(ax.messagingTimeout(app), 0.15f);
}

TEST_F(ContextEngineTest, SameFieldAnswersAndLogsEachStep) {
    // With a remembered selection the range decides, and a missing or different one is a mismatch.
    // Without it the remembered character count decides instead, and with neither the text role
    // alone is enough. Each outcome has its own log line, which tells at what step the answer was
    // reached.
    checkCases({
        {"match", [](auto&, auto&) {}, true, "isSameField: match, role=AXTextArea"},
        {"not running", [](auto& f, auto&) { f.workspace.terminate(pid); }, false, "isSameField: app not running"},
        {"not trusted", [](auto& f, auto&) { f.ax.trusted = false; }, false, "isSameField: not trusted"},
        {"no focus", [](auto& f, auto&) { f.ax.removeAttribute(f.app, "AXFocusedUIElement"); }, false,
         "isSameField: background app reports no focused element"},
        {"button", [](auto& f, auto&) { f.ax.setAttribute(f.field, "AXRole", str("AXButton")); }, false,
         "isSameField: focused role=AXButton is not a text field"},
        {"no role", [](auto& f, auto&) { f.ax.removeAttribute(f.field, "AXRole"); }, false,
         "isSameField: focused role= is not a text field"},
        {"no range", [](auto& f, auto&) { f.ax.removeAttribute(f.field, "AXSelectedTextRange"); }, false,
         "isSameField: text field without a selection range"},
        {"caret moved", [](auto& f, auto&) { f.ax.setAttribute(f.field, "AXSelectedTextRange", AXRange{1, 0}); },
         false, "isSameField: caret moved"},
        {"selection grew", [](auto& f, auto&) { f.ax.setAttribute(f.field, "AXSelectedTextRange", AXRange{4, 1}); },
         false, "isSameField: caret moved"},
        {"nothing captured", [](auto& f, auto& t) {
             // Neither range nor count was remembered, so the present count of 99 cannot count
             // against the field.
             t.selection.reset();
             t.characterCount.reset();
             f.ax.setAttribute(f.field, "AXNumberOfCharacters", num(99));
         }, true, "isSameField: match, role=AXTextArea"},
        {"count kept", [](auto& f, auto& t) {
             // The missing range does no harm here, because none was remembered; the count, 4 then
             // and 4 now, settles the match.
             t.selection.reset();
             f.ax.removeAttribute(f.field, "AXSelectedTextRange");
         }, true, "isSameField: match, role=AXTextArea"},
        {"count changed", [](auto& f, auto& t) {
             t.selection.reset();
             f.ax.setAttribute(f.field, "AXNumberOfCharacters", num(5));
         }, false, "isSameField: character count changed"},
        {"count unreadable", [](auto& f, auto& t) {
             // A remembered count that can no longer be read is treated as a changed one, not
             // ignored.
             t.selection.reset();
             f.ax.setReadError(f.field, "AXNumberOfCharacters", AXError::cannotComplete);
         }, false, "isSameField: character count changed"},
        {"count not an integer", [](auto& f, auto& t) {
             t.selection.reset();
             f.ax.setAttribute(f.field, "AXNumberOfCharacters", str("4"));
         }, false, "isSameField: character count changed"},
    }, &ContextEngine::isSameField);
}

TEST_F(ContextEngineTest, SameFieldSetsTheTimeOutBeforeReadingTheRole) {
    engine.isSameField(target());
    auto reads = ax.callsOf(Op::copyAttributeValue);
    auto role = std::find_if(reads.begin(), reads.end(), [](const auto& call) { return call.attribute == "AXRole"; });
    // Stops the test when the role was never read, as the iterator is dereferenced next.
    ASSERT_NE(role, reads.end());
    EXPECT_EQ(role->timeout, 0.15f);
}

TEST_F(ContextEngineTest, ElementAliveAnswersAndLogsEachStep) {
    // Differs from the isSameField table in two ways. A missing permission or process gives false
    // without a log line, and a caret that cannot be read is let through, since only a readable
    // and different range speaks against the element.
    checkCases({
        {"alive", [](auto&, auto&) {}, true, "isElementAlive: role=AXTextArea selection=true chars=4"},
        {"not trusted", [](auto& f, auto&) { f.ax.trusted = false; }, false, std::nullopt},
        {"no pid", [](auto&, auto& t) { t.pid = 0; }, false, std::nullopt},
        {"terminated", [](auto& f, auto&) { f.workspace.markTerminated(pid); }, false, std::nullopt},
        {"stale", [](auto& f, auto&) { f.ax.makeStale(f.field); }, false,
         "isElementAlive: remembered element does not answer (stale reference)"},
        {"role changed", [](auto& f, auto&) { f.ax.setAttribute(f.field, "AXRole", str("AXStaticText")); }, false,
         "isElementAlive: remembered element is now role=AXStaticText"},
        {"caret moved", [](auto& f, auto&) { f.ax.setAttribute(f.field, "AXSelectedTextRange", AXRange{7, 0}); },
         false, "isElementAlive: caret moved (4→7)"},
        {"selection length only", [](auto& f, auto&) {
             // The location stays at 4 and only the length grows, which is still a mismatch. The
             // message prints locations alone, hence "4→4".
             f.ax.setAttribute(f.field, "AXSelectedTextRange", AXRange{4, 3});
         }, false, "isElementAlive: caret moved (4→4)"},
        {"caret unreadable", [](auto& f, auto&) { f.ax.removeAttribute(f.field, "AXSelectedTextRange"); }, true,
         "isElementAlive: role=AXTextArea selection=false chars=4"},
        {"never captured, count unreadable", [](auto& f, auto& t) {
             // The unreadable count appears as −1 in the log and does not affect the answer. The
             // new range {0, 0} is not compared either, as none was remembered.
             t.selection.reset();
             f.ax.setAttribute(f.field, "AXSelectedTextRange", AXRange{0, 0});
             f.ax.removeAttribute(f.field, "AXNumberOfCharacters");
         }, true, "isElementAlive: role=AXTextArea selection=true chars=-1"},
    }, &ContextEngine::isElementAlive);
}

// Works like the capture's editability rule with two differences: a terminal is accepted, whatever
// its caret and value say, and the answer is true when trust or the focused element is missing.
TEST_F(ContextEngineTest, EditableFocusIsAFieldOrATerminalAndTrueWhenItCannotBeTold) {
    struct Case {
        const char* name;
        std::function<void(ContextEngineTest&)> arrange;
        bool editable;
    } cases[] = {
        {"text area", [](auto&) {}, true},
        {"not trusted", [](auto& f) { f.ax.trusted = false; f.ax.setAttribute(f.field, "AXRole", str("AXButton")); },
         true},
        {"no focus", [](auto& f) { f.ax.removeAttribute(f.app, "AXFocusedUIElement"); }, true},
        {"button", [](auto& f) { f.ax.setAttribute(f.field, "AXRole", str("AXButton")); }, false},
        {"group with selection and settable value", [](auto& f) {
             f.ax.setAttribute(f.field, "AXRole", str("AXGroup"));
             f.ax.setSettable(f.field, "AXValue", true);
         }, true},
        {"group without selection", [](auto& f) {
             f.ax.setAttribute(f.field, "AXRole", str("AXGroup"));
             f.ax.setSettable(f.field, "AXValue", true);
             f.ax.removeAttribute(f.field, "AXSelectedTextRange");
         }, false},
        {"group, settable check fails", [](auto& f) {
             f.ax.setAttribute(f.field, "AXRole", str("AXGroup"));
             f.ax.setSettable(f.field, "AXValue", platform::AXResult<bool>{AXError::cannotComplete, true});
         }, false},
        // A terminal shows its text but none to edit, and takes pastes as input.
        {"terminal", [](auto& f) {
             f.ax.setAttribute(f.field, "AXRole", str("AXTerminal"));
             f.ax.setSettable(f.field, "AXValue", false);
         }, true},
        {"terminal without a readable caret", [](auto& f) {
             f.ax.setAttribute(f.field, "AXRole", str("AXTerminal"));
             f.ax.setSettable(f.field, "AXValue", platform::AXResult<bool>{AXError::cannotComplete, std::nullopt});
             f.ax.removeAttribute(f.field, "AXSelectedTextRange");
         }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.arrange(*this);
        EXPECT_EQ(engine.hasEditableFocus(pid), c.editable);
    }
    // Checked once after the loop without clearing the sink in between, so it covers all rows:
    // this question logs nothing.
    EXPECT_TRUE(contextMessages().empty());
}

TEST_F(ContextEngineTest, OnScreenWindowNeedsANormalLayerWindowOfTheProcess) {
    using platform::WindowInfo;
    // Each entry holds an owner and a layer, either of which may be missing. Layer 0 is the normal
    // one, and a missing layer counts as normal, while a missing owner matches no process. A list
    // that cannot be read at all gives the benefit of the doubt, unlike an empty list, which means
    // no window. The owner 321 + 2^32 would turn into 321 if cut to 32 bits, so that row demands a
    // comparison at full width.
    struct Case {
        const char* name;
        std::optional<std::vector<WindowInfo>> windows;
        bool onScreen;
    } cases[] = {
        {"normal window", std::vector<WindowInfo>{{pid, 0}}, true},
        {"only other layers", std::vector<WindowInfo>{{pid, 25}, {pid, 3}, {pid + 1, 0}}, false},
        {"layer missing", std::vector<WindowInfo>{{pid, 25}, {pid, std::nullopt}}, true},
        {"empty entries and other owners", std::vector<WindowInfo>{{}, {std::nullopt, 0}, {pid + 1, 0}}, false},
        {"owner beyond 32 bits", std::vector<WindowInfo>{{pid + (std::int64_t{1} << 32), 0}}, false},
        {"no windows", std::vector<WindowInfo>{}, false},
        {"unreadable", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logs.sink().clear();
        windows.windows = c.windows;
        EXPECT_EQ(engine.hasOnScreenWindow(pid), c.onScreen);
        // Both questions are asked for each row and must be exact opposites, yet only one line is
        // logged for the pair.
        EXPECT_EQ(engine.isOffScreen(target()), !c.onScreen);
        EXPECT_EQ(contextMessages(), std::vector<std::string>{std::string("isOffScreen: com.apple.TextEdit has ") +
                                                              (c.onScreen ? "a" : "no") + " window on this Space"});
    }
}

// MARK: - Text-field search

class WindowTextFieldsTest : public ContextEngineTest {
protected:
    // The value serves as the field's name, so that the tests below can compare search order as
    // plain strings.
    AXElement textField(const char* name) {
        return ax.makeElement({{"AXRole", str("AXTextField")}, {"AXValue", str(name)}});
    }
    std::vector<std::string> names(const std::vector<AXElement>& found) {
        std::vector<std::string> out;
        // Needs elements made by textField: std::get throws when the value is of another type.
        for (const auto& element : found) out.push_back(std::get<std::string>(*ax.attribute(element, "AXValue")));
        return out;
    }
};

TEST_F(WindowTextFieldsTest, SearchesTheFocusedWindowFirstAndOnce) {
    // The back window is listed first but is not focused, so finding its field last proves that
    // focus goes before listed order.
    AXElement back = ax.makeElement({{"AXRole", str("AXWindow")}});
    AXElement front = ax.makeElement({{"AXRole", str("AXWindow")}});
    ax.addChild(back, textField("back"));
    AXElement group = ax.makeElement({{"AXRole", str("AXGroup")}});
    ax.addChild(front, group);
    ax.addChild(group, textField("front-1"));
    AXElement outer = textField("front-2");
    // Placed inside another text field, where the search must not go; "nested" is missing from
    // every expected result.
    ax.addChild(outer, textField("nested"));
    ax.addChild(group, outer);
    ax.addChild(front, textField("front-3"));
    // The front window is reachable twice, through this list and as the focused window. The count
    // of its role reads below proves that it is visited once.
    ax.setAttribute(app, "AXWindows", std::vector<AXElement>{back, front});
    ax.setAttribute(app, "AXFocusedWindow", front);

    // Children go onto the stack in their listed order, so the last-listed one is searched first.
    EXPECT_EQ(names(engine.windowTextFields(pid, 8, 4000)),
              (std::vector<std::string>{"front-3", "front-2", "front-1", "back"}));
    auto reads = ax.callsOf(Op::copyAttributeValue);
    EXPECT_EQ(std::count_if(reads.begin(), reads.end(),
                            [&](const auto& call) { return call.attribute == "AXRole" && platform::axEqual(call.element, front); }),
              1);
    EXPECT_EQ(ax.messagingTimeout(app), 0.15f);
    EXPECT_EQ(names(engine.windowTextFields(pid, 2, 4000)), (std::vector<std::string>{"front-3", "front-2"}));
    // Window, field, group: the budget ends the walk before the group's fields.
    EXPECT_EQ(names(engine.windowTextFields(pid, 8, 3)), (std::vector<std::string>{"front-3"}));
}

// The 20 fields hang under an element whose role cannot be read, so finding them shows that such
// an element is searched through. The last-listed one comes first, and a limit of 8 therefore
// yields 19 down to 12. No focused window is set, so the window list alone is enough.
TEST_F(WindowTextFieldsTest, StopsAtTheLimitAndSearchesThroughUnreadableRoles) {
    AXElement window = ax.makeElement({{"AXRole", str("AXWindow")}});
    AXElement mute = ax.makeElement();
    ax.setReadError(mute, "AXRole", AXError::cannotComplete);
    ax.addChild(window, mute);
    for (int i = 0; i < 20; ++i) ax.addChild(mute, textField(std::to_string(i).c_str()));
    ax.setAttribute(app, "AXWindows", std::vector<AXElement>{window});

    EXPECT_EQ(names(engine.windowTextFields(pid, 8, 4000)),
              (std::vector<std::string>{"19", "18", "17", "16", "15", "14", "13", "12"}));
    EXPECT_TRUE(engine.windowTextFields(pid, 0, 4000).empty());
}

TEST_F(WindowTextFieldsTest, FindsNothingWithoutReadableWindows) {
    EXPECT_TRUE(engine.windowTextFields(pid, 8, 4000).empty());
    // Both attributes now exist but hold strings, which must count as no windows.
    ax.setAttribute(app, "AXWindows", str("windows"));
    ax.setAttribute(app, "AXFocusedWindow", str("window"));
    EXPECT_TRUE(engine.windowTextFields(pid, 8, 4000).empty());
    // No application element was added for this process identifier; the result is an empty list,
    // not an error.
    EXPECT_TRUE(engine.windowTextFields(pid + 7, 8, 4000).empty());
}

}  // namespace
}  // namespace velmar
