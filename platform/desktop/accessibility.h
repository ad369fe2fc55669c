#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// The errors of the accessibility calls, with the values the insertion logic tells apart.
enum class AXError : std::int32_t {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202,
    cannotComplete = -25204,  // also: no answer within the messaging time-out
    attributeUnsupported = -25205,
    actionUnsupported = -25206,
    notImplemented = -25208,
    apiDisabled = -25211,
    noValue = -25212,
};

// A range of text in UTF-16 units, as the accessibility attributes give them.
struct AXRange {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const AXRange&) const = default;
};

// The backend's reference to one accessible object of some application.
class AXElementHandle {
public:
    virtual ~AXElementHandle() = default;
    // The same object of the same application (the identity the system compares by).
    virtual bool isEqual(const AXElementHandle& other) const = 0;
};

// Copies share the reference. Empty means no element.
using AXElement = std::shared_ptr<const AXElementHandle>;

// True when both are elements and the same object; false when either is empty.
inline bool axEqual(const AXElement& a, const AXElement& b) { return a && b && a->isEqual(*b); }

// A URL object as an attribute value (as opposed to a string that may hold one).
struct AXURL {
    std::string text;
    bool operator==(const AXURL&) const = default;
};

// An element's position ("AXPosition", its top-left corner) and size ("AXSize"), in points, in
// coordinates that start at the top left of the first screen and grow downward.
struct AXPoint {
    double x = 0;
    double y = 0;
    bool operator==(const AXPoint&) const = default;
};
struct AXSize {
    double width = 0;
    double height = 0;
    bool operator==(const AXSize&) const = default;
};

// The kinds of attribute values the application reads and writes.
using AXValue = std::variant<std::string, std::int64_t, bool, AXRange, AXURL, AXElement, std::vector<AXElement>,
                             AXPoint, AXSize>;

template <class T>
struct AXResult {
    AXError error = AXError::success;
    std::optional<T> value;  // set when error is success and the attribute has a value
};

// Reads and writes the accessible objects of other applications, in the terms of the attributes
// the application uses: "AXFocusedUIElement", "AXFocusedWindow", "AXWindows", "AXRole",
// "AXSubrole", "AXParent", "AXChildren", "AXValue", "AXSelectedText", "AXSelectedTextRange",
// "AXNumberOfCharacters", "AXFocused", "AXURL", "AXDocument", "AXPosition", "AXSize" and the
// parameterized "AXStringForRange" (parameter: an AXRange). Roles are the names the application compares with
// ("AXTextField", "AXTextArea", "AXComboBox", "AXSearchField", "AXWebArea", "AXGroup", ...), a
// secure field has the subrole "AXSecureTextField". Locations, lengths and counts are UTF-16
// units. Calls block for at most the messaging time-out set on the element.
class AccessibilityApi {
public:
    virtual ~AccessibilityApi() = default;

    // Whether this process may use the accessibility interface at all.
    virtual bool isProcessTrusted() = 0;
    // The application object of a process; empty when it cannot be made.
    virtual AXElement createApplication(std::int32_t pid) = 0;
    // Bounds every later call on the element (and, for an application element, on the
    // elements read through it).
    virtual AXError setMessagingTimeout(const AXElement& element, float seconds) = 0;

    virtual AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) = 0;
    virtual AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& element, std::string_view attribute,
                                                              const AXValue& parameter) = 0;
    virtual AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute) = 0;
    virtual AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) = 0;

    // Runs `work`, which may make any of the calls above, after the work handed over before it,
    // without holding up the caller where a backend's calls can block for long (on a thread of
    // its own). This default runs it before returning.
    virtual void perform(std::function<void()> work) { work(); }
};

}  // namespace platform
