/*
 * Pins the names derived from a bundle identifier and the paths derived from a bundle folder,
 * which the helper, its units and its clients have to agree on.
 */
#include "awake/awake_helper.h"

#include <gtest/gtest.h>

namespace velmar::awake {
namespace {

// The identifier is used verbatim: capitals and outer spaces survive into each name. The suffixes
// are added to the label, not to the identifier, so the socket path is /run/, the label and .sock.
TEST(AwakeHelperTest, NamesFollowTheBundleIdentifierAsGiven) {
    struct Case {
        std::string id;
        std::string label;
    };
    for (const Case& c : {Case{"cz.tavrin.dictation.poc", "cz.tavrin.dictation.poc.awake"},
                          Case{"", ".awake"},
                          Case{" Cz.Tavrin ", " Cz.Tavrin .awake"}}) {
        EXPECT_EQ(AwakeHelper::label(c.id), c.label);
        EXPECT_EQ(AwakeHelper::plistName(c.id), c.label + ".plist");
        EXPECT_EQ(AwakeHelper::socketUnitName(c.id), c.label + ".socket");
        EXPECT_EQ(AwakeHelper::serviceUnitName(c.id), c.label + ".service");
        EXPECT_EQ(AwakeHelper::socketPath(c.id), std::filesystem::path("/run/" + c.label + ".sock"));
    }
    EXPECT_EQ(AwakeHelper::version, 1);
    EXPECT_EQ(AwakeHelper::executableName, "VelmarAwakeHelper");
}

TEST(AwakeHelperTest, TheHelperLiesThreeComponentsBelowTheBundle) {
    const std::filesystem::path bundle = "/opt/tavrin";
    const auto helper = AwakeHelper::helperPath(bundle);
    EXPECT_EQ(helper.filename(), "VelmarAwakeHelper");
    // Going up three times, past the file name and two folders, must give the bundle again.
    EXPECT_EQ(helper.parent_path().parent_path().parent_path(), bundle);
    EXPECT_EQ(AwakeHelper::applicationPath(bundle), "/opt/tavrin/bin/Tavrin");
    EXPECT_EQ(AwakeHelper::bundleIdentifierPath(bundle), "/opt/tavrin/share/velmar/bundle-identifier");
}

}  // namespace
}  // namespace velmar::awake
