#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/accessibility.h"

namespace platform {

// An accessibility tree in memory. Elements are objects of the fake: two handles are equal only
// when they name the same object, so a "recreated" element with the same attributes is not equal
// to the one it replaces. Every call is logged. Used on one thread.
//
//     FakeAccessibilityApi ax;
//     AXElement app = ax.addApplication(1234);
//     AXElement field = ax.makeElement({{"AXRole", std::string("AXTextField")}, {"AXValue", std::string("ab")}});
//     ax.setAttribute(app, "AXFocusedUIElement", field);
//
// A read of an attribute the element lacks answers noValue; a call on an empty element answers
// illegalArgument; every call on a stale element answers invalidUIElement.
class FakeAccessibilityApi final : public AccessibilityApi {
public:
    enum class Operation {
        isProcessTrusted,
        createApplication,
        setMessagingTimeout,
        copyAttributeValue,
        copyParameterizedAttributeValue,
        isAttributeSettable,
        setAttributeValue,
    };

    struct Call {
        Operation operation;
        AXElement element;        // empty for isProcessTrusted and createApplication
        std::string attribute;    // empty where the operation has none
        std::optional<AXValue> value;  // the written value or the parameter
        std::int32_t pid = 0;     // createApplication only
        float seconds = 0;        // setMessagingTimeout only
        // The messaging time-out in force on the element when the call was made.
        std::optional<float> timeout;
    };

    // What a write does to the element when it succeeds.
    enum class WriteEffect {
        // As a real text field: "AXSelectedText" replaces the selection in "AXValue" and leaves
        // the caret after the insert; "AXValue" replaces the text (caret at its end);
        // "AXSelectedTextRange" moves the selection (clamped to the text). "AXNumberOfCharacters"
        // follows the text. Any other attribute is stored as written.
        applies,
        // Accepted and forgotten: nothing about the element changes.
        ignored,
    };
    // A custom effect, for behaviour the enum lacks.
    using WriteAction = std::function<void(FakeAccessibilityApi&, const AXElement&, const AXValue&)>;

    bool trusted = true;

    // The application element of `pid`; createApplication answers it (the same object every
    // time). Without an application a pid's createApplication is empty.
    AXElement addApplication(std::int32_t pid);
    AXElement application(std::int32_t pid) const;
    void removeApplication(std::int32_t pid);

    AXElement makeElement(std::map<std::string, AXValue, std::less<>> attributes = {});
    // A new object with the same attributes, answers and scripts; not equal to `element`.
    AXElement recreate(const AXElement& element);
    // Appends `child` to the "AXChildren" of `parent` and makes `parent` its "AXParent".
    void addChild(const AXElement& parent, const AXElement& child);

    void setAttribute(const AXElement& element, std::string_view attribute, AXValue value);
    void removeAttribute(const AXElement& element, std::string_view attribute);
    // The attribute as stored, for checks; absent when the element lacks it.
    std::optional<AXValue> attribute(const AXElement& element, std::string_view attribute) const;
    // Reads of the attribute (also as the parameterized "AXStringForRange") fail with `error`;
    // success clears it.
    void setReadError(const AXElement& element, std::string_view attribute, AXError error);
    // What isAttributeSettable answers; without an answer it is {success, false}.
    void setSettable(const AXElement& element, std::string_view attribute, AXResult<bool> answer);
    void setSettable(const AXElement& element, std::string_view attribute, bool settable) {
        setSettable(element, attribute, AXResult<bool>{AXError::success, settable});
    }
    // What setAttributeValue answers for the attribute and, on success, what the write does.
    // Without a script a write succeeds and applies.
    void scriptWrite(const AXElement& element, std::string_view attribute, AXError error,
                     WriteEffect effect = WriteEffect::applies);
    void scriptWrite(const AXElement& element, std::string_view attribute, AXError error, WriteAction action);
    // From now on every call on the element answers invalidUIElement.
    void makeStale(const AXElement& element, bool stale = true);

    // The last messaging time-out set on the element; absent when none was set.
    std::optional<float> messagingTimeout(const AXElement& element) const;

    const std::vector<Call>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    // How many calls of the operation were made (on `attribute`, when given).
    int callCount(Operation operation, std::string_view attribute = {}) const;
    // The calls of the operation, in order.
    std::vector<Call> callsOf(Operation operation) const;

    bool isProcessTrusted() override;
    AXElement createApplication(std::int32_t pid) override;
    AXError setMessagingTimeout(const AXElement& element, float seconds) override;
    AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) override;
    AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& element, std::string_view attribute,
                                                      const AXValue& parameter) override;
    AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute) override;
    AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) override;

private:
    struct WriteScript {
        AXError error = AXError::success;
        WriteEffect effect = WriteEffect::applies;
        WriteAction action;
    };
    struct Node {
        std::map<std::string, AXValue, std::less<>> attributes;
        std::map<std::string, AXError, std::less<>> readErrors;
        std::map<std::string, AXResult<bool>, std::less<>> settable;
        std::map<std::string, WriteScript, std::less<>> writes;
        std::optional<float> timeout;
        bool stale = false;
    };

    Node* node(const AXElement& element);
    const Node* node(const AXElement& element) const;
    Node& checkedNode(const AXElement& element);
    void record(Call call);
    void applyWrite(Node& node, std::string_view attribute, const AXValue& value);

    std::uint64_t nextID_ = 1;
    std::map<std::uint64_t, Node> nodes_;
    std::map<std::int32_t, AXElement> applications_;
    std::vector<Call> calls_;
};

}  // namespace platform
