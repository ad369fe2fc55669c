/*
 * Pins down the variant mappings, the voice lists, the constants and the exact error texts. Two
 * tables drive the broad checks: one row per variant, matched by position with the enum's cases,
 * and one row per error built through its factory. The remaining tests cover what a table can't
 * show well, such as list identity, the split of the numbered Mandarin voices, and payloads read
 * back through accessors that share a field. The expected values are written out as literals, so a
 * deliberate change to a list, constant or message has to be made here as well.
 */
#include "engine/tts-frontend/kokoro_ane_types.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include <gtest/gtest.h>

namespace coravox {
namespace {

// What one variant must map to. The string_view members point at literals, so the rows can live at
// namespace scope without owning any text.
struct VariantRow {
    KokoroAneVariant variant;
    std::string_view raw;
    Repo repo;
    std::string_view folder;
    bool voicesSubdir;
    std::string_view defaultVoice;
    std::size_t voiceCount;
};

// Row order must equal the order that allCases() returns, since the test pairs the two by index.
// The last column is the full size of the voice list, so adding a voice means raising it.
const VariantRow kVariantRows[] = {
    {KokoroAneVariant::english, "english", Repo::kokoroAne, "kokoro-82m-coreml/ANE", false, "af_heart", 54},
    {KokoroAneVariant::mandarin, "mandarin", Repo::kokoroAneZh, "kokoro-82m-coreml/ANE-zh", true, "zf_001", 103},
    {KokoroAneVariant::japanese, "japanese", Repo::kokoroAneJa, "kokoro-82m-coreml/ANE-ja", true, "jf_alpha", 5},
    {KokoroAneVariant::spanish, "spanish", Repo::kokoroAne, "kokoro-82m-coreml/ANE", false, "ef_dora", 3},
    {KokoroAneVariant::french, "french", Repo::kokoroAne, "kokoro-82m-coreml/ANE", false, "ff_siwis", 1},
};

TEST(KokoroAneVariantTest, EachCaseHasItsTableRow) {
    const auto cases = allCases<KokoroAneVariant>();
    // Has to be an ASSERT: with more cases than rows, the loop would read past the end of the
    // table.
    ASSERT_EQ(cases.size(), std::size(kVariantRows));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const VariantRow& row = kVariantRows[i];
        // Adds the variant's name to each failure below, which would otherwise look alike in every
        // pass of the loop.
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(cases[i], row.variant);
        EXPECT_EQ(rawValue(row.variant), row.raw);
        EXPECT_EQ(fromRaw<KokoroAneVariant>(row.raw), row.variant);
        EXPECT_EQ(repo(row.variant), row.repo);
        EXPECT_EQ(folderName(repo(row.variant)), row.folder);
        // The remote repo is the same for every variant; what tells Mandarin and Japanese apart is
        // the folder checked just above.
        EXPECT_EQ(remotePath(repo(row.variant)), KokoroAneConstants::g2pRemoteRepo);
        EXPECT_EQ(useVoicesSubdir(row.variant), row.voicesSubdir);
        EXPECT_EQ(defaultVoice(row.variant), row.defaultVoice);
        EXPECT_EQ(knownVoices(row.variant).size(), row.voiceCount);
        const auto& voices = knownVoices(row.variant);
        // A default voice absent from its own list would be one that the variant doesn't know.
        EXPECT_NE(std::find(voices.begin(), voices.end(), row.defaultVoice), voices.end());
        EXPECT_TRUE(std::is_sorted(voices.begin(), voices.end()));
        // The sorted check alone accepts equal neighbours, so a name entered twice would pass it.
        // The set drops duplicates and makes the sizes differ.
        EXPECT_EQ(std::set<std::string>(voices.begin(), voices.end()).size(), voices.size());
    }
}

// Lookup by raw value neither folds case nor trims: "English" and "english " find nothing although
// "english" is a valid value, and "V3" fails where "v3" succeeds.
TEST(KokoroAneVariantTest, RawValuesMatchExactly) {
    EXPECT_EQ(fromRaw<KokoroAneVariant>("English"), std::nullopt);
    EXPECT_EQ(fromRaw<KokoroAneVariant>("english "), std::nullopt);
    EXPECT_EQ(fromRaw<KokoroAneVariant>(""), std::nullopt);
    EXPECT_EQ(fromRaw<KokoroAneVersion>("V3"), std::nullopt);
    EXPECT_EQ(fromRaw<KokoroAneVersion>("v3"), KokoroAneVersion::v3);
    EXPECT_EQ(fromRaw<KokoroAneVersion>("legacy"), KokoroAneVersion::legacy);
    const auto versions = allCases<KokoroAneVersion>();
    // Stops the test here on a wrong size, because the next lines index both elements.
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0], KokoroAneVersion::legacy);
    EXPECT_EQ(versions[1], KokoroAneVersion::v3);
}

