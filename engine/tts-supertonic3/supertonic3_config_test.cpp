/*
 * Checks that tts.json decoding, the model variant choice, voice names and voice style files keep
 * their outward behaviour, down to the exact wording of messages. The tests are independent of one
 * another. Those that need files write them into a temporary folder and then call the loader on
 * that path. The two string builders produce valid JSON with one controlled difference, so a
 * failed load can be traced to that difference. Config problems must end in defaults plus a log
 * line, while voice style problems must end in a thrown Supertonic3Error.
 */
#include "engine/tts-supertonic3/supertonic3_config.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/system/app_logger.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using testsupport::thrownBy;

// All four numbers differ from the defaults (22050 against 44100, 256 against 512, 4 against 6, 32
// against 24), so a silent fall back to defaults cannot pass for a successful decode. The keys
// tts_version, encoder and extra are there to be ignored.
const std::string kSupertonic3ValidTtsJson =
    R"({"tts_version": "3", "ae": {"sample_rate": 22050, "base_chunk_size": 256, "encoder": {}},)"
    R"( "ttl": {"chunk_compress_factor": 4, "latent_dim": 32, "extra": [1, 2]}})";

// "tts.json" with one member of "ae" or "ttl" replaced by `value` (or left out when empty).
std::string supertonic3TtsJsonWith(const std::string& section, const std::string& key, const std::string& value) {
    // Both sections start from the default values, so only the replaced member can make the result
    // differ from Supertonic3Config::defaults.
    std::string ae = R"("sample_rate": 44100, "base_chunk_size": 512)";
    std::string ttl = R"("chunk_compress_factor": 6, "latent_dim": 24)";
    // Any section other than "ae" selects ttl. The key must exist in the chosen section, because a
    // failed find leaves start at npos and replace then throws std::out_of_range.
    std::string& target = section == "ae" ? ae : ttl;
    const std::string needle = "\"" + key + "\": ";
    const auto start = target.find(needle);
    // The member ends at the next comma, or at the end of the text when it is the last one. This
    // works because the base values contain no commas themselves.
    const auto end = target.find(',', start);
    const std::string member = value.empty() ? "" : needle + value;
    target.replace(start, (end == std::string::npos ? target.size() : end) - start, member);
    // Removing a member leaves its separator behind, which would be invalid JSON. Without
    // sample_rate the text starts with ", " and without base_chunk_size it ends with ", ", so
    // whichever side is left over is trimmed.
    if (value.empty()) {
        if (target.starts_with(", ")) target.erase(0, 2);
        if (target.ends_with(", ")) target.erase(target.size() - 2);
    }
    return R"({"ae": {)" + ae + R"(}, "ttl": {)" + ttl + "}}";
}

TEST(Supertonic3ConfigTest, DefaultsAreTheFamilyConstants) {
    const Supertonic3Config& d = Supertonic3Config::defaults;
    EXPECT_EQ(d.ae.sampleRate, 44100);
    EXPECT_EQ(d.ae.baseChunkSize, 512);
    EXPECT_EQ(d.ttl.chunkCompressFactor, 6);
    EXPECT_EQ(d.ttl.latentDim, 24);
}

TEST(Supertonic3ConfigTest, DecodesItsFourIntegersIgnoringOtherKeys) {
    const Supertonic3Config config = Supertonic3Config::decode(kSupertonic3ValidTtsJson);
    // The braces follow the field order: sample rate and base chunk size, then compress factor and
    // latent dimension.
    EXPECT_EQ(config, (Supertonic3Config{{22050, 256}, {4, 32}}));
    // The round trip shows that encode() writes everything decode() needs, without fixing the text
    // it produces.
    EXPECT_EQ(Supertonic3Config::decode(config.encode()), config);
    EXPECT_EQ(Supertonic3Config::decode(supertonic3TtsJsonWith("ae", "sample_rate", "44100")),
              Supertonic3Config::defaults);
}

