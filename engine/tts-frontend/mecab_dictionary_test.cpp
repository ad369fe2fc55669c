/*
 * Builds MeCab binary files byte by byte and checks that the dictionary reader refuses malformed
 * ones with exact messages and reads sound ones in range. The small writers at the top produce the
 * sections, which are joined into ".dic", character and matrix files and passed to the reader as
 * memory or through a temporary folder. Validation tests break one property at a time, and lookup
 * tests compare against hand-computed double arrays. Later tests use an installed dictionary and
 * one compiled once for its suite, whose files are finally cut and corrupted to show that reads
 * stay inside their data.
 */
#include "engine/tts-frontend/mecab_dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-frontend/testing/mecab_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using Dictionary = JapaneseMecabDictionary;
using FileBytes = JapaneseMecabDictionary::FileBytes;
using Lexicon = JapaneseMecabDictionary::Lexicon;
using Entry = JapaneseMecabDictionary::Entry;
using testsupport::thrownBy;

// Writes little-endian whatever the host order, so 102 becomes the bytes 66 00 00 00. A string
// that is too short grows with zeros first, which lets callers start from an empty string or leave
// gaps between fields.
void mecabPutU32(std::string& out, std::size_t at, std::uint32_t v) {
    if (out.size() < at + 4) out.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Same growth rule as the 32-bit writer. Signed values must be cast to uint16_t by the caller,
// which keeps their two's complement bits.
void mecabPutU16(std::string& out, std::size_t at, std::uint16_t v) {
    if (out.size() < at + 2) out.resize(at + 2, '\0');
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
}

// The default 2 and 3 contexts agree with mecabMatrixFile(2, 3), so a default lexicon passes the
// comparison with that matrix. lexiconSize need not equal the token count: the fixture below
// stores two tokens under a size of 1 and still loads.
struct MecabDicHeader {
    std::uint32_t version = 102;
    std::uint32_t lexiconSize = 1;
    std::uint32_t left = 2;
    std::uint32_t right = 3;
};

// A ".dic" file from its three sections.
std::string mecabDicFile(const std::string& darts, const std::string& tokens, const std::string& features,
                         MecabDicHeader header = {}) {
    // The header takes 72 bytes. Bytes 8 to 11 and 36 to 71 are not written below and stay zero,
    // which the reader accepts.
    std::string out(72, '\0');
    mecabPutU32(out, 0, 0xEF718F77);
    mecabPutU32(out, 4, header.version);
    mecabPutU32(out, 12, header.lexiconSize);
    mecabPutU32(out, 16, header.left);
    mecabPutU32(out, 20, header.right);
    // The sizes come from the actual strings, so the header's total always agrees with the file
    // length. Tests that need a mismatch add or remove bytes afterwards.
    mecabPutU32(out, 24, static_cast<std::uint32_t>(darts.size()));
    mecabPutU32(out, 28, static_cast<std::uint32_t>(tokens.size()));
    mecabPutU32(out, 32, static_cast<std::uint32_t>(features.size()));
    return out + darts + tokens + features;
}

// A double array of `units` units with the given (index, base, check) set.
struct MecabDartsUnit {
    // Position counted in 8-byte units, not in bytes: unit 99 starts at byte 792.
    std::size_t index;
    std::int32_t base;
    std::uint32_t check;
};
std::string mecabDarts(std::size_t units, const std::vector<MecabDartsUnit>& set) {
    // Units that are not listed keep base 0 and check 0. No transition from a base of 1 or more
    // can enter them, because the check must equal the base it came from.
    std::string out(8 * units, '\0');
    for (const MecabDartsUnit& unit : set) {
        // A negative base marks a stored value. The cast keeps its bits, so -3 is written as
        // 0xFFFFFFFD.
        mecabPutU32(out, 8 * unit.index, static_cast<std::uint32_t>(unit.base));
        mecabPutU32(out, 8 * unit.index + 4, unit.check);
    }
    return out;
}

// Surfaces "a" (match value va) and "ab" (vab): root base 1; 'a' (97) → unit 99 with base 200,
// accepted at 200; 'b' (98) from 200 → unit 299 with base 400, accepted at 400.
std::string mecabTwoWordDarts(std::uint32_t va, std::uint32_t vab) {
    // 401 units are needed because the highest index is 400. A byte c leads from base b to unit b
    // + c + 1: 1 + 97 + 1 = 99 and 200 + 98 + 1 = 299. A word ends where the unit at the base
    // itself has a matching check and a negative base. Value 2 is stored there as -3 and read back
    // as -(-3) - 1 = 2.
    return mecabDarts(401, {{0, 1, 0},
                            {99, 200, 1},
                            {200, -static_cast<std::int32_t>(va) - 1, 200},
                            {299, 400, 200},
                            {400, -static_cast<std::int32_t>(vab) - 1, 400}});
}

// One 16-byte record: left ID at 0, right ID at 2, cost at 6 and feature offset at 8, with the
// other bytes zero. The cost passes through int16_t, so -300 is stored as 65236 and must be read
// back as signed.
std::string mecabToken(int left, int right, int cost, std::uint32_t featureOffset) {
    std::string out(16, '\0');
    mecabPutU16(out, 0, static_cast<std::uint16_t>(left));
    mecabPutU16(out, 2, static_cast<std::uint16_t>(right));
    mecabPutU16(out, 6, static_cast<std::uint16_t>(static_cast<std::int16_t>(cost)));
    mecabPutU32(out, 8, featureOffset);
    return out;
}

// Lays out a category count, one 32-byte name per category, then 65535 character words for code
// points 0 to 0xFFFE. A code point above that would lengthen the file and so break its exact size.
std::string mecabCharFile(const std::vector<std::string>& names, const std::vector<std::pair<char32_t, std::uint32_t>>& set) {
    std::string out;
    mecabPutU32(out, 0, static_cast<std::uint32_t>(names.size()));
    for (const std::string& name : names) {
        std::string padded = name;
        // Pads short names with NULs to the fixed field width. A name over 32 bytes would be cut
        // here, which keeps the map offset right.
        padded.resize(32, '\0');
        out += padded;
    }
    const std::size_t map = out.size();
    out.resize(map + 4 * 65535, '\0');
    for (const auto& [codePoint, word] : set) mecabPutU32(out, map + 4 * codePoint, word);
    return out;
}

// Costs are listed with the left context running fastest. Missing costs stay zero and surplus ones
// are ignored, so the file always has the exact size for its two counts.
std::string mecabMatrixFile(std::uint16_t l, std::uint16_t r, const std::vector<std::int16_t>& costs = {}) {
    std::string out;
    mecabPutU16(out, 0, l);
    mecabPutU16(out, 2, r);
    // Widening to size_t before multiplying avoids int overflow, which two large 16-bit counts
    // could otherwise reach.
    out.resize(4 + 2 * std::size_t(l) * r, '\0');
    for (std::size_t i = 0; i < costs.size() && i < std::size_t(l) * r; ++i) {
        mecabPutU16(out, 4 + 2 * i, static_cast<std::uint16_t>(costs[i]));
    }
    return out;
}

// Runs the call, expects the modelNotLoaded kind and returns the message for the caller to
// compare. The check is an EXPECT because gtest's ASSERT macros need a function that returns void.
std::string mecabRefusal(auto&& call) {
    const auto error = thrownBy<KokoroAneError>(call);
    EXPECT_EQ(error.kind(), KokoroAneError::Kind::modelNotLoaded);
    return error.message();
}

// MARK: - Checks

TEST(MecabDictionaryValidation, DictionaryFilesAreRefusedWithTheirMessages) {
    // The smallest file that passes: 72 header bytes, one 8-byte unit, one 16-byte token and one
    // feature byte make 97, the number the size messages below refer to.
    const std::string darts = mecabDarts(1, {});
    const std::string tokens = mecabToken(0, 0, 0, 0);
    const std::string good = mecabDicFile(darts, tokens, "x");
    EXPECT_NO_THROW(Dictionary::validateDictionaryFile(good, "sys.dic"));

    std::string version101 = good;
    mecabPutU32(version101, 4, 101);
    std::string zeroLexicon = good;
    mecabPutU32(zeroLexicon, 12, 0);
    std::string zeroRight = good;
    mecabPutU32(zeroRight, 20, 0);
    // Each row breaks one property. A section that is not a whole number of records gets the
    // "empty section" message as well: 24 token bytes are one and a half records, and 12 darts
    // bytes are one and a half units.
    const struct {
        std::string bytes;
        std::string name;
        std::string message;
    } cases[] = {
        {std::string(71, '\0'), "sys.dic", "MeCab dictionary sys.dic is truncated"},
        {version101, "sys.dic", "MeCab dictionary sys.dic has version 101, expected 102"},
        {mecabDicFile(darts, std::string(24, '\0'), "x"), "unk.dic", "MeCab dictionary unk.dic has an empty section"},
        {mecabDicFile(std::string(12, '\0'), tokens, "x"), "sys.dic", "MeCab dictionary sys.dic has an empty section"},
        {mecabDicFile(darts, tokens, ""), "sys.dic", "MeCab dictionary sys.dic has an empty section"},
        {zeroLexicon, "sys.dic", "MeCab dictionary sys.dic has an empty section"},
        {zeroRight, "sys.dic", "MeCab dictionary sys.dic has an empty section"},
        {good + "!", "asset.dic", "MeCab dictionary asset.dic is 98 bytes, header implies 97"},
        {good.substr(0, 96), "sys.dic", "MeCab dictionary sys.dic is 96 bytes, header implies 97"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mecabRefusal([&] { Dictionary::validateDictionaryFile(c.bytes, c.name); }), c.message);
    }
}

TEST(MecabDictionaryValidation, CharAndMatrixSizesAreExact) {
    // One name and the full map: 4 + 32 + 4 × 65535 = 262176 bytes, so one extra byte gives the
    // 262177 in the message below.
    std::string oneCategory(4 + 32 + 262140, '\0');
    mecabPutU32(oneCategory, 0, 1);
    EXPECT_NO_THROW(Dictionary::validateCharFile(oneCategory));
    // 262144 is exactly 4 + 4 × 65535, the right length for zero names. The size formula alone
    // would accept it, so this row proves that a category count of zero is refused in its own
    // right.
    std::string noCategory(262144, '\0');
    EXPECT_EQ(mecabRefusal([&] { Dictionary::validateCharFile(noCategory); }),
              "MeCab char.bin is 262144 bytes with 0 categories");
    EXPECT_EQ(mecabRefusal([&] { Dictionary::validateCharFile(oneCategory + "x"); }),
              "MeCab char.bin is 262177 bytes with 1 categories");
    EXPECT_EQ(mecabRefusal([&] { Dictionary::validateCharFile("abc"); }), "MeCab char.bin is truncated");

    // Two counts of 2 bytes and 2 × 3 costs of 2 bytes: 4 + 12 = 16.
    const std::string matrix = mecabMatrixFile(2, 3);
    ASSERT_EQ(matrix.size(), 16u);
    EXPECT_NO_THROW(Dictionary::validateMatrixFile(matrix));
    EXPECT_EQ(mecabRefusal([&] { Dictionary::validateMatrixFile(matrix + "x"); }),
              "MeCab matrix.bin is 17 bytes for 2\u00D73 contexts");
    EXPECT_EQ(mecabRefusal([&] { Dictionary::validateMatrixFile(matrix.substr(0, 15)); }),
              "MeCab matrix.bin is 15 bytes for 2\u00D73 contexts");
    // Four bytes is the right size for 0×0 contexts, so here too the refusal must come from the
    // zero counts and not from the length.
    EXPECT_EQ(mecabRefusal([&] { Dictionary::validateMatrixFile(std::string(4, '\0')); }),
              "MeCab matrix.bin is 4 bytes for 0\u00D70 contexts");
    EXPECT_EQ(mecabRefusal([&] { Dictionary::validateMatrixFile("abc"); }), "MeCab matrix.bin is truncated");
}

TEST(MecabDictionaryValidation, ContextCountsMustMatchTheMatrix) {
    // Each file is valid on its own, so only the comparison between files can refuse it.
    const std::string lexicon =
        mecabDicFile(mecabDarts(1, {}), mecabToken(0, 0, 0, 0), "x", MecabDicHeader{102, 1, 1316, 1316});
    const std::string chars = mecabCharFile({"DEFAULT"}, {});
    EXPECT_EQ(mecabRefusal([&] {
                  Dictionary(FileBytes::copy(lexicon), FileBytes::copy(lexicon), FileBytes::copy(chars),
                             FileBytes::copy(mecabMatrixFile(1316, 1317)));
              }),
              "MeCab dictionary contexts 1316\u00D71316 do not match matrix.bin 1316\u00D71317");
    // The unknown-word lexicon is compared too, after the system one.
    const std::string narrow =
        mecabDicFile(mecabDarts(1, {}), mecabToken(0, 0, 0, 0), "x", MecabDicHeader{102, 1, 1316, 1315});
    // The system lexicon now agrees with the matrix, which leaves the unknown-word one as the only
    // possible cause.
    EXPECT_EQ(mecabRefusal([&] {
                  Dictionary(FileBytes::copy(lexicon), FileBytes::copy(narrow), FileBytes::copy(chars),
                             FileBytes::copy(mecabMatrixFile(1316, 1316)));
              }),
              "MeCab dictionary contexts 1316\u00D71315 do not match matrix.bin 1316\u00D71316");
}

// Files are added one at a time and the constructor is called again after each change, so each
// failure shows how far loading got. A missing file surfaces as the system's ENOENT, a malformed
// one as a KokoroAneError.
TEST(MecabDictionaryValidation, FilesAreCheckedInOrderAndMissingFilesFailWithTheSystemError) {
    testsupport::TempDir folder;
    const std::string lexicon = mecabDicFile(mecabDarts(1, {}), mecabToken(0, 0, 0, 0), "x");
    testsupport::writeFile(folder.path() / "sys.dic", lexicon);
    EXPECT_EQ(thrownBy<std::system_error>([&] { Dictionary{folder.path()}; }).code().value(), ENOENT);
    // unk.dic and char.bin are both bad now. The message naming unk.dic shows that it is checked
    // first, before the absent matrix.bin is noticed.
    testsupport::writeFile(folder.path() / "unk.dic", lexicon.substr(0, 71));
    testsupport::writeFile(folder.path() / "char.bin", "x");
    EXPECT_EQ(mecabRefusal([&] { Dictionary{folder.path()}; }), "MeCab dictionary unk.dic is truncated");
    testsupport::writeFile(folder.path() / "unk.dic", lexicon);
    EXPECT_EQ(mecabRefusal([&] { Dictionary{folder.path()}; }), "MeCab char.bin is truncated");
    testsupport::writeFile(folder.path() / "char.bin", mecabCharFile({"DEFAULT"}, {}));
    EXPECT_EQ(thrownBy<std::system_error>([&] { Dictionary{folder.path()}; }).code().value(), ENOENT);
    testsupport::writeFile(folder.path() / "matrix.bin", mecabMatrixFile(2, 3, {1, 2, 3, 4, 5, -6}));
    const Dictionary dictionary(folder.path());
    // Element 2 × 2 + 1 = 5 of the list, the only negative one, so this also proves that costs are
    // read as signed.
    EXPECT_EQ(dictionary.connectionCost(1, 2), -6);
}

TEST(MecabDictionaryValidation, CachedAssetsAreCheckedByTheirName) {
    testsupport::TempDir folder;
    const std::string lexicon = mecabDicFile(mecabDarts(1, {}), mecabToken(0, 0, 0, 0), "x");
    struct Case {
        const char* name;
        std::string bytes;
        std::string refusal;  // empty: accepted
    };
    // Passing and failing rows share names, so a check that accepted or refused everything under a
    // name would be caught.
    const Case cases[] = {
        {"sys.dic", lexicon, ""},
        {"unk.dic", lexicon.substr(0, 71), "MeCab dictionary unk.dic is truncated"},
        {"char.bin", mecabCharFile({"DEFAULT"}, {}), ""},
        {"char.bin", "abc", "MeCab char.bin is truncated"},
        {"matrix.bin", mecabMatrixFile(2, 3), ""},
        {"matrix.bin", mecabMatrixFile(2, 3) + "x", "MeCab matrix.bin is 17 bytes for 2\u00D73 contexts"},
        {"ja_words.txt", "\u732B\n", ""},
        {"ja_words.txt", "", "Japanese G2P asset ja_words.txt is empty"},
        // Only the name decides the check, never the place.
        {"other.bin", "abc", ""},
    };
    for (const Case& c : cases) {
        // Several rows have the same asset name. The byte count in the trace tells them apart when
        // one fails.
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.bytes.size()) + " bytes");
        const std::filesystem::path file = folder.path() / "stored.bin";
        testsupport::writeFile(file, c.bytes);
        if (c.refusal.empty()) {
            EXPECT_NO_THROW(Dictionary::validateAsset(c.name, file));
        } else {
            EXPECT_EQ(mecabRefusal([&] { Dictionary::validateAsset(c.name, file); }), c.refusal);
        }
    }
    // An absent file must not be mistaken for an empty one, so ja_words.txt is used, the name
    // whose empty content has a refusal of its own.
    EXPECT_EQ(thrownBy<std::system_error>([&] { Dictionary::validateAsset("ja_words.txt", folder.path() / "absent"); })
                  .code()
                  .value(),
              ENOENT);
    // A directory in the file's place is reported as EISDIR, again not as an empty asset.
    EXPECT_EQ(thrownBy<std::system_error>([&] { Dictionary::validateAsset("ja_words.txt", folder.path()); })
                  .code()
                  .value(),
              EISDIR);
}