// Compares addresses, not contents, so returning an equal copy of a list would fail. The last
// check looks at the contents of the one-name French list.
TEST(KokoroAneVariantTest, KnownVoicesAreTheSharedConstantLists) {
    EXPECT_EQ(&knownVoices(KokoroAneVariant::english), &KokoroAneConstants::englishVoices());
    EXPECT_EQ(&knownVoices(KokoroAneVariant::mandarin), &KokoroAneConstants::mandarinVoices());
    EXPECT_EQ(&knownVoices(KokoroAneVariant::japanese), &KokoroAneConstants::japaneseVoices());
    EXPECT_EQ(&knownVoices(KokoroAneVariant::spanish), &KokoroAneConstants::spanishVoices());
    EXPECT_EQ(&knownVoices(KokoroAneVariant::french), &KokoroAneConstants::frenchVoices());
    EXPECT_EQ(knownVoices(KokoroAneVariant::french), std::vector<std::string>{"ff_siwis"});
}

// The Mandarin list is left out of the first loop because its names, such as zf_001, aren't in the
// English list, which has named zf_ and zm_ voices instead.
TEST(KokoroAneVariantTest, EnglishListHoldsTheOtherLanguagesButNotTheReverse) {
    const auto& english = KokoroAneConstants::englishVoices();
    // A set gives a direct lookup for each name tried below.
    const std::set<std::string> englishSet(english.begin(), english.end());
    for (const auto* list : {&KokoroAneConstants::spanishVoices(), &KokoroAneConstants::frenchVoices(),
                             &KokoroAneConstants::japaneseVoices()}) {
        for (const std::string& voice : *list) {
            EXPECT_TRUE(englishSet.count(voice)) << voice;
        }
    }
    // The reverse direction is tested by prefix: no Spanish or French entry may start with one of
    // the four prefixes af_, am_, bf_ and bm_.
    for (const auto* list : {&KokoroAneConstants::spanishVoices(), &KokoroAneConstants::frenchVoices()}) {
        for (const std::string& voice : *list) {
            EXPECT_FALSE(voice.starts_with("af_") || voice.starts_with("am_") || voice.starts_with("bf_") ||
                         voice.starts_with("bm_"))
                << voice;
        }
    }
}

// Shows in steps that the hand-written ranges form an exact split: total size, the three fixed
// names, the count per prefix, then the numbers themselves.
TEST(KokoroAneConstantsTest, MandarinNumberedVoicesCoverOneToHundredOnce) {
    const auto& voices = KokoroAneConstants::mandarinVoices();
    // An ASSERT because the fixed positions read next need at least three entries.
    ASSERT_EQ(voices.size(), 103u);
    EXPECT_EQ(voices[0], "af_maple");
    EXPECT_EQ(voices[1], "af_sol");
    EXPECT_EQ(voices[2], "bf_vale");
    const auto zf = std::count_if(voices.begin(), voices.end(), [](const std::string& v) { return v.starts_with("zf_"); });
    const auto zm = std::count_if(voices.begin(), voices.end(), [](const std::string& v) { return v.starts_with("zm_"); });
    EXPECT_EQ(zf, 55);
    EXPECT_EQ(zm, 45);
    std::set<int> numbers;
    // Starts after the three names that carry no number.
    for (std::size_t i = 3; i < voices.size(); ++i) {
        // Two letters, an underscore and three digits make six characters. Stopping on any other
        // length keeps a malformed name away from substr and stoi, which throw on input they can't
        // use.
        ASSERT_EQ(voices[i].size(), 6u) << voices[i];
        // stoi reads base 10 by default, so the leading zeros do no harm: "zf_032" gives "032" and
        // then 32.
        numbers.insert(std::stoi(voices[i].substr(3)));
    }
    // The loop visits 103 - 3 = 100 names. If they give 100 distinct numbers with lowest 1 and
    // highest 100, each number occurs exactly once across both prefixes.
    EXPECT_EQ(numbers.size(), 100u);
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), 100);
    // The set above ignores the prefix, so two numbers swapped between zf_ and zm_ would go
    // unnoticed. These names sit at range edges: 32 and 99 are ranges of one number, 9 and 68 open
    // a range, and 60 closes one.
    for (std::string_view spot : {"zf_032", "zf_099", "zm_009", "zm_100", "zm_068", "zf_060"}) {
        EXPECT_NE(std::find(voices.begin(), voices.end(), spot), voices.end()) << spot;
    }
}

