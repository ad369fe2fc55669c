#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/desktop/accessibility.h"
#include "platform/desktop/accessibility_trust.h"

namespace platform {

// The accessibility interface over the AT-SPI bus (libatspi). Applications are the desktop's
// children, found by process id; roles are mapped to the AX role names; text positions are
// converted between the toolkit's units (UTF-16 units for Qt, characters elsewhere) and UTF-16
// units. An application's focused element is the text that takes the keys: when the focus is on
// a document that holds its text in paragraphs (a word processor's), the paragraph with the caret.
// No event listeners: every call is a synchronous bus request bounded by the element's messaging
// time-out. libatspi is not thread-safe, so every call of the process is made on one thread of
// its own: a call from any other thread is handed over there and waits for its answer, and
// `perform` hands work over without waiting. Elements may be dropped on any thread.
class AtspiAccessibilityApi final : public AccessibilityApi {
public:
    explicit AtspiAccessibilityApi(std::optional<std::string> sessionBusAddress = std::nullopt);
    ~AtspiAccessibilityApi() override;
    AtspiAccessibilityApi(const AtspiAccessibilityApi&) = delete;
    AtspiAccessibilityApi& operator=(const AtspiAccessibilityApi&) = delete;

    bool isProcessTrusted() override;
    AXElement createApplication(std::int32_t pid) override;
    AXError setMessagingTimeout(const AXElement& element, float seconds) override;

    AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) override;
    AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& element, std::string_view attribute,
                                                      const AXValue& parameter) override;
    AXResult<bool> isAttributeSettable(const AXElement& element, std::string_view attribute) override;
    AXError setAttributeValue(const AXElement& element, std::string_view attribute, const AXValue& value) override;
    void perform(std::function<void()> work) override;

private:
    // On the libatspi thread.
    bool connect();
    AXElement createApplicationHere(std::int32_t pid);
    AXError setMessagingTimeoutHere(const AXElement& element, float seconds);
    AXResult<AXValue> copyAttributeValueHere(const AXElement& element, std::string_view attribute);
    AXResult<AXValue> copyParameterizedAttributeValueHere(const AXElement& element, std::string_view attribute,
                                                          const AXValue& parameter);
    AXResult<bool> isAttributeSettableHere(const AXElement& element, std::string_view attribute);
    AXError setAttributeValueHere(const AXElement& element, std::string_view attribute, const AXValue& value);

    AtspiAccessibilityTrust trust_;
    bool connected_ = false;
};

}  // namespace platform