// MARK: - Lookups

class MecabSyntheticDictionary : public ::testing::Test {
protected:
    // "a" → tokens 0 and 1; "ab" → tokens 1..3 of which only 1 exists past the count check.
    static Dictionary make(std::uint32_t va, std::uint32_t vab, const std::string& features) {
        // A match value packs the first token index above the low 8 bits and the token count in
        // them. With these two records, 0 << 8 | 2 covers both, while 1 << 8 | 3 = 259 asks for
        // tokens 1, 2 and 3.
        const std::string tokens = mecabToken(1, 2, -300, 0) + mecabToken(0, 1, 50, 7);
        const std::string sys = mecabDicFile(mecabTwoWordDarts(va, vab), tokens, features);
        // The same bytes serve as system and unknown-word lexicon. Each character word holds an
        // 18-bit mask, the default type from bit 18, a four-bit number from bit 26 and flags in
        // bits 30 and 31. Code points 0 and 0xFFFE are the first and last entries of the map.
        return Dictionary(FileBytes::copy(sys), FileBytes::copy(sys),
                          FileBytes::copy(mecabCharFile({"DEFAULT", "ALPHA", "KANJI"},
                                                        {{0, 0x1u | (1u << 18)},
                                                         {U'a', 0x2u | (1u << 18) | (3u << 26) | (1u << 30)},
                                                         {0xFFFE, 0x3FFFFu | (2u << 18) | (15u << 26) | (1u << 31)}})),
                          FileBytes::copy(mecabMatrixFile(2, 3, {10, 11, 12, 13, 14, 15})));
    }
};

