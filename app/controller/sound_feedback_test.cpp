/*
 * Checks the cue's name, its loading and its playback against a fake player that records created
 * files and played ids.
 */
#include "app/controller/sound_feedback.h"

#include <gtest/gtest.h>


#include "platform/desktop/testing/fake_sound_player.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

TEST(SoundFeedback, CueNamesItsResource) {
    EXPECT_EQ(SoundFeedback::rawValue(SoundFeedback::Cue::start), "dictation-start");
    EXPECT_EQ(SoundFeedback::cueFromRaw("dictation-start"), SoundFeedback::Cue::start);
    EXPECT_FALSE(SoundFeedback::cueFromRaw("dictation-stop"));
}

TEST(SoundFeedback, LoadsTheShippedCueOnceAndPlaysItEveryTime) {
    auto player = std::make_shared<platform::FakeSoundPlayer>();
    // With no bundle given, the default one is searched, so this also checks that the resource
    // ships.
    SoundFeedback feedback(player);
    ASSERT_EQ(player->files().size(), 1u);
    const auto& [id, file] = *player->files().begin();
    EXPECT_EQ(file.filename(), "dictation-start.wav");

    feedback.play(SoundFeedback::Cue::start);
    feedback.play(SoundFeedback::Cue::start);
    // Both plays carry the id made at construction, and the file count below stays at one because
    // play() loads nothing.
    EXPECT_EQ(player->plays(), (std::vector<platform::SoundID>{id, id}));
    EXPECT_EQ(player->files().size(), 1u);
}

TEST(SoundFeedback, MissingResourceOrFailedCreationIsSilent) {
    testsupport::TempDir empty;
    // The only directory searched is empty, so the lookup fails before createSound() is reached.
    ResourceBundle bundleWithoutSound({empty.path()});
    auto player = std::make_shared<platform::FakeSoundPlayer>();
    SoundFeedback missing(player, bundleWithoutSound);
    missing.play();
    EXPECT_TRUE(player->files().empty());
    EXPECT_TRUE(player->plays().empty());

    auto failing = std::make_shared<platform::FakeSoundPlayer>();
    // Here the file is found but the player refuses it, the other way to end up without a map
    // entry.
    failing->creationFails = true;
    SoundFeedback unloadable(failing);
    unloadable.play();
    EXPECT_TRUE(failing->plays().empty());
}

}  // namespace
}  // namespace velmar
