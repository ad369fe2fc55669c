/*
 * Runs the constants loader against real files in temporary folders. Constants packs are written
 * by the helpers here, with single files left out, cut or resized, while voice files come from a
 * Python script that is run once for the whole suite. The tests compare decoded numbers, exact log
 * lines and the kind, text and numbers of each error, so they also fix the order in which the
 * loader checks things. The voice tests share one folder, so a file that one of them adds is there
 * for those that run later.
 */
#include "engine/tts-pocket/pocket_tts_constants_bundle.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-frontend/testing/sentencepiece_model_writer.h"
#include "engine/tts-pocket/testing/pocket_tts_tiny_constants.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using LoadError = PocketTtsConstantsLoader::LoadError;
using Kind = LoadError::Kind;
namespace fs = std::filesystem;

// n little-endian floats 0.5, 1.5, 2.5, … followed by `extra` stray bytes.
std::string pocketPackedFloats(std::size_t n, std::size_t extra = 0) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) {
        // Halves are exact in a float, so tests may compare with ==. The offset also keeps the
        // values away from zero, which unfilled memory could imitate.
        const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(i) + 0.5f);
        // Lowest byte first: 0.5 is 0x3F000000 and is written as 00 00 00 3F. The shift binds
        // tighter than the mask, so each round takes one whole byte.
        for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(bits >> shift & 0xFF);
    }
    return bytes + std::string(extra, '\x7F');
}

// Copying by iterators keeps zero bytes, which a C string conversion would stop at.
std::string pocketModelText(const spmtest::ModelBytes& bytes) { return {bytes.begin(), bytes.end()}; }

// "▁two" and "▁words" are whole pieces; anything else falls to single letters.
std::string pocketTinyTokenizerModel() { return pocketModelText(pockettest::tinyTokenizerModelBytes()); }

// The defaults form a pack that loads, so a test changes only the file it is about. An absent
// optional means that no file is written; an empty string means a file of zero bytes, which the
// loader reports differently.
struct PocketPackFiles {
    std::optional<std::string> bos = pocketPackedFloats(32);
    std::optional<std::string> table = pocketPackedFloats(2 * 1024);
    std::optional<std::string> tokenizer = pocketTinyTokenizerModel();
    std::optional<std::string> bosBeforeVoice = std::nullopt;
};

// Returns the language folder, which is what load expects, not the "constants_bin" folder inside
// it.
fs::path writePocketPack(const fs::path& folder, const PocketPackFiles& files) {
    const fs::path constants = folder / "constants_bin";
    fs::create_directories(constants);
    const auto put = [&](const char* name, const std::optional<std::string>& bytes) {
        if (bytes) testsupport::writeFile(constants / name, *bytes);
    };
    put("bos_emb.bin", files.bos);
    put("text_embed_table.bin", files.table);
    put("tokenizer.model", files.tokenizer);
    put("bos_before_voice.bin", files.bosBeforeVoice);
    return folder;
}