TEST_F(MecabSyntheticDictionary, PrefixSearchAndLookupFollowTheTokenRanges) {
    // The explicit length 2 keeps the NUL in the feature string; a plain literal conversion would
    // stop before it.
    const Dictionary dictionary = make(0 << 8 | 2, 1 << 8 | 3, std::string("x\0", 2));
    const Lexicon& lexicon = dictionary.system();
    EXPECT_EQ(lexicon.dartsUnits(), 401u);
    EXPECT_EQ(lexicon.tokenCount(), 2u);
    // 72 + 3208 = 3280, with the features 32 bytes later at 3312, after two 16-byte tokens.
    EXPECT_EQ(lexicon.tokensOffset(), 72u + 8 * 401);
    EXPECT_EQ(lexicon.featuresOffset(), 72u + 8 * 401 + 32);
    EXPECT_EQ(lexicon.featuresLength(), 2u);

    using Match = Dictionary::PrefixMatch;
    EXPECT_EQ(lexicon.commonPrefixSearch("abc", 0, 3), (std::vector<Match>{{0 << 8 | 2, 1}, {1 << 8 | 3, 2}}));
    // The search starts at byte 1, and the match lengths are counted from there, not from the
    // start of the text.
    EXPECT_EQ(lexicon.commonPrefixSearch("xab", 1, 3), (std::vector<Match>{{2, 1}, {1 << 8 | 3, 2}}));
    // The end bound hides the "b", so "ab" must not match although the string contains it.
    EXPECT_EQ(lexicon.commonPrefixSearch("ab", 0, 1), (std::vector<Match>{{2, 1}}));
    EXPECT_TRUE(lexicon.commonPrefixSearch("ba", 0, 2).empty());
    // A start beyond the end gives no matches, and an end of 99 in the next check is limited to
    // the text's own length.
    EXPECT_TRUE(lexicon.commonPrefixSearch("ab", 2, 1).empty());
    EXPECT_EQ(lexicon.commonPrefixSearch("ab", 0, 99).size(), 2u);

    // Token 2 and 3 of "ab"'s range lie past the records and are skipped.
    EXPECT_EQ(lexicon.lookup("abc", 0, 3), (std::vector<Entry>{{1, 1, 2, -300, 0}, {1, 0, 1, 50, 7}, {2, 0, 1, 50, 7}}));
    // Only matches that span the whole key count, so the shorter "a" is dropped. "b" occurs inside
    // a word but not from the root, so it finds nothing.
    EXPECT_EQ(lexicon.exactEntries("ab"), (std::vector<Entry>{{2, 0, 1, 50, 7}}));
    EXPECT_TRUE(lexicon.exactEntries("b").empty());
}