// Every unusable file: what the store gets is the defaults, with one warning naming the failure.
TEST(Supertonic3ConfigTest, UnusableTtsJsonFallsBackWithTheWarning) {
    // inError is a piece of text the warning must contain, normally the key at fault, so that a
    // log reader can find the bad member.
    struct Case {
        std::string label;
        std::string json;
        std::string inError;
    };
    // The last row holds 2^63, one more than the largest signed 64-bit integer, so it must be
    // refused rather than wrapped to a negative number. The row with 24.5 likewise rules out
    // truncation to 24.
    std::vector<Case> cases{
        {"malformed", R"({"ae": {"sample_rate": 44100,)", ""},
        {"not an object", "[]", ""},
        {"no ae", R"({"ttl": {"chunk_compress_factor": 6, "latent_dim": 24}})", "ae"},
        {"ae null", R"({"ae": null, "ttl": {"chunk_compress_factor": 6, "latent_dim": 24}})", ""},
        {"sample rate as text", supertonic3TtsJsonWith("ae", "sample_rate", "\"44100\""), "sample_rate"},
        {"fraction", supertonic3TtsJsonWith("ttl", "latent_dim", "24.5"), "latent_dim"},
        {"beyond 64 bits", supertonic3TtsJsonWith("ae", "base_chunk_size", "9223372036854775808"), "base_chunk_size"},
    };
    const std::vector<std::pair<std::string, std::string>> fields{
        {"ae", "sample_rate"}, {"ae", "base_chunk_size"}, {"ttl", "chunk_compress_factor"}, {"ttl", "latent_dim"}};
    // Four ways to spoil each of the four keys add 16 rows to the 7 above. The zero and negative
    // rows show that decode() demands values above zero and does not stop at checking the type.
    for (const auto& [section, key] : fields) {
        cases.push_back({"missing " + key, supertonic3TtsJsonWith(section, key, ""), key});
        cases.push_back({"null " + key, supertonic3TtsJsonWith(section, key, "null"), key});
        cases.push_back({"zero " + key, supertonic3TtsJsonWith(section, key, "0"), key});
        cases.push_back({"negative " + key, supertonic3TtsJsonWith(section, key, "-512"), key});
    }

    const AppLogger logger("Supertonic3ModelStore");
    for (const Case& c : cases) {
        // decode() itself throws; turning the failure into defaults and a warning is the job of
        // loadOrDefaults(), checked below with the same text.
        EXPECT_ANY_THROW(Supertonic3Config::decode(c.json)) << c.label;

        testsupport::TempDir folder;
        testsupport::writeFile(folder.path() / "tts.json", c.json);
        // The tap carries the same name as the logger and is created anew for every row, before
        // the load, so the counts below belong to this row alone.
        ScopedAppLogTap tap("Supertonic3ModelStore");
        EXPECT_EQ(Supertonic3Config::loadOrDefaults(folder.path(), logger), Supertonic3Config::defaults) << c.label;
        const auto warnings = tap.messages(AppLogger::Level::warning);
        // This has to be an ASSERT, since the following lines index warnings[0].
        ASSERT_EQ(warnings.size(), 1u) << c.label;
        EXPECT_TRUE(warnings[0].starts_with("Failed to decode tts.json (")) << warnings[0];
        EXPECT_TRUE(warnings[0].ends_with("); using compile-time defaults")) << warnings[0];
        EXPECT_NE(warnings[0].find(c.inError), std::string::npos) << c.label << ": " << warnings[0];
        // Counting lines of every level shows that the warning is not accompanied by, say, an
        // extra info or error line.
        EXPECT_EQ(tap.lines().size(), 1u) << c.label;
    }
}

TEST(Supertonic3ConfigTest, LoadReadsAValidFileAndIsSilentWithoutOne) {
    const AppLogger logger("Supertonic3ModelStore");
    // One tap spans both loads and is read only at the end, so neither may log. A folder without
    // tts.json is a normal state that yields defaults quietly, unlike a file that exists but
    // cannot be decoded.
    ScopedAppLogTap tap("Supertonic3ModelStore");

    testsupport::TempDir empty;
    EXPECT_EQ(Supertonic3Config::loadOrDefaults(empty.path(), logger), Supertonic3Config::defaults);

    testsupport::TempDir folder;
    testsupport::writeFile(folder.path() / "tts.json", kSupertonic3ValidTtsJson);
    EXPECT_EQ(Supertonic3Config::loadOrDefaults(folder.path(), logger), (Supertonic3Config{{22050, 256}, {4, 32}}));
    EXPECT_TRUE(tap.lines().empty());
}