TEST(PocketTtsConstantsLoaderTest, RefusesMissingAndMisSizedConstants) {
    struct Case {
        const char* what;
        PocketPackFiles files;
        Kind kind;
        std::string text;
        std::int64_t expected = 0;
        std::int64_t actual = 0;
    };
    PocketPackFiles shortBos;
    // 31 floats are 124 bytes, one float short.
    shortBos.bos = pocketPackedFloats(31);
    PocketPackFiles noBosNoTable;
    // With two files missing, the error must name the embedding, because it is read first.
    noBosNoTable.bos.reset();
    noBosNoTable.table.reset();
    PocketPackFiles emptyTable;
    // Zero is a multiple of 1024, so a check of the remainder alone would let this through.
    emptyTable.table = "";
    PocketPackFiles raggedTable;
    // 1536 floats are one and a half rows of 1024.
    raggedTable.table = pocketPackedFloats(1536);
    PocketPackFiles noTokenizer;
    noTokenizer.tokenizer.reset();
    PocketPackFiles brokenTokenizer;
    // Five bytes end in the middle of the model data, so the parser runs out of input and its
    // error must come back as tokenizerLoadFailed.
    brokenTokenizer.tokenizer = pocketTinyTokenizerModel().substr(0, 5);
    PocketPackFiles shortBosBeforeVoice;
    // The file is optional, but once present it must have the right length; 1000 floats are not
    // treated as if it were missing.
    shortBosBeforeVoice.bosBeforeVoice = pocketPackedFloats(1000);
    // Float files are reported under a short label such as "bos_emb", the missing tokenizer under
    // its file name. For the table, the expected number is the row width and the actual one the
    // count of all floats. Rows without numbers expect 0 and 0.
    const std::vector<Case> cases = {
        {"124-byte bos", shortBos, Kind::invalidSize, "bos_emb", 32, 31},
        {"no bos, no table", noBosNoTable, Kind::fileNotFound, "bos_emb"},
        {"empty table", emptyTable, Kind::invalidSize, "text_embed_table", 1024, 0},
        {"one and a half rows", raggedTable, Kind::invalidSize, "text_embed_table", 1024, 1536},
        {"no tokenizer", noTokenizer, Kind::fileNotFound, "tokenizer.model"},
        {"cut tokenizer", brokenTokenizer, Kind::tokenizerLoadFailed,
         SentencePieceProto::ParseError(SentencePieceProto::ParseError::Kind::unexpectedEnd).errorDescription()},
        {"short bos_before_voice", shortBosBeforeVoice, Kind::invalidSize, "bos_before_voice", 1024, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each row; in a shared one, files from earlier rows would stand in for
        // those that a row leaves out.
        testsupport::TempDir dir;
        const fs::path pack = writePocketPack(dir.path() / "english", c.files);
        const auto error = testsupport::thrownBy<LoadError>([&] { PocketTtsConstantsLoader::load(pack); });
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.text(), c.text);
        EXPECT_EQ(error.expected(), c.expected);
        EXPECT_EQ(error.actual(), c.actual);
    }
}

TEST(PocketTtsConstantsLoaderTest, LoadsEmbeddingsTokenizerAndOptionalVoiceStart) {
    testsupport::TempDir dir;
    PocketPackFiles files;
    files.bos = pocketPackedFloats(32, 1);  // 129 bytes: the stray byte is dropped
    // A single row is the smallest table that is accepted.
    files.table = pocketPackedFloats(1024);
    const fs::path pack = writePocketPack(dir.path() / "english", files);

    // The tap has to exist before load runs, or the lines compared below would be missed.
    ScopedAppLogTap tap("PocketTtsConstantsLoader");
    const PocketTtsConstantsBundle bundle = PocketTtsConstantsLoader::load(pack);
    // Asserted, not just expected, because front() and back() on an empty vector are undefined.
    ASSERT_EQ(bundle.bosEmbedding.size(), 32u);
    EXPECT_EQ(bundle.bosEmbedding.front(), 0.5f);
    EXPECT_EQ(bundle.bosEmbedding.back(), 31.5f);
    ASSERT_EQ(bundle.textEmbedTable.size(), 1024u);
    EXPECT_EQ(bundle.textEmbedTable[1023], 1023.5f);
    EXPECT_FALSE(bundle.bosBeforeVoice.has_value());

    struct Count {
        const char* text;
        std::size_t tokens;
    };
    // The first two texts split into two whole pieces in either order. "▁sword" contains neither
    // piece, so it falls to its six characters: ▁, s, w, o, r and d.
    for (const Count& c : std::vector<Count>{{"\u2581two\u2581words", 2}, {"\u2581words\u2581two", 2},
                                             {"\u2581sword", 6}, {"", 0}}) {
        EXPECT_EQ(bundle.tokenizer.viterbiEncode(c.text).size(), c.tokens) << c.text;
    }
    // The counts alone would not show which pieces were chosen; "▁two" is id 0 and "▁words" is id
    // 1.
    EXPECT_EQ(bundle.tokenizer.viterbiEncode("\u2581two\u2581words"), (std::vector<std::int64_t>{0, 1}));
    // The whole list is compared, so an extra line or a changed order fails too.
    EXPECT_EQ(tap.lines(),
              (std::vector<ScopedAppLogTap::Line>{
                  {AppLogger::Level::debug, "PocketTTS constants_bin/bos_before_voice.bin not present; cloned-voice "
                                            "v1 prefill will fail until the language pack is updated"},
                  {AppLogger::Level::info, "Loaded PocketTTS constants from english"}}));

    // Adding the file to the same folder and loading again also shows that load reads the disk
    // anew. The log was compared before this, so the lines of the second load do not disturb it.
    testsupport::writeFile(pack / "constants_bin" / "bos_before_voice.bin", pocketPackedFloats(1024));
    const auto withVoiceStart = PocketTtsConstantsLoader::load(pack);
    ASSERT_TRUE(withVoiceStart.bosBeforeVoice.has_value());
    ASSERT_EQ(withVoiceStart.bosBeforeVoice->size(), 1024u);
    EXPECT_EQ(withVoiceStart.bosBeforeVoice->back(), 1023.5f);
}

