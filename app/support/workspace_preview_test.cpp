/*
 * Runs a table of identifiers and argument lists through isWorkspacePreview() and compares each
 * verdict.
 */
#include "app/support/workspace_preview.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

TEST(WorkspacePreviewTest, ExactIdentifierOrWholeArgument) {
    struct Case {
        std::optional<std::string_view> id;
        std::vector<std::string> arguments;
        bool preview;
    };
    // The rejected cases are near misses: an extra part inside the identifier or after it, a value
    // attached to the argument, and the argument without its dashes. They fail as soon as a
    // comparison accepts a mere prefix or suffix.
    const Case cases[] = {
        {"cz.tavrin.workspace-preview", {}, true},
        {"cz.tavrin.dictation.poc", {"Tavrin", "--workspace-preview"}, true},
        {std::nullopt, {"--workspace-preview"}, true},
        {"cz.tavrin.dictation.workspace-preview", {}, false},
        {"cz.tavrin.workspace-preview.helper", {}, false},
        {"cz.tavrin.dictation.poc", {"--workspace-preview=1", "workspace-preview"}, false},
        {std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isWorkspacePreview(c.id, c.arguments), c.preview)
            << (c.id ? std::string(*c.id) : "(none)") << " with " << c.arguments.size() << " arguments";
    }
}

}  // namespace
}  // namespace velmar
