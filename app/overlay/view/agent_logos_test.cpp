/*
 * Checks the logo table against the shipped resources and against temporary folders holding
 * broken, valid or no files.
 */
#include "app/overlay/view/agent_logos.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

// Twice as wide as high, so stretching it to a square would show in the decoded size.
const char* const kSquare =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\" viewBox=\"0 0 20 10\">"
    "<rect width=\"20\" height=\"10\" fill=\"#ff0000\"/></svg>";

TEST(AgentLogos, ShippedLogosBothLoadAsSquareImages) {
    // Loads a separate table over the same search paths, so this part does not depend on the
    // shared one.
    const AgentLogoTable table = AgentLogoTable::load(ResourceBundle(CoreResources::bundle().searchPaths()));
    for (const char* name : {"agent-claude", "agent-chatgpt"}) {
        const QImage image = table.image(name);
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.width(), image.height()) << name;
        EXPECT_GE(image.width(), 64) << name;
        // Opaque inside, clear in the rounded corners.
        EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, image.height() / 4)), 255) << name;
        // The very corner must be fully transparent, which also proves that decoding kept the
        // alpha channel.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << name;
    }
    EXPECT_FALSE(table.contains("agent-gemini"));
    EXPECT_TRUE(sharedAgentLogos().contains("agent-claude"));
    // The same address on both calls: the table is not rebuilt or copied.
    EXPECT_EQ(&sharedAgentLogos(), &sharedAgentLogos());
}

TEST(AgentLogos, MissingOrUnreadableFilesAreLeftOut) {
    testsupport::TempDir folder;
    // The file exists but does not parse, which takes a different path through load() than a
    // missing file. The valid logo beside it must still load.
    testsupport::writeFile(folder.path() / "agent-claude.svg", "<svg this is not");
    testsupport::writeFile(folder.path() / "agent-chatgpt.svg", kSquare);
    const AgentLogoTable table = AgentLogoTable::load(ResourceBundle({folder.path()}));
    EXPECT_FALSE(table.contains("agent-claude"));
    EXPECT_TRUE(table.image("agent-claude").isNull());
    ASSERT_TRUE(table.contains("agent-chatgpt"));
    // Its aspect kept: twice as wide as high.
    EXPECT_EQ(table.image("agent-chatgpt").size(), QSize(128, 64));

    // With no files at all, load() still returns a usable table that is merely empty.
    testsupport::TempDir empty;
    const AgentLogoTable none = AgentLogoTable::load(ResourceBundle({empty.path()}));
    EXPECT_FALSE(none.contains("agent-claude"));
    EXPECT_FALSE(none.contains("agent-chatgpt"));
}

}  // namespace
}  // namespace velmar