// The voice files come from a writer of the public format that knows nothing of the reader.
class PocketTtsVoiceFileTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The folder must be created first, because
    // constants() goes through it. The script is found beside this source file, so the source tree
    // has to be present where it was compiled. A failed run is only recorded here and reported by
    // SetUp.
    static void SetUpTestSuite() {
        folder_ = std::make_unique<testsupport::TempDir>();
        const fs::path script = fs::path(__FILE__).parent_path() / "testdata" / "safetensors_writer.py";
        written_ = testsupport::commandOutput("python3 '" + script.string() + "' '" + constants().string() + "'")
                       .has_value();
    }
    // Drops the folder as the suite ends, not during the destruction of statics at exit.
    static void TearDownTestSuite() { folder_.reset(); }

    // A fatal failure in SetUp keeps the test body from running, so a script that did not run
    // shows up as that and not as a row of missing files.
    void SetUp() override { ASSERT_TRUE(written_) << "safetensors_writer.py did not run"; }

    static fs::path pack() { return folder_->path() / "english"; }
    static fs::path constants() { return pack() / "constants_bin"; }
    static std::int64_t sizeOf(const std::string& voice) {
        return static_cast<std::int64_t>(fs::file_size(constants() / (voice + ".safetensors")));
    }

    // Static, because GoogleTest makes a new fixture object for each test while the files are
    // written once.
    static inline std::unique_ptr<testsupport::TempDir> folder_;
    static inline bool written_ = false;
};

TEST_F(PocketTtsVoiceFileTest, ReadsEveryLayersCacheAndOffset) {
    ScopedAppLogTap tap("PocketTtsConstantsLoader");
    // A stored voice fills only the snapshot; the audio prompt stays empty with length 0.
    const PocketTtsVoiceData voice = PocketTtsConstantsLoader::loadVoice("six_layers", pack());
    EXPECT_FALSE(voice.isAudioPrompt());
    EXPECT_TRUE(voice.audioPrompt.empty());
    EXPECT_EQ(voice.promptLength, 0);
    ASSERT_TRUE(voice.cacheSnapshot.has_value());
    const PocketTtsVoiceCacheSnapshot& snapshot = *voice.cacheSnapshot;
    EXPECT_EQ(snapshot.cacheSeqLen, 256);
    ASSERT_EQ(snapshot.layers.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const auto& layer = snapshot.layers[i];
        // Each layer has its own offset, 10 to 15, so layers that were mixed up or read in the
        // wrong order would show.
        EXPECT_EQ(layer.offset, 10 + static_cast<std::int64_t>(i));
        // Two halves, keys and values, of 256 positions with 16 × 64 = 1024 floats each: 524288 in
        // all. Asserted because the loop below indexes into it.
        ASSERT_EQ(layer.cache.size(), 2u * 256 * 1024);
        // The writer puts i + (j mod 1024) / 1024 at value j of layer i.
        for (const std::size_t j : {std::size_t{0}, std::size_t{1}, std::size_t{1023}, std::size_t{1025},
                                    layer.cache.size() - 1}) {
            // The indexes lie at the start, on both sides of the first row's end, and at the very
            // end, in the values half: 524287 mod 1024 is 1023. Fractions of 1024 are exact in a
            // float, so == holds.
            EXPECT_EQ(layer.cache[j], static_cast<float>(i) + static_cast<float>(j % 1024) / 1024.0f) << i << "/" << j;
        }
    }
    EXPECT_EQ(tap.lines(), (std::vector<ScopedAppLogTap::Line>{
                               {AppLogger::Level::info,
                                "Loaded PocketTTS voice 'six_layers' from safetensors (6 layers, seq=256)"}}));
}

