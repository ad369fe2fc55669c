#pragma once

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
// No event listeners and no main loop: every call is a synchronous bus request bounded by the
// element's messaging time-out. Main thread only (libatspi is not thread-safe).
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

private:
    bool connect();

    AtspiAccessibilityTrust trust_;
    bool connected_ = false;
};

}  // namespace platform
