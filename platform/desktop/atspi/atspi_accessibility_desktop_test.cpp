#include "platform/desktop/atspi/atspi_accessibility.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>
#include <tuple>

#include "platform/desktop/atspi/testing/desktop_app_accessibility.h"
#include "platform/desktop/testing/desktop_app_process.h"
#include "platform/net/percent_encoding.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls `check` until it holds or the deadline passes; the desktop runs in real time.
template <class Check>
bool eventually(Check check, std::chrono::milliseconds deadline = 5000ms) {
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        if (check()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return check();
}

// The text programs of tests/desktop_apps: the same widgets and protocol over two toolkits that
// count text differently (Qt in UTF-16 units, GTK in characters and UTF-8 bytes).
struct TextProgram {
    const char* name;
    const char* path;
};
const TextProgram textPrograms[] = {{"Qt", VELMAR_QT_TEXT_TARGET}, {"Gtk", VELMAR_GTK_TEXT_TARGET}};
void PrintTo(const TextProgram& program, std::ostream* out) { *out << program.name; }

class AtspiAccessibilityTest : public ::testing::TestWithParam<TextProgram> {
protected:
    void SetUp() override {
        ASSERT_TRUE(api_.isProcessTrusted()) << "the accessibility bus of the session does not answer";
        std::string problem;
        auto started = DesktopAppProcess::start(GetParam().path, problem);
        ASSERT_TRUE(started) << problem;
        target_.emplace(std::move(*started));
        application_ = awaitAccessibleApplication(api_, target_->pid(), 2);
        ASSERT_TRUE(application_) << "the target never showed its windows on the accessibility bus";
        const auto fields = fieldsOf(windows().at(0));
        ASSERT_EQ(fields.size(), 4u);
        line_ = fields[0];
        area_ = fields[1];
        password_ = fields[2];
        button_ = fields[3];
    }

    std::vector<AXElement> fieldsOf(const AXElement& window) { return windowWidgets(api_, window); }

    std::vector<AXElement> elements(const AXElement& element, std::string_view attribute) {
        const auto result = api_.copyAttributeValue(element, attribute);
        if (result.error != AXError::success || !result.value) return {};
        const auto* list = std::get_if<std::vector<AXElement>>(&*result.value);
        return list ? *list : std::vector<AXElement>{};
    }
    std::vector<AXElement> windows() { return elements(application_, "AXWindows"); }
    std::vector<AXElement> children(const AXElement& element) { return elements(element, "AXChildren"); }

    AXElement element(const AXElement& of, std::string_view attribute) {
        const auto result = api_.copyAttributeValue(of, attribute);
        if (result.error != AXError::success || !result.value) return {};
        const auto* found = std::get_if<AXElement>(&*result.value);
        return found ? *found : AXElement{};
    }

    template <class T>
    std::optional<T> read(const AXElement& of, std::string_view attribute) {
        const auto result = api_.copyAttributeValue(of, attribute);
        if (result.error != AXError::success || !result.value) return std::nullopt;
        const auto* value = std::get_if<T>(&*result.value);
        return value ? std::optional<T>(*value) : std::nullopt;
    }

    void focus(const std::string& widget, const AXElement& expected) {
        ASSERT_EQ(target_->command("focus " + widget), "ok");
        ASSERT_TRUE(eventually([&] { return axEqual(element(application_, "AXFocusedUIElement"), expected); }))
            << widget << " never became the focused element";
    }
    void set(const std::string& widget, std::string_view text) {
        ASSERT_EQ(target_->command("set " + widget + " " + percentEncoded(text, "-._~")), "ok");
    }
    void select(const std::string& widget, int anchor, int caret) {
        ASSERT_EQ(target_->command("select " + widget + " " + std::to_string(anchor) + " " + std::to_string(caret)), "ok");
    }
    // What the target itself holds, not what the accessibility bus says.
    std::string textOf(const std::string& widget) {
        const std::string reply = target_->command("text " + widget);
        return reply.rfind("text ", 0) == 0 ? percentDecode(reply.substr(5)) : "<" + reply + ">";
    }
    std::string caretOf(const std::string& widget) { return target_->command("caret " + widget); }

    AtspiAccessibilityApi api_;
    std::optional<DesktopAppProcess> target_;
    AXElement application_, line_, area_, password_, button_;
};

TEST_P(AtspiAccessibilityTest, FocusedElementIsTheWidgetWithTheKeyboardFocus) {
    focus("line", line_);
    EXPECT_EQ(read<bool>(line_, "AXFocused"), true);
    EXPECT_EQ(read<bool>(area_, "AXFocused"), false);
    focus("area", area_);
    EXPECT_FALSE(axEqual(element(application_, "AXFocusedUIElement"), line_));
    EXPECT_EQ(read<bool>(area_, "AXFocused"), true);
}

TEST_P(AtspiAccessibilityTest, PositionsAndSizesPlaceTheWidgetsInTheirWindow) {
    const AXElement window = windows().at(0);
    const auto windowOrigin = read<AXPoint>(window, "AXPosition");
    const auto windowSize = read<AXSize>(window, "AXSize");
    ASSERT_TRUE(windowOrigin && windowSize) << "the window has no extent";
    ASSERT_GT(windowSize->width, 0);
    ASSERT_GT(windowSize->height, 0);
    std::optional<double> previousBottom;
    for (const AXElement& widget : {line_, area_, password_, button_}) {
        const auto origin = read<AXPoint>(widget, "AXPosition");
        const auto size = read<AXSize>(widget, "AXSize");
        ASSERT_TRUE(origin && size) << "a widget has no extent";
        EXPECT_GT(size->width, 0);
        EXPECT_GT(size->height, 0);
        // Inside the window, and stacked downward in layout order (y grows downward).
        EXPECT_GE(origin->x, windowOrigin->x - 1);
        EXPECT_GE(origin->y, windowOrigin->y - 1);
        EXPECT_LE(origin->x + size->width, windowOrigin->x + windowSize->width + 1);
        EXPECT_LE(origin->y + size->height, windowOrigin->y + windowSize->height + 1);
        if (previousBottom) {
            EXPECT_GE(origin->y, *previousBottom - 1);
        }
        previousBottom = origin->y + size->height;
    }
    // The value kinds do not mix up.
    EXPECT_FALSE(read<AXSize>(line_, "AXPosition"));
    EXPECT_FALSE(read<AXPoint>(line_, "AXSize"));
}

TEST_P(AtspiAccessibilityTest, RolesAndSubrolesAreTheAccessibilityNames) {
    struct Case {
        const char* what;
        AXElement element;
        const char* role;
        std::optional<std::string> subrole;
    };
    const Case cases[] = {
        {"line edit", line_, "AXTextField", std::nullopt},
        {"text edit", area_, "AXTextArea", std::nullopt},
        {"password", password_, "AXTextField", "AXSecureTextField"},
        {"button", button_, "AXButton", std::nullopt},
        {"window", windows()[0], "AXWindow", std::nullopt},
        {"application", application_, "AXApplication", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read<std::string>(c.element, "AXRole"), c.role) << c.what;
        EXPECT_EQ(read<std::string>(c.element, "AXSubrole"), c.subrole) << c.what;
    }
    EXPECT_EQ(api_.copyAttributeValue(line_, "AXNoSuchAttribute").error, AXError::attributeUnsupported);
}

TEST_P(AtspiAccessibilityTest, WindowsParentsAndTheFocusedWindow) {
    const auto all = windows();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_FALSE(axEqual(all[0], all[1]));
    EXPECT_EQ(read<std::string>(all[1], "AXRole"), "AXWindow");

    // The parent walk from a field reaches its window (through the containers a toolkit shows)
    // and then the application.
    AXElement window = element(line_, "AXParent");
    for (int step = 0; window && !axEqual(window, all[0]) && step < 3; ++step) {
        EXPECT_EQ(read<std::string>(window, "AXRole"), "AXGroup");
        window = element(window, "AXParent");
    }
    EXPECT_TRUE(axEqual(window, all[0]));
    EXPECT_TRUE(axEqual(element(window, "AXParent"), application_));
    EXPECT_EQ(api_.copyAttributeValue(application_, "AXParent").error, AXError::noValue);

    focus("line", line_);
    EXPECT_TRUE(eventually([&] { return axEqual(element(application_, "AXFocusedWindow"), all[0]); }));
    const AXElement second = fieldsOf(all[1]).at(0);
    focus("second", second);
    EXPECT_TRUE(eventually([&] { return axEqual(element(application_, "AXFocusedWindow"), all[1]); }));
}

TEST_P(AtspiAccessibilityTest, TextPositionsAreUtf16Units) {
    for (const auto& [widget, widgetElement] : {std::pair{"line", line_}, std::pair{"area", area_}}) {
        SCOPED_TRACE(widget);
        const AXElement field = widgetElement;
        set(widget, "😀ž");
        EXPECT_EQ(read<std::int64_t>(field, "AXNumberOfCharacters"), 3);
        set(widget, "😀žab");
        select(widget, 2, 4);
        EXPECT_EQ(read<AXRange>(field, "AXSelectedTextRange"), (AXRange{2, 2}));
        EXPECT_EQ(read<std::string>(field, "AXSelectedText"), "ža");
        EXPECT_EQ(read<std::int64_t>(field, "AXNumberOfCharacters"), 5);
        EXPECT_EQ(read<std::string>(field, "AXValue"), "😀žab");
        select(widget, 3, 3);
        EXPECT_EQ(read<AXRange>(field, "AXSelectedTextRange"), (AXRange{3, 0}));

        const auto forRange = [&](AXRange range) {
            return api_.copyParameterizedAttributeValue(field, "AXStringForRange", AXValue(range));
        };
        EXPECT_EQ(forRange({0, 3}).value, AXValue(std::string("😀ž")));
        EXPECT_EQ(forRange({2, 3}).value, AXValue(std::string("žab")));
        EXPECT_EQ(forRange({4, 5}).error, AXError::illegalArgument);
    }
    // Across lines, with a character outside the basic plane on each.
    set("area", "a😀\nž😀b");
    select("area", 7, 4);
    EXPECT_EQ(read<AXRange>(area_, "AXSelectedTextRange"), (AXRange{4, 3}));
    EXPECT_EQ(read<std::string>(area_, "AXSelectedText"), "ž😀");
    EXPECT_EQ(api_.copyParameterizedAttributeValue(area_, "AXStringForRange", AXValue(AXRange{3, 5})).value,
              AXValue(std::string("\nž😀b")));
}

TEST_P(AtspiAccessibilityTest, SelectedTextWriteLandsAtTheCaretOrOverTheSelection) {
    struct Case {
        const char* widget;
        const char* before;
        int anchor, caret;
        const char* inserted;
        const char* after;
        int caretAfter;
    };
    const Case cases[] = {
        {"line", "Dobrý den", 5, 5, " milý", "Dobrý milý den", 10},
        {"line", "abc😀xyz", 3, 5, "žluťoučký 🐎", "abcžluťoučký 🐎xyz", 15},
        {"line", "konec", 5, 0, "Začátek", "Začátek", 7},
        {"line", "ab😀cd", 1, 4, "", "acd", 1},
        {"area", "řádek\ndruhý", 6, 11, "třetí 😀", "řádek\ntřetí 😀", 14},
        {"area", "", 0, 0, "Příliš 🐎", "Příliš 🐎", 9},
        {"area", "první\n😀druhý", 11, 6, "x", "první\nxhý", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.widget) + ": " + c.inserted);
        const AXElement field = std::string_view(c.widget) == "line" ? line_ : area_;
        focus(c.widget, field);
        set(c.widget, c.before);
        select(c.widget, c.anchor, c.caret);
        EXPECT_EQ(api_.setAttributeValue(field, "AXSelectedText", AXValue(std::string(c.inserted))), AXError::success);
        EXPECT_EQ(textOf(c.widget), c.after);
        const std::string caret = std::to_string(c.caretAfter);
        EXPECT_EQ(caretOf(c.widget), "caret " + caret + " " + caret);
        EXPECT_EQ(read<AXRange>(field, "AXSelectedTextRange"), (AXRange{c.caretAfter, 0}));
    }
}

