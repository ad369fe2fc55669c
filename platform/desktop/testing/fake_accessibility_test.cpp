/*
 * Drives the in-memory accessibility tree through its public calls and checks both what they
 * answer and what is left stored. Each test builds its own fake, so elements, scripts and the call
 * log start empty. The tests cover element identity, failed and stale reads, text ranges in UTF-16
 * units, the effect of plain and scripted writes, the call log, and parent and child links.
 */
#include "platform/desktop/testing/fake_accessibility.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

using Op = FakeAccessibilityApi::Operation;

// Builds the std::string explicitly, so the variant holds its string alternative; with a bare
// const char* the choice would be left to the variant's conversion rules.
AXValue text(const char* s) { return std::string(s); }

TEST(FakeAccessibilityApi, ElementsAreEqualByObjectNotByAttributes) {
    FakeAccessibilityApi ax;
    AXElement app = ax.addApplication(10);
    AXElement field = ax.makeElement({{"AXRole", text("AXTextField")}});
    AXElement twin = ax.recreate(field);

    EXPECT_TRUE(axEqual(ax.createApplication(10), app));
    EXPECT_FALSE(ax.createApplication(11));
    // Copying a handle does not copy the object, so the copy still names the same element.
    EXPECT_TRUE(axEqual(field, AXElement(field)));
    EXPECT_FALSE(axEqual(field, twin));
    EXPECT_EQ(ax.copyAttributeValue(twin, "AXRole").value, text("AXTextField"));

    // A handle made by another fake is not empty, yet this fake does not know it: a read answers
    // illegalArgument, as for an empty element.
    FakeAccessibilityApi other;
    AXElement stranger = other.makeElement();
    EXPECT_FALSE(axEqual(field, stranger));
    EXPECT_EQ(ax.copyAttributeValue(stranger, "AXRole").error, AXError::illegalArgument);
}

TEST(FakeAccessibilityApi, ReadsAnswerValuesMissingAttributesErrorsAndStaleness) {
    FakeAccessibilityApi ax;
    AXElement field = ax.makeElement({{"AXRole", text("AXTextArea")}, {"AXNumberOfCharacters", std::int64_t{3}}});
    // The error is laid over a stored value, so the failed read must hide the 3 rather than return
    // it beside the error.
    ax.setReadError(field, "AXNumberOfCharacters", AXError::cannotComplete);

    EXPECT_EQ(ax.copyAttributeValue(field, "AXRole").error, AXError::success);
    EXPECT_EQ(ax.copyAttributeValue(field, "AXSubrole").error, AXError::noValue);
    auto failed = ax.copyAttributeValue(field, "AXNumberOfCharacters");
    EXPECT_EQ(failed.error, AXError::cannotComplete);
    EXPECT_FALSE(failed.value);
    // Clearing the error brings the stored 3 back, which shows that the error never replaced the
    // value.
    ax.setReadError(field, "AXNumberOfCharacters", AXError::success);
    EXPECT_EQ(ax.copyAttributeValue(field, "AXNumberOfCharacters").value, AXValue(std::int64_t{3}));
    EXPECT_EQ(ax.copyAttributeValue(AXElement(), "AXRole").error, AXError::illegalArgument);

    // Staleness comes before every other answer: the element has no AXValue, yet the calls below
    // that name it, or need its text, still report invalidUIElement.
    ax.makeStale(field);
    EXPECT_EQ(ax.copyAttributeValue(field, "AXRole").error, AXError::invalidUIElement);
    EXPECT_EQ(ax.setMessagingTimeout(field, 0.15f), AXError::invalidUIElement);
    EXPECT_EQ(ax.isAttributeSettable(field, "AXValue").error, AXError::invalidUIElement);
    EXPECT_EQ(ax.setAttributeValue(field, "AXValue", text("x")), AXError::invalidUIElement);
    EXPECT_EQ(ax.copyParameterizedAttributeValue(field, "AXStringForRange", AXRange{0, 1}).error,
              AXError::invalidUIElement);
}