TEST_F(MecabSyntheticDictionary, ACountOfZeroYieldsNoEntries) {
    // Index 5 lies past the two records, but a count of 0 means it is not used. The prefix search
    // still reports the match; only the lookup, which expands matches into tokens, leaves it out.
    const Dictionary dictionary = make(5 << 8 | 0, 1 << 8 | 1, "x");
    EXPECT_EQ(dictionary.system().commonPrefixSearch("ab", 0, 2).size(), 2u);
    EXPECT_EQ(dictionary.system().lookup("ab", 0, 2), (std::vector<Entry>{{2, 0, 1, 50, 7}}));
}

TEST_F(MecabSyntheticDictionary, FeaturesReadTheFirstThreeFields) {
    // Three NUL-separated strings start at bytes 0, 18 and 22. The length 26 must be given because
    // of the embedded NULs.
    const std::string area = std::string("名詞,*,ねこ,x\0one\0a,b\xFF", 26);
    const Dictionary dictionary = make(2, 3, area);
    const Lexicon& lexicon = dictionary.system();
    using Fields = std::array<std::string, 3>;
    // Offsets may point anywhere. Byte 7 is the "*" inside the first string, and a field of "*"
    // reads as empty. Byte 25 is the lone 0xFF, replaced by U+FFFD. Offset 26 equals the area's
    // length, and like the larger and negative ones it gives three empty fields.
    const struct {
        std::int64_t offset;
        Fields fields;
    } cases[] = {
        {0, {"名詞", "", "ねこ"}},
        {18, {"one", "", ""}},
        {22, {"a", "b\uFFFD", ""}},  // no terminating NUL: runs to the end of the area
        {7, {"", "ねこ", "x"}},
        {25, {"\uFFFD", "", ""}},
        {26, {"", "", ""}},
        {1 << 30, {"", "", ""}},
        {-1, {"", "", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(lexicon.features(c.offset), c.fields) << c.offset;
}

TEST_F(MecabSyntheticDictionary, CharactersCategoriesAndCosts) {
    const Dictionary dictionary = make(2, 3, "x");
    EXPECT_EQ(dictionary.categoryNames(), (std::vector<std::string>{"DEFAULT", "ALPHA", "KANJI"}));
    EXPECT_EQ(dictionary.charMapOffset(), 4u + 32 * 3);
    EXPECT_EQ(dictionary.categoryName(2), "KANJI");
    // Indexes outside the three names, above or below, give DEFAULT, so a damaged type number
    // still yields a usable category.
    EXPECT_EQ(dictionary.categoryName(3), "DEFAULT");
    EXPECT_EQ(dictionary.categoryName(-1), "DEFAULT");

    const CharInfo zero{0x1, 1, 0, false, false};
    EXPECT_EQ(dictionary.charInfo(0), zero);
    EXPECT_EQ(dictionary.charInfo(U'a'), (CharInfo{0x2, 1, 3, true, false}));
    EXPECT_EQ(dictionary.charInfo(0xFFFE), (CharInfo{0x3FFFF, 2, 15, false, true}));
    // A map word of zero decodes to the default CharInfo, which differs from the entry of code
    // point 0 used just below.
    EXPECT_EQ(dictionary.charInfo(U'b'), CharInfo{});
    // 0xFFFF is the first code point without a map entry. It and everything tested above it take
    // the info of code point 0.
    for (char32_t beyond : {char32_t(0xFFFF), char32_t(0x1F600), char32_t(0x10FFFF), char32_t(0xFFFFFFFF)}) {
        EXPECT_EQ(dictionary.charInfo(beyond), zero);
    }

    // 2 left × 3 right contexts; (left l, right r) at element r × 2 + l.
    EXPECT_EQ(dictionary.leftSize(), 2u);
    EXPECT_EQ(dictionary.rightSize(), 3u);
    EXPECT_EQ(dictionary.connectionCost(0, 0), 10);
    EXPECT_EQ(dictionary.connectionCost(1, 0), 11);
    EXPECT_EQ(dictionary.connectionCost(0, 2), 14);
    EXPECT_EQ(dictionary.connectionCost(1, 2), 15);
    // No cost in this matrix is 0, so 0 can only be the out-of-range answer. Without a bounds
    // check on the left ID, (2, 0) would land on element 2 and return 12.
    for (auto [l, r] : {std::pair{2, 0}, std::pair{0, 3}, std::pair{-1, 0}, std::pair{0, -1}, std::pair{99, 99}}) {
        EXPECT_EQ(dictionary.connectionCost(l, r), 0) << l << "," << r;
    }
}

// MARK: - Real dictionaries

TEST(MecabDictionaryIpadic, TheInstalledDictionaryLoadsAndSearches) {
    const Dictionary dictionary(mecabtest::ipadicDictionaryFolder);
    const Lexicon& system = dictionary.system();
    const auto sysSize = std::filesystem::file_size(mecabtest::ipadicDictionaryFolder / "sys.dic");
    // The feature area has to end exactly at the end of the file, which ties the computed offsets
    // to the real size.
    EXPECT_EQ(system.featuresOffset() + system.featuresLength(), sysSize);
    // Eleven 32-byte names, plus the 4-byte count and the 4 × 65535 map bytes that together make
    // 262144.
    EXPECT_EQ(dictionary.charData().size(), 32u * 11 + 262144);
    EXPECT_EQ(dictionary.categoryNames().size(), 11u);
    EXPECT_EQ(dictionary.categoryNames().front(), "DEFAULT");
    EXPECT_EQ(dictionary.leftSize(), 1316u);
    EXPECT_EQ(dictionary.rightSize(), 1316u);
    EXPECT_EQ(system.leftSize(), 1316u);

    const std::string text = "東京都";
    const auto entries = system.lookup(text, 0, text.size());
    // One surface can have several entries, so the wanted one is found by length, left ID and
    // cost. Six bytes are the two three-byte characters of 東京.
    const auto tokyo = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
        return e.byteLength == 6 && e.leftID == 1293 && e.cost == 3003;
    });
    // Must be an ASSERT, since the next check dereferences the iterator.
    ASSERT_NE(tokyo, entries.end());
    EXPECT_EQ(system.features(tokyo->featureOffset), (std::array<std::string, 3>{"名詞", "固有名詞", "地域"}));
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                               [](const Entry& a, const Entry& b) { return a.byteLength < b.byteLength; }));

    EXPECT_EQ(dictionary.categoryName(dictionary.charInfo(U'東').defaultType), "KANJI");
    EXPECT_EQ(dictionary.categoryName(dictionary.charInfo(U'カ').defaultType), "KATAKANA");
    EXPECT_EQ(dictionary.charInfo(0x1F600), dictionary.charInfo(0));
    // The unknown-word lexicon is keyed by category name rather than by text.
    EXPECT_FALSE(dictionary.unknown().exactEntries("KANJI").empty());
    // The analyser on the same dictionary, the segmentation reference of the tokenizer's tests.
    EXPECT_EQ(mecabtest::mecabSurfaces("猫が好きです"), (std::vector<std::string>{"猫", "が", "好き", "です"}));
}