// Each variant is described by two optional strings, and the fp16 variant has neither of them. The
// default is the bucketed int4 variant, whether it comes from defaultValue() or from value
// initialization.
TEST(Supertonic3VectorEstimatorTest, VariantChoice) {
    using Q = Supertonic3Quantization;
    using VE = Supertonic3VectorEstimator;
    struct Case {
        VE value;
        std::optional<std::string> veVariant;
        std::optional<std::string> precisionSuffix;
    };
    const std::vector<Case> cases{
        {VE::dynamic(Q::int8), "dyn-int8", "int8"},      {VE::dynamic(Q::int6), "dyn-int6", "int6"},
        {VE::dynamic(Q::int4), "dyn-int4", "int4"},      {VE::aneBucketed(Q::int8), "ane-int8", "int8"},
        {VE::aneBucketed(Q::int6), "ane-int6", "int6"},  {VE::aneBucketed(Q::int4), "ane-int4", "int4"},
        {VE::fp16Dynamic(), std::nullopt, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].value.veVariant(), cases[i].veVariant) << i;
        EXPECT_EQ(cases[i].value.precisionSuffix(), cases[i].precisionSuffix) << i;
        // Comparing every pair shows that equality takes in both the kind of variant and its
        // quantization: dynamic int8 must differ from dynamic int6 and also from bucketed int8.
        for (std::size_t j = 0; j < cases.size(); ++j) EXPECT_EQ(cases[i].value == cases[j].value, i == j) << i << j;
    }
    EXPECT_EQ(VE::defaultValue(), VE::aneBucketed(Q::int4));
    EXPECT_EQ(VE{}, VE::aneBucketed(Q::int4));
    // The diagonal of the loop compares an object with itself, so two separately built equal
    // values are compared here.
    EXPECT_EQ(VE::dynamic(Q::int8), VE::dynamic(Q::int8));

    EXPECT_EQ(fromRaw<Q>("int6"), Q::int6);
    // Raw values are matched with regard to case, and an unknown one gives nullopt instead of an
    // exception.
    EXPECT_EQ(fromRaw<Q>("INT8"), std::nullopt);
}

TEST(Supertonic3VoiceTest, NamesAndFiles) {
    // fromName() accepts either case but does not trim, so " f1" and "f1 " are rejected. "m10"
    // must not be taken for m1 on the strength of its first two characters.
    const std::vector<std::pair<std::string, std::optional<Supertonic3Voice>>> names{
        {"m3", Supertonic3Voice::m3}, {"M3", Supertonic3Voice::m3}, {"f1", Supertonic3Voice::f1},
        {"F1", Supertonic3Voice::f1}, {"F6", std::nullopt},         {"", std::nullopt},
        {" f1", std::nullopt},        {"f1 ", std::nullopt},        {"m10", std::nullopt},
    };
    for (const auto& [name, voice] : names) EXPECT_EQ(Supertonic3Voices::fromName(name), voice) << "'" << name << "'";
    // In contrast to fromName(), the raw lookup does not accept the lower-case spelling.
    EXPECT_EQ(fromRaw<Supertonic3Voice>("m3"), std::nullopt);

    EXPECT_EQ(Supertonic3Voices::fileName(Supertonic3Voice::f1), "voice_styles/F1.json");
    EXPECT_EQ(Supertonic3Voices::fileName(Supertonic3Voice::m2), "voice_styles/M2.json");
    EXPECT_EQ(Supertonic3Voices::defaultVoice, Supertonic3Voice::m1);
}

// A style file with values that tell each position apart: entry (i, j, k) holds base + i·10000 + j·100 + k.
std::string supertonic3StyleJson(const std::vector<std::int64_t>& ttlDims, std::size_t ttlRows, std::size_t ttlWidth,
                                 const std::vector<std::int64_t>& dpDims, std::size_t dpRows, std::size_t dpWidth,
                                 bool dpType = true) {
    // The dims are stored as given and are not derived from rows and width, so a caller can
    // declare {1, 50, 256} over a 2 by 2 block and test the dims check and the data separately.
    Supertonic3VoiceStyleData data;
    // Builds a single outer block of rows by width. With base 0.5, row 2 and column 3 hold 0.5 +
    // 203 = 203.5; the other component uses -0.25, so values read from the wrong component show
    // up.
    auto fill = [](Supertonic3VoiceStyleData::Component& c, std::size_t rows, std::size_t width, float base) {
        c.data.assign(1, std::vector<std::vector<float>>(rows, std::vector<float>(width)));
        for (std::size_t j = 0; j < rows; ++j) {
            for (std::size_t k = 0; k < width; ++k) c.data[0][j][k] = base + static_cast<float>(j * 100 + k);
        }
        c.type = "float32";
    };
    fill(data.styleTtl, ttlRows, ttlWidth, 0.5f);
    data.styleTtl.dims = ttlDims;
    fill(data.styleDp, dpRows, dpWidth, -0.25f);
    data.styleDp.dims = dpDims;
    std::string json = data.encode();
    // The search text includes the closing brace, which is why the replacement puts one back. It
    // depends on encode() writing compact JSON with type as the last member; if nothing matched,
    // replace would throw std::out_of_range.
    if (!dpType) {
        const std::string dpTypeText = R"(,"type":"float32"})";
        json.replace(json.rfind(dpTypeText), dpTypeText.size(), "}");
    }
    return json;
}