TEST_F(PocketTtsVoiceFileTest, PassesOverMetadataStrayEntriesAndOtherTensors) {
    const auto voice = PocketTtsConstantsLoader::loadVoice("small", pack());
    ASSERT_TRUE(voice.cacheSnapshot.has_value());
    EXPECT_EQ(voice.cacheSnapshot->cacheSeqLen, 3);
    ASSERT_EQ(voice.cacheSnapshot->layers.size(), 2u);
    EXPECT_EQ(voice.cacheSnapshot->layers[0].offset, 7);
    EXPECT_EQ(voice.cacheSnapshot->layers[1].offset, 9);
    // With 3 positions, index 3 × 1024 = 3072 is the first float of the values half. The writer's
    // rule gives 1 + 0 / 1024 = 1.0 for layer 1. at() throws if the cache is too short.
    EXPECT_EQ(voice.cacheSnapshot->layers[1].cache.at(3 * 1024), 1.0f);
}

TEST_F(PocketTtsVoiceFileTest, KeepsOnlyLettersNumbersAndUnderscoresOfTheName) {
    // A copy under a new name, recognised below by its two layers.
    fs::copy_file(constants() / "small.safetensors", constants() / "alba.safetensors",
                  fs::copy_options::overwrite_existing);
    const auto voice = PocketTtsConstantsLoader::loadVoice("a-l!b-a!", pack());
    ASSERT_TRUE(voice.cacheSnapshot.has_value());
    EXPECT_EQ(voice.cacheSnapshot->layers.size(), 2u);

    struct Case {
        const char* name;
        std::string text;
    };
    // The first two names have nothing left after the reduction, so the message quotes them as
    // given. In the third, the accented letters and the digit stay and only the space goes; no
    // such file exists, so the error carries the reduced file name.
    for (const Case& c : std::vector<Case>{{"---", "invalid voice name: ---"},
                                           {"", "invalid voice name: "},
                                           {"n\u00F6_b\u00F6dy 2", "n\u00F6_b\u00F6dy2.safetensors"}}) {
        const auto error =
            testsupport::thrownBy<LoadError>([&] { PocketTtsConstantsLoader::loadVoice(c.name, pack()); });
        EXPECT_EQ(error.kind(), Kind::fileNotFound) << c.name;
        EXPECT_EQ(error.text(), c.text);
    }
}

TEST(PocketTtsVoiceDataTest, AClonedVoiceIsAnAudioPrompt) {
    PocketTtsVoiceData cloned;
    cloned.audioPrompt.assign(2 * 1024, 0.25f);
    cloned.promptLength = 2;
    EXPECT_TRUE(cloned.isAudioPrompt());
    // Even an empty snapshot turns the answer, although the audio prompt is still filled: only the
    // presence of the snapshot counts.
    cloned.cacheSnapshot = PocketTtsVoiceCacheSnapshot{};
    EXPECT_FALSE(cloned.isAudioPrompt());
}