// The dictionary is compiled once and shared by the suite. Tests must only read the folder; those
// that need damaged files change copies in memory.
class MecabKokoroDictionary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testsupport::TempDir();
        mecabtest::compileKokoroDictionary(mecabtest::sampleKokoroEntries(), folder_->path());
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    // Relies on the suite set-up having compiled the folder, since the optional result is
    // dereferenced directly.
    static std::string fileBytes(const char* name) { return *testsupport::readFile(folder_->path() / name); }
    static testsupport::TempDir* folder_;
};
testsupport::TempDir* MecabKokoroDictionary::folder_ = nullptr;

TEST_F(MecabKokoroDictionary, CompiledWordsCarryPronunciationAndKana) {
    const Dictionary dictionary(folder_->path());
    const std::string text = "東京の猫";
    const auto tokyo = dictionary.system().lookup(text, 0, text.size());
    ASSERT_EQ(tokyo.size(), 1u);
    // The feature offset depends on how the compiler laid out the file, so it is copied from the
    // result and only the other fields are really compared. The next check follows that offset to
    // the text.
    EXPECT_EQ(tokyo[0], (Entry{6, 1293, 1293, 3003, tokyo[0].featureOffset}));
    EXPECT_EQ(dictionary.system().features(tokyo[0].featureOffset),
              (std::array<std::string, 3>{"名詞", "トーキョー", "トウキョウ"}));
    const auto cat = dictionary.system().exactEntries("猫");
    ASSERT_EQ(cat.size(), 1u);
    EXPECT_EQ(dictionary.system().features(cat[0].featureOffset)[1], "ネコ");
    EXPECT_TRUE(dictionary.system().lookup(text, 6, text.size()).empty());  // の is not in the list
    // Every category needs at least one unknown-word entry, or text of that category would have
    // nothing to fall back on.
    for (const auto& name : dictionary.categoryNames()) {
        EXPECT_FALSE(dictionary.unknown().exactEntries(name).empty()) << name;
    }
}

