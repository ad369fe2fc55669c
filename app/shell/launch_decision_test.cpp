/*
 * Checks both launch functions against tables of cases, each row run through one loop. The
 * functions are tested apart: the decision table sets loginItemLaunch by hand, and the argument
 * table alone covers how "--login-item" is recognised.
 */
#include "app/shell/launch_decision.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

// An identifier that is not a preview one, so rows using it reach the preview only through the
// argument.
constexpr const char* kBundle = "cz.tavrin.dictation.poc";

TEST(LaunchDecisionTest, PreviewOrdinaryAndLoginItemLaunches) {
    using enum LaunchWindow;
    using enum CredentialMode;
    struct Case {
        const char* name;
        // Filled by position: identifier, arguments, login-item launch, credential mode, signed
        // in, permissions granted. Reordering the fields of LaunchInputs could silently swap the
        // three flags.
        LaunchInputs inputs;
        LaunchDecision decision;
    };
    // Rows come in near pairs that change one input. Signed out in account mode gives
    // accountSettings with permissions granted or missing, while developerKey and broker, also
    // signed out, follow the permissions alone.
    const Case cases[] = {
        {"preview identifier", {"cz.tavrin.workspace-preview", {"Tavrin"}, false, account, false, false},
         {false, workspaceOverview}},
        {"preview argument with any identifier", {kBundle, {"Tavrin", "--workspace-preview"}, true, account, true, true},
         {false, workspaceOverview}},
        {"identifier only ending in workspace-preview", {"cz.tavrin.dictation.workspace-preview", {"Tavrin"}, false, account, false, false},
         {true, workspaceOverview}},
        {"ordinary launch signed out", {kBundle, {"Tavrin"}, false, account, false, false}, {true, workspaceOverview}},
        {"ordinary launch, all fine", {kBundle, {"Tavrin"}, false, developerKey, true, true}, {true, workspaceOverview}},
        {"login item, account mode, signed out", {kBundle, {"Tavrin", "--login-item"}, true, account, false, true},
         {true, accountSettings}},
        {"login item, account mode, signed out, permission missing", {kBundle, {"Tavrin", "--login-item"}, true, account, false, false},
         {true, accountSettings}},
        {"login item, signed in, all granted", {kBundle, {"Tavrin", "--login-item"}, true, account, true, true}, {true, none}},
        {"login item, signed in, permission missing", {kBundle, {"Tavrin", "--login-item"}, true, account, true, false},
         {true, dictationSettings}},
        {"login item, developer key, all granted", {kBundle, {"Tavrin", "--login-item"}, true, developerKey, false, true},
         {true, none}},
        {"login item, developer key, permission missing", {kBundle, {"Tavrin", "--login-item"}, true, developerKey, false, false},
         {true, dictationSettings}},
        {"login item, broker, all granted", {kBundle, {"Tavrin", "--login-item"}, true, broker, false, true}, {true, none}},
        {"login item, broker, permission missing", {kBundle, {"Tavrin", "--login-item"}, true, broker, false, false},
         {true, dictationSettings}},
        {"preview beats a login-item launch", {"cz.tavrin.workspace-preview", {"Tavrin", "--login-item"}, true, account, false, false},
         {false, workspaceOverview}},
    };
    for (const Case& c : cases) {
        // Compares both the controller flag and the window, and a failing row does not stop the
        // rest.
        EXPECT_EQ(decideLaunch(c.inputs), c.decision) << c.name;
    }
}

// Near misses must not count: "--login-item=1", the name without dashes, and a URL ending in the
// argument all give false, as does an empty list. Position is free, so it is also found after
// another option.
TEST(LaunchDecisionTest, LoginItemArgumentMustBeWhole) {
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"Tavrin", "--login-item"}, true},
        {{"Tavrin", "--workspace-preview", "--login-item"}, true},
        {{"Tavrin"}, false},
        {{}, false},
        {{"Tavrin", "--login-item=1"}, false},
        {{"Tavrin", "login-item"}, false},
        {{"Tavrin", "velmar://x?--login-item"}, false},
    };
    for (const auto& [arguments, expected] : cases) {
        EXPECT_EQ(isLoginItemLaunch(arguments), expected) << arguments.size() << " arguments";
    }
}

}  // namespace
}  // namespace velmar