TEST(Supertonic3VoiceStyleTest, LoadsAWholeFileRowMajor) {
    testsupport::TempDir folder;
    const auto file = folder.path() / "voice_styles" / "M2.json";
    testsupport::writeFile(file, supertonic3StyleJson({1, 50, 256}, 50, 256, {1, 8, 16}, 8, 16));

    const Supertonic3VoiceStyle style = Supertonic3VoiceStyle::load(file);
    // The voice name is taken from the file name without its folder and extension, not from the
    // JSON.
    EXPECT_EQ(style.name, "M2");
    EXPECT_EQ(style.ttlDims, (std::vector<std::int64_t>{1, 50, 256}));
    EXPECT_EQ(style.dpDims, (std::vector<std::int64_t>{1, 8, 16}));
    ASSERT_EQ(style.ttlValues.size(), 50u * 256u);
    ASSERT_EQ(style.dpValues.size(), 8u * 16u);
    for (std::size_t j = 0; j < 50; ++j) {
        for (std::size_t k = 0; k < 256; ++k) {
            // Row-major order puts row j, column k at j * 256 + k, so index 515 is row 2, column 3
            // and holds 203.5. Exact comparison works because these sums, at most 5155.5, are
            // exactly representable as float.
            ASSERT_EQ(style.ttlValues[j * 256 + k], 0.5f + static_cast<float>(j * 100 + k)) << j << "," << k;
        }
    }
    for (std::size_t j = 0; j < 8; ++j) {
        for (std::size_t k = 0; k < 16; ++k) {
            ASSERT_EQ(style.dpValues[j * 16 + k], -0.25f + static_cast<float>(j * 100 + k)) << j << "," << k;
        }
    }

    // Fewer numbers than the dims promise still load; the synthesizer judges the count.
    const auto shortFile = folder.path() / "b.c.json";
    // The dims promise 12800 and 128 numbers while the data holds 3 * 4 = 12 and 2 * 2 = 4.
    testsupport::writeFile(shortFile, supertonic3StyleJson({1, 50, 256}, 3, 4, {1, 8, 16}, 2, 2));
    const Supertonic3VoiceStyle shortStyle = Supertonic3VoiceStyle::load(shortFile);
    // Only the last extension is dropped, so the inner dot stays in the name.
    EXPECT_EQ(shortStyle.name, "b.c");
    EXPECT_EQ(shortStyle.ttlValues.size(), 12u);
    // The 2 by 2 block flattens to -0.25 plus 0, 1, 100 and 101.
    EXPECT_EQ(shortStyle.dpValues, (std::vector<float>{-0.25f, 0.75f, 99.75f, 100.75f}));

    // A file name with no extension serves as the voice name unchanged.
    const auto bare = folder.path() / "F1";
    testsupport::writeFile(bare, supertonic3StyleJson({1, 50, 256}, 1, 1, {1, 8, 16}, 1, 1));
    EXPECT_EQ(Supertonic3VoiceStyle::load(bare).name, "F1");
}

TEST(Supertonic3VoiceStyleTest, ShapeMismatchNamesTheFirstWrongComponent) {
    struct Case {
        std::vector<std::int64_t> ttlDims;
        std::vector<std::int64_t> dpDims;
        std::string description;
    };
    // The dims must match exactly in rank, order and value: [50, 256] and [1, 16, 8] have the
    // right number of elements and still fail. In the last row both components are wrong and
    // style_ttl is reported, which fixes the order of the checks.
    const std::vector<Case> cases{
        {{1, 50, 128}, {1, 8, 16},
         "Supertonic3 voice style style_ttl shape mismatch: expected [1, 50, 256], got [1, 50, 128]"},
        {{50, 256}, {1, 8, 16}, "Supertonic3 voice style style_ttl shape mismatch: expected [1, 50, 256], got [50, 256]"},
        {{1, 50, 256}, {1, 16, 8}, "Supertonic3 voice style style_dp shape mismatch: expected [1, 8, 16], got [1, 16, 8]"},
        {{1, 50, 256, 1}, {8, 16}, "Supertonic3 voice style style_ttl shape mismatch: expected [1, 50, 256], got [1, 50, 256, 1]"},
    };
    testsupport::TempDir folder;
    const auto file = folder.path() / "F3.json";
    for (const Case& c : cases) {
        // The same path is overwritten for each row, and the 2 by 2 data stays constant, so the
        // dims alone decide the outcome.
        testsupport::writeFile(file, supertonic3StyleJson(c.ttlDims, 2, 2, c.dpDims, 2, 2));
        const auto error = thrownBy<Supertonic3Error>([&] { Supertonic3VoiceStyle::load(file); });
        EXPECT_EQ(error.kind(), Supertonic3Error::Kind::voiceStyleShapeMismatch) << c.description;
        EXPECT_EQ(error.errorDescription(), c.description);
    }
}

TEST(Supertonic3VoiceStyleTest, UnreadableAndUndecodableFilesFailToLoad) {
    // This style_dp part is acceptable to the loader, which leaves style_ttl as the only possible
    // cause of failure in the rows built by withTtl.
    const std::string goodDp = R"("style_dp": {"data": [[[1]]], "dims": [1, 8, 16], "type": "float32"})";
    auto withTtl = [&](const std::string& ttl) { return "{\"style_ttl\": " + ttl + ", " + goodDp + "}"; };
    // The rows show what decoding demands: both components present, data nested exactly three
    // levels deep and made of numbers, whole numbers in dims, and a type that is a string.
    const std::vector<std::pair<std::string, std::string>> undecodable{
        {"not JSON", "{style"},
        {"array", "[]"},
        {"no style_ttl", "{" + goodDp + "}"},
        {"no type in style_dp", supertonic3StyleJson({1, 50, 256}, 1, 1, {1, 8, 16}, 1, 1, false)},
        {"null data", withTtl(R"({"data": null, "dims": [1, 50, 256], "type": "f"})")},
        {"two levels", withTtl(R"({"data": [[1, 2]], "dims": [1, 50, 256], "type": "f"})")},
        {"four levels", withTtl(R"({"data": [[[[1]]]], "dims": [1, 50, 256], "type": "f"})")},
        {"text in data", withTtl(R"({"data": [[["1"]]], "dims": [1, 50, 256], "type": "f"})")},
        {"fraction in dims", withTtl(R"({"data": [[[1]]], "dims": [1, 50.5, 256], "type": "f"})")},
        {"type a number", withTtl(R"({"data": [[[1]]], "dims": [1, 50, 256], "type": 3})")},
    };
    testsupport::TempDir folder;
    const auto file = folder.path() / "F4.json";
    for (const auto& [label, json] : undecodable) {
        testsupport::writeFile(file, json);
        const auto error = thrownBy<Supertonic3Error>([&] { Supertonic3VoiceStyle::load(file); });
        EXPECT_EQ(error.kind(), Supertonic3Error::Kind::voiceStyleLoadFailed) << label;
        EXPECT_EQ(error.path(), file.string()) << label;
        EXPECT_TRUE(error.underlying().starts_with("decode: ")) << label << ": " << error.underlying();
        // The prefix "decode: " is 8 characters long, so a greater size means that an actual
        // reason follows it.
        EXPECT_GT(error.underlying().size(), 8u) << label;
    }

    // A missing file gives the same kind as undecodable content. Only the absence of the "decode:
    // " prefix tells a reading failure from a decoding one.
    const auto absent = folder.path() / "M5.json";
    const auto error = thrownBy<Supertonic3Error>([&] { Supertonic3VoiceStyle::load(absent); });
    EXPECT_EQ(error.kind(), Supertonic3Error::Kind::voiceStyleLoadFailed);
    EXPECT_EQ(error.path(), absent.string());
    EXPECT_FALSE(error.underlying().empty());
    EXPECT_FALSE(error.underlying().starts_with("decode: "));
    EXPECT_EQ(error.errorDescription(), "Supertonic3 voice style load failed at " + absent.string() + ": " +
                                            error.underlying());
}

}  // namespace
}  // namespace coravox