// Every entry a lookup gives stays inside the text and its lexicon.
void mecabExpectLookupsInRange(const Dictionary& dictionary, const std::vector<std::string>& texts) {
    // Starting positions include the middle of multi-byte characters and the very end, where the
    // range is empty. The entry's IDs also go to connectionCost, which must cope with values
    // outside the matrix when the lexicon bytes are damaged.
    for (const Lexicon* lexicon : {&dictionary.system(), &dictionary.unknown()}) {
        for (const std::string& text : texts) {
            for (std::size_t begin = 0; begin <= text.size(); ++begin) {
                for (const Entry& entry : lexicon->lookup(text, begin, text.size())) {
                    ASSERT_LE(entry.byteLength, text.size() - begin);
                    const auto fields = lexicon->features(entry.featureOffset);
                    // Each invalid byte can turn into U+FFFD, which takes three bytes in UTF-8, so
                    // a field may grow to three times the area it was read from.
                    for (const auto& field : fields) ASSERT_LE(field.size(), 3 * lexicon->featuresLength());
                    (void)dictionary.connectionCost(entry.rightID, entry.leftID);
                }
            }
        }
    }
}

TEST_F(MecabKokoroDictionary, EveryCutOfEachFileIsRefusedOrReadInRange) {
    const std::string sys = fileBytes("sys.dic");
    const std::string unk = fileBytes("unk.dic");
    const std::string chars = fileBytes("char.bin");
    const std::string matrix = fileBytes("matrix.bin");
    // Only one file is damaged per attempt. The valid ones are prepared once and reused across all
    // constructions.
    const FileBytes validUnk = FileBytes::copy(unk), validSys = FileBytes::copy(sys);
    const FileBytes validChars = FileBytes::copy(chars), validMatrix = FileBytes::copy(matrix);
    const std::vector<std::string> texts{"東京の猫です", "私は日本を食べる", "KANJI", "ab"};
    // Every shorter length disagrees with the total the header implies, or cuts the header itself,
    // so no cut may load.
    for (std::size_t cut = 0; cut < sys.size(); ++cut) {
        EXPECT_ANY_THROW(Dictionary(FileBytes::copy(sys.substr(0, cut)), validUnk, validChars, validMatrix)) << cut;
    }
    for (std::size_t cut = 0; cut < unk.size(); ++cut) {
        EXPECT_ANY_THROW(Dictionary(validSys, FileBytes::copy(unk.substr(0, cut)), validChars, validMatrix)) << cut;
    }
    // Their checks look at sizes only: every cut near the ends, a stride through the middle.
    const auto cuts = [](std::size_t size) {
        std::vector<std::size_t> out;
        // A file of up to 8192 bytes is cut at every length. In a larger one the step becomes 509
        // from byte 4096 until fewer than 4096 bytes or so remain, which keeps the run short.
        for (std::size_t cut = 0; cut < size; cut += (cut < 4096 || cut + 4096 >= size) ? 1 : 509) out.push_back(cut);
        return out;
    };
    for (std::size_t cut : cuts(chars.size())) {
        EXPECT_ANY_THROW(Dictionary::validateCharFile(std::string_view(chars).substr(0, cut))) << cut;
    }
    for (std::size_t cut : cuts(matrix.size())) {
        EXPECT_ANY_THROW(Dictionary::validateMatrixFile(std::string_view(matrix).substr(0, cut))) << cut;
    }
    // The uncut files must still load and pass the range checks, which shows that the refusals
    // above were due to the cuts.
    mecabExpectLookupsInRange(Dictionary(validSys, validUnk, validChars, validMatrix), texts);
}

