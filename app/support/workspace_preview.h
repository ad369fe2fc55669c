#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// The workspace-preview launch: exactly the preview build's bundle identifier (no suffix match),
// or "--workspace-preview" as a whole argument, with any identifier.
bool isWorkspacePreview(std::optional<std::string_view> bundleIdentifier,
                        const std::vector<std::string>& arguments);

}  // namespace velmar