TEST(FakeAccessibilityApi, StringForRangeCountsUtf16Units) {
    FakeAccessibilityApi ax;
    // "😀" is two UTF-16 units, "č" one.
    AXElement field = ax.makeElement({{"AXValue", text("a😀čb")}});
    // In the text, a is unit 0, the emoji units 1 and 2, č unit 3 and b unit 4, five units in all.
    // So {5, 0} is a valid empty range at the end, while {4, 2} would end at 6 and is refused. A
    // parameter that is not a range is refused too.
    struct Case {
        AXValue parameter;
        AXError error;
        std::optional<std::string> result;
    } cases[] = {
        {AXRange{1, 2}, AXError::success, "😀"},
        {AXRange{3, 2}, AXError::success, "čb"},
        {AXRange{5, 0}, AXError::success, ""},
        {AXRange{4, 2}, AXError::illegalArgument, std::nullopt},
        {AXRange{-1, 1}, AXError::illegalArgument, std::nullopt},
        {text("0,1"), AXError::illegalArgument, std::nullopt},
    };
    for (const auto& c : cases) {
        auto answer = ax.copyParameterizedAttributeValue(field, "AXStringForRange", c.parameter);
        EXPECT_EQ(answer.error, c.error);
        if (c.result) {
            EXPECT_EQ(answer.value, AXValue(*c.result));
        } else {
            // A refused range carries no value at all, which keeps it apart from the empty string
            // that {5, 0} returns with success.
            EXPECT_FALSE(answer.value);
        }
    }
    // The range {0, 1} lies inside the text, so only the error set here can make this read fail.
    ax.setReadError(field, "AXStringForRange", AXError::cannotComplete);
    EXPECT_EQ(ax.copyParameterizedAttributeValue(field, "AXStringForRange", AXRange{0, 1}).error,
              AXError::cannotComplete);
}

TEST(FakeAccessibilityApi, SelectedTextWriteActsAsARealField) {
    FakeAccessibilityApi ax;
    // The selection {5, 5} covers the second word, the last five of ten units.
    AXElement field = ax.makeElement({{"AXValue", text("Ahoj světe")}, {"AXSelectedTextRange", AXRange{5, 5}}});

    EXPECT_EQ(ax.setAttributeValue(field, "AXSelectedText", text("lidi 😀")), AXError::success);
    EXPECT_EQ(ax.attribute(field, "AXValue"), text("Ahoj lidi 😀"));
    // The insert is seven units long, four letters, a space and two for the emoji, so the caret
    // lands at 5 + 7 = 12. That is also the new length.
    EXPECT_EQ(ax.attribute(field, "AXSelectedTextRange"), AXValue(AXRange{12, 0}));
    EXPECT_EQ(ax.attribute(field, "AXNumberOfCharacters"), AXValue(std::int64_t{12}));
    // A caret selects nothing, but the attribute is still present and holds an empty string.
    EXPECT_EQ(ax.attribute(field, "AXSelectedText"), text(""));

    EXPECT_EQ(ax.setAttributeValue(field, "AXSelectedTextRange", AXRange{0, 4}), AXError::success);
    EXPECT_EQ(ax.attribute(field, "AXSelectedText"), text("Ahoj"));
    // Replacing the whole text drops the selection {0, 4} and puts the caret at the new end, unit
    // 2.
    EXPECT_EQ(ax.setAttributeValue(field, "AXValue", text("ok")), AXError::success);
    EXPECT_EQ(ax.attribute(field, "AXSelectedTextRange"), AXValue(AXRange{2, 0}));
    EXPECT_EQ(ax.attribute(field, "AXNumberOfCharacters"), AXValue(std::int64_t{2}));
}