TEST_P(AtspiAccessibilityTest, ValueWriteReplacesTheWholeText) {
    for (const auto& [widget, field, written] :
         {std::tuple{"area", area_, "nový text 😀\nřádek"}, std::tuple{"line", line_, "nový řádek 🐎"}}) {
        set(widget, "starý text");
        EXPECT_EQ(api_.setAttributeValue(field, "AXValue", AXValue(std::string(written))), AXError::success) << widget;
        EXPECT_EQ(textOf(widget), written) << widget;
    }
    EXPECT_EQ(api_.setAttributeValue(line_, "AXValue", AXValue(std::int64_t(3))), AXError::illegalArgument);
    EXPECT_EQ(textOf("line"), "nový řádek 🐎");
}

TEST_P(AtspiAccessibilityTest, SettableAnswersFollowTheEditableInterface) {
    struct Case {
        const char* what;
        AXElement element;
        const char* attribute;
        AXError error;
        std::optional<bool> settable;
    };
    const Case cases[] = {
        {"line edit", line_, "AXSelectedText", AXError::success, true},
        {"line edit", line_, "AXValue", AXError::success, true},
        {"text edit", area_, "AXSelectedText", AXError::success, true},
        {"line edit", line_, "AXRole", AXError::success, false},
        {"button", button_, "AXValue", AXError::success, false},
        {"button", button_, "AXSelectedText", AXError::success, false},
        {"line edit", line_, "AXNoSuchAttribute", AXError::attributeUnsupported, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto answer = api_.isAttributeSettable(c.element, c.attribute);
        EXPECT_EQ(answer.error, c.error) << c.what << " " << c.attribute;
        EXPECT_EQ(answer.value, c.settable) << c.what << " " << c.attribute;
    }
    EXPECT_EQ(api_.setAttributeValue(button_, "AXSelectedText", AXValue(std::string("x"))),
              AXError::attributeUnsupported);
}

TEST_P(AtspiAccessibilityTest, PasswordTextIsNeverRead) {
    set("password", "tajné heslo");
    EXPECT_EQ(api_.copyAttributeValue(password_, "AXValue").error, AXError::noValue);
    EXPECT_EQ(api_.copyAttributeValue(password_, "AXSelectedText").error, AXError::noValue);
    EXPECT_EQ(api_.copyParameterizedAttributeValue(password_, "AXStringForRange", AXValue(AXRange{0, 5})).error,
              AXError::noValue);
    EXPECT_EQ(textOf("password"), "tajné heslo");
}

TEST_P(AtspiAccessibilityTest, ElementOfAnApplicationThatQuitIsInvalid) {
    ASSERT_EQ(read<std::string>(line_, "AXRole"), "AXTextField");
    const pid_t pid = target_->pid();
    target_->kill();
    AXResult<AXValue> result;
    EXPECT_TRUE(eventually([&] {
        result = api_.copyAttributeValue(line_, "AXRole");
        return result.error != AXError::success;
    }));
    EXPECT_EQ(result.error, AXError::invalidUIElement);
    EXPECT_EQ(api_.setAttributeValue(line_, "AXSelectedText", AXValue(std::string("x"))), AXError::invalidUIElement);
    EXPECT_FALSE(api_.createApplication(pid));
}

TEST_P(AtspiAccessibilityTest, MessagingTimeOutBoundsACallToAnApplicationThatDoesNotAnswer) {
    // Set on the application, the bound covers the elements read through it; set on an element,
    // that element. Setting it waits on nothing.
    const AXElement fresh = api_.createApplication(target_->pid());
    ASSERT_TRUE(fresh);
    const AXElement throughFresh = fieldsOf(elements(fresh, "AXWindows").at(0)).at(1);
    ASSERT_TRUE(throughFresh);
    EXPECT_EQ(api_.setMessagingTimeout(line_, -1.0f), AXError::illegalArgument);

    target_->pause();
    const auto setting = Clock::now();
    ASSERT_EQ(api_.setMessagingTimeout(application_, 0.15f), AXError::success);
    ASSERT_EQ(api_.setMessagingTimeout(throughFresh, 0.15f), AXError::success);
    EXPECT_LT(Clock::now() - setting, 50ms);
    for (const auto& [what, probe, attribute] :
         {std::tuple{"through the application", line_, "AXRole"}, std::tuple{"its own", throughFresh, "AXValue"},
          std::tuple{"the focus search", application_, "AXFocusedUIElement"}}) {
        const auto started = Clock::now();
        const auto result = api_.copyAttributeValue(probe, attribute);
        const auto elapsed = Clock::now() - started;
        EXPECT_EQ(result.error, AXError::cannotComplete) << what;
        EXPECT_LT(elapsed, 600ms) << what;  // well under the default bound of 0.8 s
        EXPECT_GE(elapsed, 100ms) << what;
    }
    const auto started = Clock::now();
    EXPECT_EQ(api_.setAttributeValue(line_, "AXSelectedText", AXValue(std::string("x"))), AXError::cannotComplete);
    EXPECT_LT(Clock::now() - started, 600ms);
    target_->resume();
    EXPECT_TRUE(eventually([&] { return read<std::string>(line_, "AXRole") == "AXTextField"; }));
    EXPECT_EQ(textOf("line"), "");
}

TEST_P(AtspiAccessibilityTest, ElementsAreEqualByObjectNotByReference) {
    const AXElement again = fieldsOf(windows()[0]).at(0);
    EXPECT_NE(again.get(), line_.get());
    EXPECT_TRUE(axEqual(again, line_));
    EXPECT_FALSE(axEqual(line_, area_));
    EXPECT_FALSE(axEqual(line_, AXElement{}));
}

TEST_P(AtspiAccessibilityTest, CallsOfEveryThreadAndHandedOverWorkTakeTurnsInOrder) {
    // Several threads at once, each making elements and dropping them where it made them.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                const auto fields = fieldsOf(windows().at(0));
                if (fields.size() != 4 || read<std::string>(fields[0], "AXRole") != "AXTextField") ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong, 0);

    // Work handed over does not hold up the one who hands it over, even while the program does
    // not answer; it runs in order, and a call made meanwhile waits its turn behind it.
    ASSERT_EQ(api_.setMessagingTimeout(application_, 0.15f), AXError::success);
    std::mutex mutex;
    std::vector<std::string> order;
    target_->pause();
    const auto handing = Clock::now();
    api_.perform([&] {
        const auto focus = api_.copyAttributeValue(application_, "AXFocusedUIElement");
        std::lock_guard lock(mutex);
        order.push_back(focus.error == AXError::cannotComplete ? "no answer" : "answered");
    });
    api_.perform([&] {
        std::lock_guard lock(mutex);
        order.push_back("next");
    });
    EXPECT_LT(Clock::now() - handing, 50ms);
    ASSERT_EQ(api_.setMessagingTimeout(line_, 0.15f), AXError::success);
    EXPECT_GE(Clock::now() - handing, 100ms);
    target_->resume();
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"no answer", "next"}));
}

INSTANTIATE_TEST_SUITE_P(Programs, AtspiAccessibilityTest, ::testing::ValuesIn(textPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform
