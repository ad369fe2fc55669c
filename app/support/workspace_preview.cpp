/*
 * Recognises a preview launch by either of two whole-string comparisons, the identifier first and
 * then each argument; without an identifier the arguments alone decide.
 */
#include "app/support/workspace_preview.h"

#include <algorithm>

#include "app/stores/app_data_folder.h"

namespace velmar {

bool isWorkspacePreview(std::optional<std::string_view> bundleIdentifier,
                        const std::vector<std::string>& arguments) {
    if (bundleIdentifier && *bundleIdentifier == kPreviewBundleIdentifier) {
        return true;
    }
    return std::find(arguments.begin(), arguments.end(), "--workspace-preview") != arguments.end();
}

}  // namespace velmar