// Each file breaks one rule of the format or of the expected cache layout, and the error must name
// that rule with its numbers.
TEST_F(PocketTtsVoiceFileTest, RefusesHostileFiles) {
    // fileSize + k stands for the file's byte count plus k.
    constexpr std::int64_t fileSize = std::numeric_limits<std::int64_t>::min();
    const auto resolved = [](std::int64_t value, std::int64_t size) {
        // The range is tested before the subtraction, since taking the smallest int64 from a
        // positive number would overflow.
        return value >= fileSize && value < fileSize + 64 ? size + (value - fileSize) : value;
    };
    constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
    const std::string offset0 = "transformer.layers.0.self_attn/offset";
    const std::string cache0 = "transformer.layers.0.self_attn/cache";
    struct Case {
        const char* voice;
        Kind kind;
        std::string message;  // after "<voice>.safetensors: "
        std::int64_t expected = 0;
        std::int64_t actual = 0;
    };
    // The numbers follow from the files. In "long_cache", shape [2, 1, 2, 16, 64] holds 4096
    // floats, so 16384 bytes are needed and 8192 are there. In "huge_header" the length is 2^63,
    // one more than an int64 can hold. For "reversed" the pair is the start and the end of the
    // span. For "gap" it is the index that was due, 2, and the one found, 3.
    const std::vector<Case> cases = {
        {"tiny", Kind::invalidSize, "too small", 8, 7},
        {"long_header", Kind::invalidSize, "header overflow", fileSize, 1000},
        {"huge_header", Kind::invalidSize, "header length 9223372036854775808 exceeds Int.max", int64Max, fileSize},
        {"array_header", Kind::malformed, "header is not a JSON object"},
        {"three_offsets", Kind::malformed, "malformed entry '" + offset0 + "'"},
        {"negative_offsets", Kind::invalidSize, "negative offset for '" + offset0 + "'", 0, -100},
        {"huge_offset", Kind::malformed, "bad offsets for '" + offset0 + "'"},
        {"fractional", Kind::malformed, "bad offsets for '" + offset0 + "'"},
        {"beyond_int64", Kind::malformed, "bad offsets for '" + offset0 + "'"},
        {"string_offsets", Kind::malformed, "bad offsets for '" + offset0 + "'"},
        {"int64_max", Kind::invalidSize, "tensor '" + offset0 + "' overflows file", fileSize, int64Max},
        {"reversed", Kind::invalidSize, "negative span for '" + offset0 + "'", 8200, 8192},
        {"out_of_range", Kind::invalidSize, "tensor 'transformer.layers.1.self_attn/offset' overflows file", fileSize,
         fileSize + 8},
        {"short_offset", Kind::invalidSize, "tensor '" + offset0 + "' spans 4 bytes, its shape [1] I64 needs 8", 8,
         4},
        {"string_shape", Kind::malformed, "bad shape for '" + offset0 + "'"},
        {"negative_shape", Kind::malformed, "bad shape for '" + offset0 + "'"},
        {"huge_shape", Kind::malformed, "bad shape for '" + offset0 + "'"},
        {"empty_cache_over_offset", Kind::invalidSize,
         "tensor '" + cache0 + "' spans 8 bytes, its shape [2, 1, 0, 16, 64] F32 needs 0", 0, 8},
        {"overlap", Kind::malformed,
         "tensors '" + offset0 + "' and 'transformer.layers.1.self_attn/offset' overlap"},
        {"negative_dimension", Kind::malformed, "bad shape for '" + cache0 + "'"},
        {"overflowing_bytes", Kind::malformed, "bad shape for 'other.weight'"},
        {"long_cache", Kind::invalidSize,
         "tensor 'transformer.layers.1.self_attn/cache' spans 8192 bytes, its shape [2, 1, 2, 16, 64] F32 needs "
         "16384",
         16384, 8192},
        {"wrong_dtype", Kind::malformed, "layer 0 cache dtype I32 (expected F32)"},
        {"offset_dtype", Kind::malformed, "layer 1 offset shape/dtype unexpected ([1], U64)"},
        {"shape_mismatch", Kind::malformed,
         "cache shape mismatch at layer 1 ([2, 1, 2, 16, 64] vs [2, 1, 1, 16, 64])"},
        {"bad_cache_shape", Kind::malformed, "unexpected cache shape [2, 1, 2, 16, 32]"},
        {"gap", Kind::invalidSize, "layer indices not contiguous (gap at 2)", 2, 3},
        {"unpaired", Kind::malformed, "cache/offset layer indices differ (caches: [0, 1], offsets: [0])"},
        {"no_caches", Kind::invalidSize, "no transformer.layers.*.self_attn/cache entries", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice);
        const auto error = testsupport::thrownBy<LoadError>([&] { PocketTtsConstantsLoader::loadVoice(c.voice, pack()); });
        // Taken for each row, because the marker stands for the size of that row's own file.
        const std::int64_t size = sizeOf(c.voice);
        EXPECT_EQ(error.kind(), c.kind);
        // Messages from the reader start with the voice's file name, so a log shows which voice
        // was refused.
        EXPECT_EQ(error.text(), std::string(c.voice) + ".safetensors: " + c.message);
        EXPECT_EQ(error.expected(), resolved(c.expected, size));
        EXPECT_EQ(error.actual(), resolved(c.actual, size));
    }

    // Kept out of the table because the end of this message is the JSON parser's own wording. Only
    // the prefix is fixed, and the size check below makes sure that some detail follows it.
    const auto parse = testsupport::thrownBy<LoadError>([&] { PocketTtsConstantsLoader::loadVoice("bad_json", pack()); });
    EXPECT_EQ(parse.kind(), Kind::malformed);
    EXPECT_TRUE(parse.text().starts_with("bad_json.safetensors: header JSON parse failed: ")) << parse.text();
    EXPECT_GT(parse.text().size(), std::string("bad_json.safetensors: header JSON parse failed: ").size());
}

}  // namespace
}  // namespace coravox
