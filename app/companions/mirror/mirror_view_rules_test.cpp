/*
 * Feeds the mirror card's rule functions plain values, with no window, camera or QML, and compares
 * the whole result each time. The functions turn a microphone name, a device list, a phase name or
 * a pair of flags into what the card shows, so each table row is one complete case. The view tests
 * check the same texts and sizes once more on the loaded card, so a changed rule usually has to be
 * changed in both places.
 */
#include "app/companions/mirror/mirror_view_rules.h"

#include <gtest/gtest.h>

namespace velmar::companions {
namespace {

TEST(MirrorViewRulesTest, ShortMicNamesDropTheKnownPrefixesAndSuffixesAndKeepSixteenCharacters) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Mikrofon zařízení Jabra Evolve", "Jabra Evolve"},  // the longer prefix before "Mikrofon "
        {"Mikrofon Rode NT", "Rode NT"},
        {"Microphone Yeti", "Yeti"},
        {"Mikrofón Blue", "Blue"},
        {"MacBook Pro Microphone", "MacBook Pro"},
        {"Interní mikrofon", "Interní"},
        {"Microphone", "Microphone"},  // neither the prefix nor the suffix without its space
        {"", "Mikrofon"},
        {"Mikrofon ", "Mikrofon"},  // nothing left
        {"Mikrofon Mikrofon Sony", "Mikrofon Sony"},  // only the first prefix, once
        {"Microphone Shure Microphone", "Shure"},  // a prefix and a suffix
        {"Mikrofon Jabra Microphone mikrofon", "Jabra Microphone"},  // the suffixes in their order
        {"mikrofon Sony", "mikrofon Sony"},  // case matters
        {"Sony WH-1000XM5 Micro", "Sony WH-1000XM5…"},  // 21 characters: 15 and the ellipsis
        {"Sennheiser Profi", "Sennheiser Profi"},  // 16: whole
        {"Sennheiser Profi2", "Sennheiser Prof…"},  // 17: cut
        {"Sennheiser Prof 2", "Sennheiser Prof…"},
        {"Audio-Technica X2", "Audio-Technica…"},  // the 15th character a space: trimmed
        {"Čtyřkanálový vstup", "Čtyřkanálový vs…"},  // characters, not bytes
        {"Mikrofon  USB", " USB"},  // not trimmed when short
    };
    for (const auto& c : cases) {
        // The names go through fromUtf8 because they hold accented letters; the raw name is
        // streamed to tell which row failed.
        EXPECT_EQ(shortMicName(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected)) << c.name;
    }
    // A letter with a combining mark is one character: 16 characters in 18 code units stay whole.
    EXPECT_EQ(shortMicName(QStringLiteral("Ce\u030Cska\u0301 kapela XYZ")), QStringLiteral("Ce\u030Cska\u0301 kapela XYZ"));
    // One character more makes 17, so 15 are kept and the ellipsis becomes the sixteenth; cutting
    // by code units would stop two letters earlier.
    EXPECT_EQ(shortMicName(QStringLiteral("Ce\u030Cska\u0301 kapela XYZ1")), QStringLiteral("Ce\u030Cska\u0301 kapela XY…"));
}

TEST(MirrorViewRulesTest, TheChipNeedsTwoMicrophonesAndNamesTheCurrentOne) {
    const struct {
        const char* micName;
        int count;
        MicChooser expected;
    } cases[] = {
        {"Jabra Evolve", 2, {true, "Jabra Evolve", "Mikrofon: Jabra Evolve. Vybrat jiný"}},
        {"Jabra Evolve", 1, {false, "Jabra Evolve", "Mikrofon: Jabra Evolve. Vybrat jiný"}},
        {"", 0, {false, "Vybrat mikrofon", "Mikrofon: . Vybrat jiný"}},
        {"", 3, {true, "Vybrat mikrofon", "Mikrofon: . Vybrat jiný"}},
    };
    for (const auto& c : cases) {
        // The count decides only the flag: it is false for 0 and 1 and true from 2 on. The texts
        // depend on the name alone, so an empty name gives the same texts for 0 and for 3.
        EXPECT_EQ(micChooser(QString::fromUtf8(c.micName), c.count), c.expected) << c.micName << " " << c.count;
    }
}

TEST(MirrorViewRulesTest, TheMenuListsTheMicrophonesInOrderWithTheCurrentOneCheckedAndUnderThePointer) {
    const std::vector<MicDevice> mics{{"a", "Interní mikrofon"}, {"b", "Jabra"}, {"c", "Yeti"}};
    EXPECT_EQ(micMenu(mics, "b"), (MicMenu{{{"a", "Interní mikrofon", false}, {"b", "Jabra", true}, {"c", "Yeti", false}}, 1}));
    // Index 0 is a real position, which is why a menu with nothing checked reports -1.
    EXPECT_EQ(micMenu(mics, "a").positioned, 0);
    EXPECT_EQ(micMenu(mics, "gone"), (MicMenu{{{"a", "Interní mikrofon", false}, {"b", "Jabra", false}, {"c", "Yeti", false}}, -1}));
    EXPECT_EQ(micMenu(mics, ""), micMenu(mics, "gone")) << "no microphone attached: none checked";
    // A current uid makes no difference when there are no devices to match it.
    EXPECT_EQ(micMenu({}, "a"), MicMenu{});
}

TEST(MirrorViewRulesTest, TheStageShowsThePictureASpinnerOrANoticeByPhase) {
    using Kind = StageContent::Kind;
    const struct {
        const char* phase;
        StageContent expected;
    } cases[] = {
        {"closed", {}},
        {"revealing", {}},
        {"starting", {Kind::spinner, {}, {}, {}}},
        {"live", {Kind::preview, {}, {}, {}}},
        {"denied", {Kind::message, "📷", "Velmar nemá přístup ke kameře.", "Povolit v Nastavení"}},
        {"noCamera",
         {Kind::message, "📷", "Kamera není k dispozici. Možná ji právě používá jiná aplikace.", {}}},
    };
    for (const auto& c : cases) EXPECT_EQ(stageContent(c.phase), c.expected) << c.phase;
}

TEST(MirrorViewRulesTest, TheCardFoldsToAFifthAndFadesOutAndOnlyFadesWithReducedMotion) {
    EXPECT_EQ(mirrorCardAppearance(true, false), (MirrorCardAppearance{1, 1}));
    // The pair is scale, then opacity: a hidden card 360 wide is drawn 360 * 0.2 = 72 wide. With
    // reduced motion the scale stays 1.
    EXPECT_EQ(mirrorCardAppearance(false, false), (MirrorCardAppearance{0.2, 0}));
    EXPECT_EQ(mirrorCardAppearance(false, true), (MirrorCardAppearance{1, 0}));
    EXPECT_EQ(mirrorRevealSpring(true), (MirrorRevealSpring{0.42, 0.72}));
    EXPECT_EQ(mirrorRevealSpring(false), (MirrorRevealSpring{0.32, 0.86}));
}

}  // namespace
}  // namespace velmar::companions