TEST(KokoroAneConstantsTest, NumbersAndFiles) {
    EXPECT_EQ(KokoroAneConstants::sampleRate, 24000);
    EXPECT_EQ(KokoroAneConstants::maxInputTokens, 512);
    EXPECT_EQ(KokoroAneConstants::maxPhonemeLength, 510);
    EXPECT_EQ(KokoroAneConstants::voicePackRows, 510);
    EXPECT_EQ(KokoroAneConstants::voicePackCols, 256);
    EXPECT_EQ(KokoroAneConstants::bosTokenId, 0);
    EXPECT_EQ(KokoroAneConstants::eosTokenId, 0);
    EXPECT_EQ(KokoroAneConstants::maxAcousticFrames, 2000);
    // Exact comparison of floats is fine here, as 1.0 is represented exactly and nothing is
    // computed.
    EXPECT_EQ(KokoroAneConstants::defaultSpeed, 1.0f);
    EXPECT_EQ(KokoroAneConstants::japaneseG2PFiles(),
              (std::vector<std::string>{"sys.dic", "unk.dic", "char.bin", "matrix.bin", "ja_words.txt"}));
    // Equal addresses from two calls show that the list isn't rebuilt each time.
    EXPECT_EQ(&KokoroAneConstants::japaneseG2PFiles(), &KokoroAneConstants::japaneseG2PFiles());
    EXPECT_EQ(KokoroAneConstants::frenchLexiconCacheFile, "fr_lexicon_cache.json");
    EXPECT_EQ(KokoroAneConstants::spanishLexiconCacheFile, "es_lexicon_cache.json");
}

// One error with its expected kind and full text; the name serves only to label failures.
struct DescriptionRow {
    std::string_view name;
    KokoroAneError error;
    KokoroAneError::Kind kind;
    std::string_view text;
};

// Sample payloads differ from the fixed wording, so a field left out of the text or put in the
// wrong place breaks the comparison.
TEST(KokoroAneErrorTest, DescriptionsFollowTheTable) {
    const DescriptionRow rows[] = {
        {"modelNotLoaded", KokoroAneError::modelNotLoaded("G2PEncoder"), KokoroAneError::Kind::modelNotLoaded,
         "KokoroAne model 'G2PEncoder' not loaded. Call initialize() first."},
        {"downloadFailed", KokoroAneError::downloadFailed("timed out"), KokoroAneError::Kind::downloadFailed,
         "KokoroAne download failed: timed out"},
        {"vocabMissing", KokoroAneError::vocabMissing("/m/vocab.json"), KokoroAneError::Kind::vocabMissing,
         "KokoroAne vocab.json not found at /m/vocab.json."},
        {"vocabParseFailed", KokoroAneError::vocabParseFailed("/m/vocab.json", "bad token"),
         KokoroAneError::Kind::vocabParseFailed, "KokoroAne vocab.json at /m/vocab.json is malformed: bad token"},
        {"voicePackMissing", KokoroAneError::voicePackMissing("/m/voices/zf_001.bin"),
         KokoroAneError::Kind::voicePackMissing, "KokoroAne voice pack not found at /m/voices/zf_001.bin."},
        {"voiceNotFound",
         KokoroAneError::voiceNotFound("af_heart", KokoroAneVariant::spanish, KokoroAneConstants::spanishVoices()),
         KokoroAneError::Kind::voiceNotFound,
         "KokoroAne voice 'af_heart' is not available for the spanish variant. Available: ef_dora, em_alex, em_santa"},
        {"invalidVoicePack", KokoroAneError::invalidVoicePack("short file"), KokoroAneError::Kind::invalidVoicePack,
         "KokoroAne voice pack is invalid: short file"},
        {"phonemeSequenceTooLong", KokoroAneError::phonemeSequenceTooLong(600),
         KokoroAneError::Kind::phonemeSequenceTooLong, "KokoroAne phoneme sequence has 600 characters (max 510)."},
        {"inputProcessingFailed", KokoroAneError::inputProcessingFailed("no text"),
         KokoroAneError::Kind::inputProcessingFailed, "KokoroAne input processing failed: no text"},
        {"acousticFramesExceedCap", KokoroAneError::acousticFramesExceedCap(2007, 2000),
         KokoroAneError::Kind::acousticFramesExceedCap,
         "KokoroAne PostAlbert produced T_a=2007 frames > MAX_FRAMES=2000. Chunk the input."},
        {"predictionFailed",
         KokoroAneError::predictionFailed("Decoder", std::make_exception_ptr(std::runtime_error("buffer too small"))),
         KokoroAneError::Kind::predictionFailed, "KokoroAne stage 'Decoder' failed: buffer too small"},
        {"unexpectedOutputShape", KokoroAneError::unexpectedOutputShape("Albert", "[1, 512, 768]", "[1, 510]"),
         KokoroAneError::Kind::unexpectedOutputShape,
         "KokoroAne stage 'Albert' returned unexpected shape (expected [1, 512, 768], got [1, 510])."},
        {"nonFiniteModelOutput", KokoroAneError::nonFiniteModelOutput("Generator", "audio"),
         KokoroAneError::Kind::nonFiniteModelOutput,
         "KokoroAne stage 'Generator' returned non-finite values in 'audio'. The model runtime mis-executed the "
         "model on this system (seen on pre-release system builds, see Coravox issue #738)."},
        {"audioConversionFailed", KokoroAneError::audioConversionFailed("no samples"),
         KokoroAneError::Kind::audioConversionFailed, "KokoroAne audio conversion failed: no samples"},
    };
    for (const DescriptionRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.error.kind(), row.kind);
        EXPECT_EQ(row.error.errorDescription(), row.text);
        // A string_view needn't be null-terminated, so the text is copied into a std::string for
        // the C-string comparison. That temporary lives until the end of the statement.
        EXPECT_STREQ(row.error.what(), std::string(row.text).c_str());
    }
}