TEST_F(MecabKokoroDictionary, RandomByteFlipsAreRefusedOrReadInRange) {
    const std::string sys = fileBytes("sys.dic");
    const std::string unk = fileBytes("unk.dic");
    const FileBytes validUnk = FileBytes::copy(unk), validSys = FileBytes::copy(sys);
    const FileBytes chars = FileBytes::copy(fileBytes("char.bin"));
    const FileBytes matrix = FileBytes::copy(fileBytes("matrix.bin"));
    const std::vector<std::string> texts{"東京の猫です", "私は日本を食べる", "が", "\xFF\xFE\x80"};
    // A fixed seed makes a failing round repeatable. Taking remainders instead of using a standard
    // distribution keeps the values the same across library implementations.
    std::mt19937 random(86);
    int loaded = 0;
    for (int round = 0; round < 600; ++round) {
        const bool system = round % 2 == 0;
        std::string bytes = system ? sys : unk;
        const int flips = 1 + static_cast<int>(random() % 8);
        // The mask is between 1 and 255, never 0, so each flip really changes its byte, although
        // two flips on the same byte may cancel out.
        for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] ^= static_cast<char>(1 + random() % 255);
        // Only KokoroAneError counts as a proper refusal. Any other exception leaves the loop and
        // fails the test.
        try {
            const Dictionary dictionary = system ? Dictionary(FileBytes::copy(bytes), validUnk, chars, matrix)
                                                 : Dictionary(validSys, FileBytes::copy(bytes), chars, matrix);
            ++loaded;
            mecabExpectLookupsInRange(dictionary, texts);
        } catch (const KokoroAneError& error) {
            EXPECT_EQ(error.kind(), KokoroAneError::Kind::modelNotLoaded);
        }
    }
    // Guards against a run in which nearly all files are refused and the range checks hardly
    // execute.
    EXPECT_GT(loaded, 300);  // most flips land in the sections, which only lookups can notice
}

}  // namespace
}  // namespace coravox
