#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/accessibility.h"

namespace velmar {

// The text field of another application that a dictation writes into, as captured. Copies share
// the element. No equality of its own: fields are compared through the live accessibility state.
struct FocusTarget {
    std::int32_t pid = 0;
    std::string bundleID;  // empty when the application has none
    platform::AXElement element;
    std::optional<platform::AXRange> selection;      // UTF-16 units
    std::optional<std::int64_t> characterCount;      // UTF-16 units
    std::string profile;  // "development", "ai", "business", "email" or "general"
    bool inWebArea = false;
    // Only read when the capture was asked for the web domain.
    std::optional<std::string> webHost;
    std::optional<std::string> webPath;  // "/" for a URL with an empty path
    // The other names the application's window goes by, for style rules.
    std::vector<std::string> otherBundleIDs;
};

}  // namespace velmar