// Reads payloads back through the accessors, several of which are names for one field: voice() and
// stage() both return message_, while have() and count() both return have_.
TEST(KokoroAneErrorTest, PayloadsStayReadable) {
    const auto notFound =
        KokoroAneError::voiceNotFound("xx", KokoroAneVariant::french, KokoroAneConstants::frenchVoices());
    EXPECT_EQ(notFound.voice(), "xx");
    EXPECT_EQ(notFound.variant(), KokoroAneVariant::french);
    EXPECT_EQ(notFound.available(), std::vector<std::string>{"ff_siwis"});
    EXPECT_EQ(notFound.errorDescription(),
              "KokoroAne voice 'xx' is not available for the french variant. Available: ff_siwis");

    const auto frames = KokoroAneError::acousticFramesExceedCap(2007, 2000);
    EXPECT_EQ(frames.have(), 2007);
    EXPECT_EQ(frames.cap(), 2000);

    // The maximum in the text is fixed, whatever the count.
    const auto longer = KokoroAneError::phonemeSequenceTooLong(1234567);
    EXPECT_EQ(longer.count(), 1234567);
    EXPECT_EQ(longer.errorDescription(), "KokoroAne phoneme sequence has 1234567 characters (max 510).");

    // Three different letters, so that two swapped fields can't pass.
    const auto shape = KokoroAneError::unexpectedOutputShape("s", "e", "g");
    EXPECT_EQ(shape.stage(), "s");
    EXPECT_EQ(shape.expected(), "e");
    EXPECT_EQ(shape.got(), "g");
    EXPECT_EQ(KokoroAneError::vocabMissing("/a/b").path(), std::filesystem::path("/a/b"));
}

// Wraps one error of this family in another. The inner text must follow the stage name unchanged,
// with no type name added.
TEST(KokoroAneErrorTest, PredictionFailedShowsTheWrappedDescriptionNotItsType) {
    const auto inner = KokoroAneError::inputProcessingFailed("bad ids");
    const auto outer = KokoroAneError::predictionFailed("Albert", std::make_exception_ptr(inner));
    EXPECT_EQ(outer.errorDescription(),
              "KokoroAne stage 'Albert' failed: KokoroAne input processing failed: bad ids");
    // Rethrowing a null exception_ptr is undefined behaviour, so the test must stop here if
    // nothing was kept.
    ASSERT_TRUE(outer.underlying());
    // Catching the concrete type shows that the original exception survives in the outer error,
    // not just its text.
    EXPECT_THROW(std::rethrow_exception(outer.underlying()), KokoroAneError);
}

}  // namespace
}  // namespace coravox