TEST(FakeAccessibilityApi, ScriptedWritesAnswerAndChangeWhatTheyAreToldTo) {
    FakeAccessibilityApi ax;
    AXElement field = ax.makeElement({{"AXValue", text("abc")}, {"AXSelectedTextRange", AXRange{3, 0}}});

    // Success is answered although the text stays as it was, so a caller can detect this case only
    // by reading the value back.
    ax.scriptWrite(field, "AXSelectedText", AXError::success, FakeAccessibilityApi::WriteEffect::ignored);
    EXPECT_EQ(ax.setAttributeValue(field, "AXSelectedText", text("x")), AXError::success);
    EXPECT_EQ(ax.attribute(field, "AXValue"), text("abc"));

    // A later script for the same attribute takes the place of the earlier one. The effect
    // defaults to applies, but a write that answers an error changes nothing.
    ax.scriptWrite(field, "AXSelectedText", AXError::attributeUnsupported);
    EXPECT_EQ(ax.setAttributeValue(field, "AXSelectedText", text("x")), AXError::attributeUnsupported);
    EXPECT_EQ(ax.attribute(field, "AXValue"), text("abc"));

    // A custom action runs instead of the built-in effect: the written x is not inserted, and the
    // text becomes what the action stores.
    ax.scriptWrite(field, "AXSelectedText", AXError::success,
                   [](FakeAccessibilityApi& api, const AXElement& element, const AXValue&) {
                       api.setAttribute(element, "AXValue", std::string("junk"));
                   });
    EXPECT_EQ(ax.setAttributeValue(field, "AXSelectedText", text("x")), AXError::success);
    EXPECT_EQ(ax.attribute(field, "AXValue"), text("junk"));
}

TEST(FakeAccessibilityApi, LogsCallsWithTheTimeOutInForce) {
    FakeAccessibilityApi ax;
    ax.trusted = false;
    AXElement field = ax.makeElement({{"AXRole", text("AXTextField")}});
    ax.setSettable(field, "AXValue", true);

    EXPECT_FALSE(ax.isProcessTrusted());
    EXPECT_EQ(ax.isAttributeSettable(field, "AXValue").value, true);
    // No answer was set for this attribute, so it falls back to not settable.
    EXPECT_EQ(ax.isAttributeSettable(field, "AXSelectedText").value, false);
    ax.copyAttributeValue(field, "AXRole");
    // The same read is made before and after this call, so the two log entries can differ only in
    // the time-out each one recorded.
    ax.setMessagingTimeout(field, 0.15f);
    ax.copyAttributeValue(field, "AXRole");

    auto reads = ax.callsOf(Op::copyAttributeValue);
    // Stops the test here on a mismatch, since the lines below index into the list.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_FALSE(reads[0].timeout);
    // Exact comparison of floats works because the same literal is stored and read back with no
    // arithmetic between.
    EXPECT_EQ(reads[1].timeout, 0.15f);
    EXPECT_TRUE(axEqual(reads[1].element, field));
    EXPECT_EQ(ax.callCount(Op::isAttributeSettable), 2);
    // Naming an attribute narrows the count: two calls of the operation, one of them on AXValue.
    EXPECT_EQ(ax.callCount(Op::isAttributeSettable, "AXValue"), 1);
    EXPECT_EQ(ax.callCount(Op::isProcessTrusted), 1);
    EXPECT_EQ(ax.messagingTimeout(field), 0.15f);
}

TEST(FakeAccessibilityApi, AddChildLinksParentAndChildren) {
    FakeAccessibilityApi ax;
    AXElement window = ax.makeElement();
    AXElement a = ax.makeElement();
    AXElement b = ax.makeElement();
    ax.addChild(window, a);
    ax.addChild(window, b);

    // Takes the value out of the temporary result, so the reference `list` below points into a
    // local that lives to the end of the test.
    auto children = ax.copyAttributeValue(window, "AXChildren").value;
    ASSERT_TRUE(children);
    auto& list = std::get<std::vector<AXElement>>(*children);
    ASSERT_EQ(list.size(), 2u);
    // The second child added is second in the list, so insertion order is kept.
    EXPECT_TRUE(axEqual(list[1], b));
    EXPECT_TRUE(axEqual(std::get<AXElement>(*ax.copyAttributeValue(a, "AXParent").value), window));
}

}  // namespace
}  // namespace platform
