#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/policies/style_rule.h"

namespace velmar {

// What the front of the screen shows: the application and, when known, the
// web page.
struct StyleContext {
    explicit StyleContext(std::string bundleID, std::optional<std::string> host = std::nullopt,
                          std::optional<std::string> path = std::nullopt,
                          std::vector<std::string> otherBundleIDs = {});

    std::string bundleID;
    std::optional<std::string> host;
    std::optional<std::string> path;
    // The other names the application's window goes by (a desktop's application id,
    // a window class or instance): a rule that names any of them covers it too.
    std::vector<std::string> otherBundleIDs;

    bool operator==(const StyleContext&) const = default;
};

namespace StyleRuleMatcher {

// The first enabled rule that covers the page's host (and path), else the
// first that covers the application by any of its names; a host match wins
// wherever it stands.
// Hosts, domains and identifiers ignore case; paths do not.
std::optional<StyleRule> match(const std::vector<StyleRule>& rules, const StyleContext& context);

}  // namespace StyleRuleMatcher
}  // namespace velmar
