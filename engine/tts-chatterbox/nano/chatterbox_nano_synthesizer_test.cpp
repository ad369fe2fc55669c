/*
 * Exercises the nano synthesizer against scripted models, from text clean-up through token
 * sampling to the finished samples. NanoRig writes small recognisable tables, builds recording
 * models from its options and hands back a synthesizer; a test then runs it and reads what the
 * models were fed. The sampler tests skip the models and call the static sampling step directly,
 * checking the filtered logits, the chosen token and the random state. Options and geometry have
 * to be set before the rig's make(), since that call builds the models and copies the sizes into
 * the synthesizer.
 */
#include "engine/tts-chatterbox/nano/chatterbox_nano_synthesizer.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/foundation/core/split_mix64.h"
#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_constants.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_tokenizer.h"
#include "engine/tts-chatterbox/chatterbox_flow_vocoder.h"
#include "engine/tts-chatterbox/testing/chatterbox_nano_t3_models.h"
#include "engine/tts-chatterbox/testing/chatterbox_stage_models.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using chatterboxtest::NanoDecodeOptions;
using chatterboxtest::NanoPrefillOptions;
using chatterboxtest::NanoT3Decode;
using chatterboxtest::NanoT3Prefill;
using chatterboxtest::nanoPeakLogits;

// Its negative marks a token cut by top-k or top-p: exp(−infinity) is 0, so such a token adds no
// weight to the draw.
constexpr float kNanoInf = std::numeric_limits<float>::infinity();
constexpr std::int64_t kNanoStart = ChatterboxNanoConstants::startSpeechToken;
constexpr std::int64_t kNanoStop = ChatterboxNanoConstants::stopSpeechToken;

// A byte-level tokenizer: every byte is its own symbol, with its value as id, and no merges, so
// an ASCII text of n characters gives n tokens.
std::shared_ptr<const ChatterboxNanoTokenizer> nanoByteTokenizer() {
    // Declared ahead of the tokenizer, so the directory is created first and, as statics are
    // destroyed in reverse order, removed last. Both are built on the first call and shared by the
    // rigs that follow.
    static const testsupport::TempDir dir;
    static const std::shared_ptr<const ChatterboxNanoTokenizer> tokenizer = [] {
        const fs::path vocab = dir.path() / "vocab.json";
        const fs::path merges = dir.path() / "merges.txt";
        const fs::path added = dir.path() / "added_tokens.json";
        testsupport::writeFile(vocab, "{}");
        testsupport::writeFile(merges, "#version: 0.2\n");
        testsupport::writeFile(added, "{}");
        // A first tokenizer over empty files is loaded just to read its byte-to-symbol table. The
        // real vocabulary is then written with those symbols as keys, over the same path, and
        // loaded by the second construction; without this step the test would need its own copy of
        // the byte mapping.
        const ChatterboxNanoTokenizer bare(vocab, merges, added);
        nlohmann::json table = nlohmann::json::object();
        for (std::size_t b = 0; b < 256; ++b) table[bare.byteChars()[b]] = b;
        testsupport::writeFile(vocab, table.dump());
        return std::make_shared<const ChatterboxNanoTokenizer>(vocab, merges, added);
    }();
    return tokenizer;
}

// The byte tokenizer with one merge, "t h" into "th" (id 200, a row of the test's text table):
// one id may stand for two bytes.
std::shared_ptr<const ChatterboxNanoTokenizer> nanoMergingTokenizer() {
    static const testsupport::TempDir dir;
    static const std::shared_ptr<const ChatterboxNanoTokenizer> tokenizer = [] {
        const fs::path vocab = dir.path() / "vocab.json";
        const fs::path merges = dir.path() / "merges.txt";
        const fs::path added = dir.path() / "added_tokens.json";
        nlohmann::json table = nlohmann::json::object();
        for (std::size_t b = 0; b < 256; ++b) table[nanoByteTokenizer()->byteChars()[b]] = b;
        // The id 200 now has two keys, the merged pair and the symbol of byte 200. ASCII texts do
        // not contain that byte, so in these tests 200 can only come from the merge.
        table["th"] = 200;
        testsupport::writeFile(vocab, table.dump());
        testsupport::writeFile(merges, "#version: 0.2\nt h\n");
        testsupport::writeFile(added, "{}");
        return std::make_shared<const ChatterboxNanoTokenizer>(vocab, merges, added);
    }();
    return tokenizer;
}

// Table rows that say where they come from: speech row t starts with t, text row t with
// 1000 + t, conditioning row r with −(r + 1).
ChatterboxTables::Table nanoTable(std::int64_t rows, std::int64_t cols, float base, float sign) {
    ChatterboxTables::Table table{rows, cols, std::vector<float>(static_cast<std::size_t>(rows * cols))};
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t k = 0; k < cols; ++k) {
            // The sign applies to the row part and not to the column part, which rises by 0.25 per
            // column. Speech row 5 is 5, 5.25, 5.5, 5.75 at width 4, text row 65 begins 1065, and
            // conditioning row 0 (base 1, sign −1) is −1, −0.75, −0.5, −0.25. A model script can
            // therefore tell which token was fed from the first value alone.
            table.values[static_cast<std::size_t>(r * cols + k)] =
                sign * (base + static_cast<float>(r)) + 0.25f * static_cast<float>(k);
        }
    }
    return table;
}

// Sizes small enough to compare whole arrays. With three conditioning rows and the start row, a
// prefill of 40 leaves 36 text tokens; with two prompt tokens and the silence tail, a flow bucket
// of 20 leaves 15 speech tokens. The step and context limits are far larger, so that a test meets
// them only after lowering them. The mel bucket is twice the token bucket, a ratio tests keep when
// they change either.
ChatterboxNanoGeometry nanoSmallGeometry() {
    ChatterboxNanoGeometry geometry;
    geometry.hiddenSize = 4;
    geometry.prefillLength = 40;
    geometry.maxContext = 1536;
    geometry.maxNewTokens = 1000;
    geometry.layerCount = 2;
    geometry.kvValuesPerLayer = 6;
    geometry.flowTokenBucket = 20;
    geometry.melFrameBucket = 40;
    return geometry;
}

// The public fields up to the tokenizer are inputs, to be changed before make(); the four model
// holders after them are outputs, filled by make() and kept here so that a test can inspect the
// recorded calls after the synthesis has ended or thrown.
struct NanoRig {
    ChatterboxNanoGeometry geometry = nanoSmallGeometry();
    std::int64_t conditioningRows = 3;
    std::int64_t promptTokens = 2;
    NanoPrefillOptions prefillOptions = {};
    NanoDecodeOptions decodeOptions = {};
    std::shared_ptr<const ChatterboxNanoTokenizer> tokenizer = nanoByteTokenizer();

    // Null until make() has run.
    std::shared_ptr<NanoT3Prefill> prefill;
    std::shared_ptr<NanoT3Decode> decode;
    chatterboxtest::RecordingFlowModel flow;
    chatterboxtest::RecordingVocoderModel vocoder;

    ChatterboxNanoSynthesizer make() {
        prefill = std::make_shared<NanoT3Prefill>(geometry, prefillOptions);
        decode = std::make_shared<NanoT3Decode>(geometry, decodeOptions);
        // Both recording models take their sizes from the rig's geometry, so a test that changes a
        // bucket gets matching models. At 480 samples per mel frame and two frames per token, one
        // token is worth 960 samples, the factor the sample counts below rest on.
        flow = chatterboxtest::makeRecordingFlowModel(
            {.tokenBucket = geometry.flowTokenBucket, .melFrames = geometry.melFrameBucket});
        // The samples follow the drawn noise, so they tell one random stream from another.
        vocoder = chatterboxtest::makeRecordingVocoderModel({.melFrames = geometry.melFrameBucket,
                                                             .audioLength = geometry.melFrameBucket * 480,
                                                             .echoNoise = true});
        const std::int64_t width = geometry.hiddenSize;
        auto tables = std::make_shared<ChatterboxTables::Nano>();
        // One row per byte value, which also covers the merged id 200.
        tables->textEmb = nanoTable(256, width, 1000, 1);
        // The table spans the whole output vocabulary because the start-of-speech row is read from
        // it too, for the prefill and when that token is sampled and fed back.
        tables->speechEmb = nanoTable(ChatterboxNanoConstants::outputVocabSize, width, 0, 1);
        auto voice = std::make_shared<ChatterboxTables::Voice>();
        // Base 1 keeps the first conditioning row from starting with 0, which would look like
        // padding or like speech row 0.
        voice->condEmb = nanoTable(conditioningRows, width, 1, -1);
        for (std::int64_t i = 0; i < promptTokens; ++i) {
            // Prompt tokens count up from 11 (11, 12 for the default two), so they stand apart
            // from the low speech ids the scripts sample.
            voice->promptTokens.push_back(static_cast<std::int32_t>(i + 11));
        }
        // Two mel frames of 80 values for each prompt token, matching the two-to-one ratio of the
        // buckets.
        voice->promptFeat = nanoTable(2 * promptTokens, 80, 0, 1);
        voice->embedding.assign(192, 0.5f);
        ChatterboxNanoModels models;
        models.prefill = prefill->model();
        models.decode = decode->model();
        models.flow = flow.model;
        models.vocoder = vocoder.model;
        models.tokenizer = tokenizer;
        models.tables = tables;
        models.voice = voice;
        // The geometry is passed explicitly; the constructor taking models alone would use the
        // full sizes of the capacity.
        return ChatterboxNanoSynthesizer(models, geometry);
    }
};

// Neutral sampling: the weights are exp(x − max) of the scripted logits.
ChatterboxNanoSynthesizer::Result nanoSynthesizeNeutral(const ChatterboxNanoSynthesizer& synthesizer,
                                                        std::string_view text, float penalty = 1.0f) {
    // Temperature 1, top-k 0, top-p 1 and a penalty of 1 each leave the logits as they are, and
    // the seed is fixed at 0. Only the penalty can be varied by the caller.
    return synthesizer.synthesize(text, 1.0f, 0, 1.0f, penalty, 0);
}

// The description of the ChatterboxError the call ends with (descriptions name case and counts).
std::string nanoErrorOf(const ChatterboxNanoSynthesizer& synthesizer, std::string_view text, float penalty = 1.0f) {
    return testsupport::thrownBy<ChatterboxError>([&] { nanoSynthesizeNeutral(synthesizer, text, penalty); })
        .errorDescription();
}

// ---- text ----

TEST(ChatterboxNanoSynthesizerText, NormalizesPunctuationAndSpacing) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Two results are easy to misread. An empty text becomes the spoken hint, but one of blanks
    // alone becomes an empty text. An ellipsis character turns into a comma and a space, and the
    // space already behind it stays, hence the two spaces in "So,  then."; at the end of the text
    // the added space goes. A final comma, hyphen or question mark counts as an ending, so no full
    // stop is added.
    const Case cases[] = {
        {"", "You need to add some text for me to talk."},
        {"   ", ""},
        {"hello world", "Hello world."},
        {"wait : now", "Wait, now."},
        {"so\u2026 then", "So,  then."},
        {"wait... ok; fine", "Wait... ok; fine."},
        {"go-", "Go-"},
        {"yes,", "Yes,"},
        {"Really?", "Really?"},
        {"a \u2014 b \u2013 c", "A - b - c."},
        {"\u201Chi\u201D she said \u2018ok\u2019", "\"hi\" she said 'ok'."},
        {"many   spaces\there\n ", "Many spaces here."},
        {"end\u2026", "End,"},
        {"\u00e9lan", "\u00c9lan."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChatterboxNanoSynthesizer::normalizePunctuation(c.text), c.expected) << c.text;
    }
}

TEST(ChatterboxNanoSynthesizerText, PrefillHoldsConditioningTextAndStartRowsThenZeros) {
    struct Case {
        const char* text;
        const char* normalized;  // one token per byte
    };
    const Case cases[] = {{"ab", "Ab."}, {"   ", ""}, {"", "You need to add some text for me to talk."}};
    for (const Case& c : cases) {
        NanoRig rig;
        // The hint given for empty text has 41 characters, and 3 + 41 + 1 = 45 rows would not fit
        // the rig's usual 40.
        rig.geometry.prefillLength = 64;
        const auto synthesizer = rig.make();
        // No script: the prefill's first token is the stop token.
        EXPECT_EQ(nanoErrorOf(synthesizer, c.text),
                  ChatterboxError::processingFailed("no speech tokens generated").errorDescription());
        ASSERT_EQ(rig.prefill->fedLengths().size(), 1u);
        const std::string normalized = c.normalized;
        // The byte tokenizer's ids equal the byte values, so the ASCII characters can be copied
        // straight in as ids: "Ab." gives 65, 98, 46.
        const std::vector<std::int64_t> tokens(normalized.begin(), normalized.end());
        const auto C = rig.conditioningRows;
        // Conditioning rows, text tokens and the start row: "Ab." gives 3 + 3 + 1 = 7, and the
        // blank text, with no tokens at all, still gives 4.
        const auto L = C + static_cast<std::int64_t>(tokens.size()) + 1;
        EXPECT_EQ(rig.prefill->fedLengths()[0], L) << c.text;

        const auto& tables = *synthesizer.models().tables;
        std::vector<float> expected;
        for (std::int64_t r = 0; r < C; ++r) {
            const auto row = synthesizer.models().voice->condEmb.row(r);
            expected.insert(expected.end(), row.begin(), row.end());
        }
        for (std::int64_t t : tokens) {
            const auto row = tables.textEmb.row(t);
            expected.insert(expected.end(), row.begin(), row.end());
        }
        const auto start = tables.speechEmb.row(kNanoStart);
        expected.insert(expected.end(), start.begin(), start.end());
        // The zeros fill the array to its fixed size, 64 × 4 = 256 floats; the fed length is what
        // tells the model where the real rows end.
        expected.resize(static_cast<std::size_t>(rig.geometry.prefillLength * rig.geometry.hiddenSize), 0.0f);
        EXPECT_EQ(rig.prefill->fedEmbeddings()[0], expected) << c.text;
        // The stop token came from the prefill's own logits, so there was nothing to feed to the
        // decode model.
        EXPECT_EQ(rig.decode->model()->predictionCount(), 0u);
    }
}

TEST(ChatterboxNanoSynthesizerText, TextFitsUpToThePrefillLengthWithThirtyConditioningRows) {
    struct Case {
        std::size_t letters;  // "A" + letters − 1 × "a" + "." gives letters + 1 tokens
        bool fits;
    };
    // With 480 letters the text is 481 tokens and 30 + 481 + 1 = 512 fills the prefill exactly.
    // One letter more gives 482 tokens against the 481 that fit, and both numbers appear in the
    // error.
    for (const Case c : {Case{480, true}, Case{481, false}}) {
        NanoRig rig;
        rig.geometry.prefillLength = 512;
        rig.conditioningRows = 30;
        const auto synthesizer = rig.make();
        const std::string error = nanoErrorOf(synthesizer, std::string(c.letters, 'a'));
        if (c.fits) {
            EXPECT_EQ(error, ChatterboxError::processingFailed("no speech tokens generated").errorDescription());
            EXPECT_EQ(rig.prefill->fedLengths(), std::vector<std::int64_t>{512});
        } else {
            EXPECT_EQ(error, ChatterboxError::textTooLong(482, 481).errorDescription());
            // The refusal comes before the prefill prediction, so the model has recorded nothing.
            EXPECT_TRUE(rig.prefill->fedLengths().empty());
        }
    }
}

// A pasted run of letters far over the prefill is refused from its byte count alone: "T" and
// 31999 letters run together and the full stop are 32001 bytes, at most two per id, so at least
// 16001 ids, the count reported; encoding would have found 29540.
TEST(ChatterboxNanoSynthesizerText, ATextCertainlyOverThePrefillIsRefusedBeforeEncoding) {
    NanoRig rig;
    rig.tokenizer = nanoMergingTokenizer();
    const auto synthesizer = rig.make();
    std::string run;
    while (run.size() < 32000) run += "thequickbrown";
    // The loop adds 13 letters at a time and ends at 32006, so the run is cut back to the exact
    // length the expected count is worked out from.
    run.resize(32000);
    EXPECT_EQ(nanoErrorOf(synthesizer, run), ChatterboxError::textTooLong(16001, 36).errorDescription());
    EXPECT_TRUE(rig.prefill->fedLengths().empty());
    // Near the budget the text is encoded and counted: "T" and 35 × "th" and the full stop are
    // 37 ids, one over the 36 left; with 34 × "th" the prefill is full and runs.
    EXPECT_EQ(rig.tokenizer->encode("Ththth."), (std::vector<std::int64_t>{'T', 'h', 200, 200, '.'}));
    // This text is 1 + 70 + 1 = 72 bytes once the full stop is added. At two bytes per id that
    // means at least 36 ids, which would still fit, so the byte count cannot refuse it; the 37 in
    // the error shows that it was really encoded. The capital T stays an id of its own, as the
    // merge covers lowercase "t h" only.
    std::string over = "T";
    for (int i = 0; i < 35; ++i) over += "th";
    EXPECT_EQ(nanoErrorOf(synthesizer, over), ChatterboxError::textTooLong(37, 36).errorDescription());
    EXPECT_TRUE(rig.prefill->fedLengths().empty());
    const std::string fits = over.substr(0, over.size() - 2);
    EXPECT_EQ(nanoErrorOf(synthesizer, fits), ChatterboxError::processingFailed("no speech tokens generated").errorDescription());
    EXPECT_EQ(rig.prefill->fedLengths(), std::vector<std::int64_t>{40});
}

TEST(ChatterboxNanoSynthesizerText, PlainConstructionTakesTheCapacitysFullSizes) {
    for (const auto capacity : {ChatterboxNanoOutputCapacity::standard, ChatterboxNanoOutputCapacity::extended}) {
        // Only the capacity is set. The sizes must therefore come from it alone, and construction
        // has to work without loaded models.
        ChatterboxNanoModels models;
        models.capacity = capacity;
        EXPECT_EQ(ChatterboxNanoSynthesizer(models).geometry(), ChatterboxNanoGeometry::full(capacity));
    }
}

// ---- generation ----

TEST(ChatterboxNanoSynthesizerGeneration, MissingModelOutputsFailTheCall) {
    struct Case {
        std::string prefillMissing;
        bool decodeLogits;
        const char* message;
    };
    // The empty name in the last case leaves the prefill complete, so the call gets as far as the
    // decode model, which then withholds its logits.
    const Case cases[] = {{"logits", true, "prefill outputs missing"},
                          {"kv_k", true, "prefill outputs missing"},
                          {"kv_v", true, "prefill outputs missing"},
                          {"", false, "decode outputs missing"}};
    for (const Case& c : cases) {
        NanoRig rig;
        rig.prefillOptions.missingOutput = c.prefillMissing;
        // Token 5 is ordinary speech. With the unscripted stop token the last case would end after
        // the prefill and the decode model would not be run.
        rig.prefillOptions.logits = [](std::int64_t, std::span<const float>) { return nanoPeakLogits(5); };
        rig.decodeOptions.produceLogits = c.decodeLogits;
        const auto synthesizer = rig.make();
        EXPECT_EQ(nanoErrorOf(synthesizer, "hi"), ChatterboxError::processingFailed(c.message).errorDescription())
            << c.prefillMissing;
    }
}

TEST(ChatterboxNanoSynthesizerGeneration, SpeechBudgetIsTheFlowBucketLessPromptAndSilence) {
    struct Case {
        std::int64_t bucket;
        std::int64_t promptTokens;
        std::int64_t budget;
    };
    // The budget is the bucket less the prompt less three silence tokens, and not below zero: 500
    // − 150 − 3 = 347, 20 − 17 − 3 = 0, and 20 − 40 − 3 = −23 counts as 0.
    const Case cases[] = {{500, 150, 347}, {1000, 150, 847}, {20, 16, 1}, {20, 17, 0}, {20, 40, 0}};
    for (const Case& c : cases) {
        NanoRig rig;
        rig.geometry.flowTokenBucket = c.bucket;
        rig.geometry.melFrameBucket = 2 * c.bucket;
        rig.promptTokens = c.promptTokens;
        // The script does not stop by itself, and even the largest case, 848 sampled tokens, stays
        // under the step limit of 1000, so it is the speech budget that ends the run.
        const auto always7 = [](std::int64_t, std::span<const float>) { return nanoPeakLogits(7); };
        rig.prefillOptions.logits = always7;
        rig.decodeOptions.logits = always7;
        const auto synthesizer = rig.make();
        // Raised at the step that exceeds the budget, before its decode prediction.
        EXPECT_EQ(nanoErrorOf(synthesizer, "hi"),
                  ChatterboxError::generationTooLong(c.budget + 1, c.budget).errorDescription())
            << c.bucket << " " << c.promptTokens;
        // The first token comes from the prefill and each further one from a decode prediction. A
        // budget of 347 thus takes 347 predictions to reach token 348, and a budget of 0 fails on
        // the prefill's token with none.
        EXPECT_EQ(rig.decode->model()->predictionCount(), static_cast<std::size_t>(c.budget));
    }
    // The full buckets give the capacity's own budget.
    EXPECT_EQ(generationBudget(ChatterboxNanoOutputCapacity::standard, 150), cases[0].budget);
    EXPECT_EQ(generationBudget(ChatterboxNanoOutputCapacity::extended, 150), cases[1].budget);
}

TEST(ChatterboxNanoSynthesizerGeneration, StartOfSpeechIsFedBackAndPenalisedButNeverCounted) {
    // Penalty 2 turns a 100 against 90 lead into 50 against 90: the penalised token loses for
    // every draw, the unpenalised one wins but for a draw below e^-10.
    const auto favour = [](std::int64_t penalised, std::int64_t other) {
        // Both contenders are given finite logits above the rest, so that the penalty alone
        // decides between them.
        std::vector<float> logits = nanoPeakLogits(penalised);
        logits[static_cast<std::size_t>(penalised)] = 100.0f;
        logits[static_cast<std::size_t>(other)] = 90.0f;
        return logits;
    };
    NanoRig rig;
    rig.geometry.flowTokenBucket = 2 + 3 + 1;  // two prompt tokens, the tail, one speech token
    // Nothing sampled yet: the history is the start of speech, so 4 wins over it.
    rig.prefillOptions.logits = [&](std::int64_t, std::span<const float>) { return favour(kNanoStart, 4); };
    rig.decodeOptions.logits = [&](std::int64_t, std::span<const float> fed) {
        // The first value of the fed row is the token's id. The run goes: the prefill gives 4,
        // feeding 4 gives the start token, feeding that gives 9, which is the second counted token
        // and raises the error before it is fed.
        if (fed[0] == 4.0f) return nanoPeakLogits(kNanoStart);
        // 6561 stays in the history after it was sampled: 9 wins.
        return favour(kNanoStart, 9);
    };
    const auto synthesizer = rig.make();
    // Speech 4 and 9 exceed the budget of one only at 9: 6561 did not count.
    EXPECT_EQ(nanoErrorOf(synthesizer, "hi", 2.0f), ChatterboxError::generationTooLong(2, 1).errorDescription());
    // "hi" is normalised to "Hi.", three tokens, so L is 3 + 3 + 1 = 7 and the two decode
    // predictions run at positions 7 and 8. The start token takes up a position although it does
    // not count as speech.
    const std::int64_t L = rig.conditioningRows + 3 + 1;
    EXPECT_EQ(rig.decode->fedPositions(), (std::vector<std::int64_t>{L, L + 1}));
    const auto& speech = synthesizer.models().tables->speechEmb;
    const auto row = [&](std::int64_t t) { return std::vector<float>(speech.row(t).begin(), speech.row(t).end()); };
    EXPECT_EQ(rig.decode->fedEmbeddings(), (std::vector<std::vector<float>>{row(4), row(kNanoStart)}));
}

TEST(ChatterboxNanoSynthesizerGeneration, FullSizeDecodeStateIsSeededFromThePrefillCaches) {
    NanoRig rig;
    rig.geometry = ChatterboxNanoGeometry::full(ChatterboxNanoOutputCapacity::standard);
    // Guards the premise of the test: if the full sizes changed, the checks of the first and last
    // entries below would no longer cover the intended layout.
    ASSERT_EQ(rig.geometry.layerCount * rig.geometry.kvValuesPerLayer, 12 * 1179648);
    // Sampling the start of speech makes exactly one decode prediction run, which is when the
    // state can be read, while adding no speech token; the call then ends with the same error as
    // an immediate stop.
    rig.prefillOptions.logits = [](std::int64_t, std::span<const float>) { return nanoPeakLogits(kNanoStart); };
    const auto synthesizer = rig.make();
    EXPECT_EQ(nanoErrorOf(synthesizer, "hi"),
              ChatterboxError::processingFailed("no speech tokens generated").errorDescription());
    const auto ends = rig.decode->stateEnds();
    ASSERT_EQ(ends.size(), 1u);
    const std::int64_t last = rig.geometry.kvValuesPerLayer - 1;
    ASSERT_EQ(ends[0].firstKeys.size(), 12u);
    // Comparing both ends of the keys and of the values in every layer shows a copy that is too
    // short, shifted or mixed up between the two caches, without comparing more than a million
    // values per layer. The last argument of nanoKvValue selects values (true) or keys (false).
    for (std::int64_t l = 0; l < 12; ++l) {
        const auto i = static_cast<std::size_t>(l);
        EXPECT_EQ(ends[0].firstKeys[i], chatterboxtest::nanoKvValue(l, 0, false)) << l;
        EXPECT_EQ(ends[0].lastKeys[i], chatterboxtest::nanoKvValue(l, last, false)) << l;
        EXPECT_EQ(ends[0].firstValues[i], chatterboxtest::nanoKvValue(l, 0, true)) << l;
        EXPECT_EQ(ends[0].lastValues[i], chatterboxtest::nanoKvValue(l, last, true)) << l;
    }
}

// ---- sampling ----

// The sampler's logits after one call, with the draw it made; checks that exactly one draw was made.
struct NanoSample {
    std::int64_t token;
    // As the sampler left them: scaled, filtered and penalised, before they are turned into
    // weights.
    std::vector<float> logits;
};

// The logits are taken by value because the sampler changes them in place, so a caller can reuse
// its vector for the next case.
NanoSample nanoSample(std::vector<float> logits, std::vector<std::int64_t> history, float temperature,
                      std::int64_t topK, float topP, float penalty, std::uint64_t seed = 0) {
    std::uint64_t rng = seed;
    const std::int64_t token =
        ChatterboxNanoSynthesizer::sampleToken(logits, history, temperature, topK, topP, penalty, rng);
    // A second state starts from the same seed and is advanced once. Equal states mean one draw
    // was made, also where no token has any weight; otherwise later draws from the same stream
    // would depend on the shape of the logits.
    std::uint64_t once = seed;
    splitMix64NextDouble(once);
    EXPECT_EQ(rng, once);
    return {token, std::move(logits)};
}

TEST(ChatterboxNanoSampler, FiltersInOrderTemperatureTopKTopPPenalty) {
    struct Case {
        const char* what;
        std::vector<float> logits;
        std::vector<std::int64_t> history;
        float temperature;
        std::int64_t topK;
        float topP;
        float penalty;
        std::vector<float> expected;
    };
    // Logits {0, 0, log 0.5} have weights 1, 1, 0.5 and so shares 0.4, 0.4, 0.2. Top-p keeps
    // tokens from the largest down until their sum reaches the limit: 0.3 needs one token, 0.5
    // needs two (0.8) and 0.9 needs all three. Between equal shares the lower index goes first.
    const float half = std::log(0.5f);
    // Temperature divides, and 0 or less leaves the logits alone. Top-k keeps whatever is not
    // below the k-th largest logit, so k = 2 over {3, 1, 3, 2, 3} has the threshold 3 and keeps
    // three tokens. The penalty divides a positive logit (2 becomes 1) and multiplies a negative
    // one (−2 becomes −4), which lowers both; a token listed twice in the history is penalised
    // once, and a cut token stays at −infinity.
    const Case cases[] = {
        {"temperature 0.5", {1, -2}, {}, 0.5f, 0, 1, 1, {2, -4}},
        {"temperature 1", {1, -2}, {}, 1.0f, 0, 1, 1, {1, -2}},
        {"temperature 0", {1, -2}, {}, 0.0f, 0, 1, 1, {1, -2}},
        {"temperature below 0", {1, -2}, {}, -0.5f, 0, 1, 1, {1, -2}},
        {"top-k keeps ties", {3, 1, 3, 2, 3}, {}, 1, 2, 1, 1, {3, -kNanoInf, 3, -kNanoInf, 3}},
        {"top-k 4", {3, 1, 3, 2, 3}, {}, 1, 4, 1, 1, {3, -kNanoInf, 3, 2, 3}},
        {"top-k all", {3, 1, 3, 2, 3}, {}, 1, 5, 1, 1, {3, 1, 3, 2, 3}},
        {"top-k 0", {3, 1, 3, 2, 3}, {}, 1, 0, 1, 1, {3, 1, 3, 2, 3}},
        {"top-p first", {0, 0, half}, {}, 1, 0, 0.3f, 1, {0, -kNanoInf, -kNanoInf}},
        {"top-p two", {0, 0, half}, {}, 1, 0, 0.5f, 1, {0, 0, -kNanoInf}},
        {"top-p all", {0, 0, half}, {}, 1, 0, 0.9f, 1, {0, 0, half}},
        {"top-p ties by index", {half, 0, 0}, {}, 1, 0, 0.3f, 1, {-kNanoInf, 0, -kNanoInf}},
        {"top-p after temperature", {0, 0, 2 * half}, {}, 2, 0, 0.5f, 1, {0, 0, -kNanoInf}},
        {"penalty once per token", {2, -2, 1, -kNanoInf, 5}, {0, 0, 1, 3, 1}, 1, 0, 1, 2, {1, -4, 1, -kNanoInf, 5}},
        {"penalty skips cut tokens", {5, 4, 1}, {2, 1}, 1, 2, 1, 2, {5, 2, -kNanoInf}},
    };
    // The comparison is exact, which works because the surviving values are small whole numbers or
    // pass through unchanged.
    for (const Case& c : cases) {
        EXPECT_EQ(nanoSample(c.logits, c.history, c.temperature, c.topK, c.topP, c.penalty).logits, c.expected)
            << c.what;
    }
}

TEST(ChatterboxNanoSampler, DrawWalksUnnormalisedWeightsWithOneSinglePrecisionTarget) {
    std::uint64_t zero = 0;
    const double first = splitMix64NextDouble(zero);
    // Pins the first draw of seed 0, since the expected tokens below are worked out from this
    // number.
    EXPECT_EQ(first, 0.8833108082136426);
    struct Case {
        std::vector<float> logits;
        std::int64_t token;
    };
    // Seed 0: r = s × 0.8833.
    const Case cases[] = {
        {{0, 0, 0, 0}, 3},                  // r = 3.53 runs out at the fourth weight
        {{0, -kNanoInf, 0, 0}, 3},          // r = 2.65: weights 1, 1, 1 at indices 0, 2, 3
        {{std::log(8.0f), 0}, 0},           // r = 7.95 ≤ 8
        {{0, std::log(8.0f)}, 1},           // the small weight first, then the big one
        {{-kNanoInf, -kNanoInf}, 0},        // nothing to draw from
        {{-kNanoInf, 0, -kNanoInf}, 1},
    };
    // The sampler subtracts the weights from the target in index order and takes the index where
    // it reaches zero or less. For four equal logits 3.53 falls to 2.53, 1.53, 0.53 and −0.47,
    // which gives index 3.
    for (const Case& c : cases) {
        EXPECT_EQ(nanoSample(c.logits, {}, 1, 0, 1, 1).token, c.token) << ::testing::PrintToString(c.logits);
    }
    // The target is computed in single precision: s × u rounds to a float, then walks the floats.
    const std::vector<float> logits = {0, std::log(3.0f), 0};
    const float s = 1.0f + 3.0f + 1.0f;
    float r = s * static_cast<float>(first);
    std::int64_t expected = 0;
    for (std::int64_t i = 0; i < 3; ++i) {
        r -= std::exp(logits[static_cast<std::size_t>(i)] - std::log(3.0f));
        expected = i;
        if (r <= 0) break;
    }
    EXPECT_EQ(nanoSample(logits, {}, 1, 0, 1, 1).token, expected);
}

TEST(ChatterboxNanoSampler, NeutralSettingsLeaveTheRawWeights) {
    std::vector<float> logits(64);
    std::uint64_t fill = 99;
    // Spreads the 64 logits over −3 to 3 from a fixed seed, so the values are varied but the same
    // on every run.
    for (float& v : logits) v = static_cast<float>(splitMix64NextDouble(fill) * 6.0 - 3.0);
    struct Case {
        float temperature;
        std::int64_t topK;
        float topP;
    };
    // Different ways of switching the filters off: a temperature of 1, 0 or below, a top-k of 0,
    // below 0, equal to the 64 logits or above them, and a top-p of 1 or more.
    const Case cases[] = {{1, 0, 1}, {0, 64, 1.5f}, {-1, -3, 1}, {1, 1000, 2}};
    for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
        // The draw over exp(x − max) of the untouched logits.
        float m = -kNanoInf;
        for (float v : logits) m = std::max(m, v);
        std::vector<float> w;
        float s = 0;
        // The sum is built up in index order in single precision, since another order could round
        // differently and move the target across a weight's edge.
        for (float v : logits) s += w.emplace_back(std::exp(v - m));
        std::uint64_t rng = seed;
        float r = s * static_cast<float>(splitMix64NextDouble(rng));
        std::int64_t expected = 0;
        for (std::size_t i = 0; i < w.size(); ++i) {
            r -= w[i];
            expected = static_cast<std::int64_t>(i);
            if (r <= 0) break;
        }
        for (const Case& c : cases) {
            // The history holds two tokens, yet a penalty of 1 must leave them unchanged.
            const NanoSample sample = nanoSample(logits, {3, 7}, c.temperature, c.topK, c.topP, 1.0f, seed);
            EXPECT_EQ(sample.logits, logits);
            EXPECT_EQ(sample.token, expected) << seed;
        }
    }
}

// ---- whole synthesis ----

TEST(ChatterboxNanoSynthesizerRun, SpeechWithItsSilenceTailGoesToTheFlowAndTheDrawsContinue) {
    NanoRig rig;
    rig.prefillOptions.logits = [](std::int64_t, std::span<const float>) { return nanoPeakLogits(5); };
    // Any fed token other than 5 leads to the stop token, so the script runs 5, 6, stop.
    rig.decodeOptions.logits = [](std::int64_t, std::span<const float> fed) {
        return nanoPeakLogits(fed[0] == 5.0f ? 6 : kNanoStop);
    };
    const auto synthesizer = rig.make();
    const std::uint64_t seed = 42;
    // The filters are active here, but the scripted peaks leave them no other token to choose.
    const auto result = synthesizer.synthesize("hi", 0.8f, 1000, 0.95f, 1.2f, seed);

    EXPECT_EQ(result.decodeSteps, 3);  // 5, 6, then the stop token
    EXPECT_EQ(rig.decode->model()->predictionCount(), 2u);
    // The two sampled tokens and the silence tail; the stop token is a step but not speech.
    EXPECT_EQ(result.speechTokenCount, 2 + 3);
    const auto calls = rig.flow.log->calls();
    ASSERT_EQ(calls.size(), 1u);
    // The flow input is the voice's prompt (11, 12), the speech and the tail, padded with zeros to
    // the bucket of 20. The length passed beside it is 7, so the padding is not taken for tokens.
    std::vector<std::int32_t> tokens = {11, 12, 5, 6, 4299, 4299, 4299};
    tokens.resize(static_cast<std::size_t>(rig.geometry.flowTokenBucket), 0);
    EXPECT_EQ(calls[0].tokens, tokens);
    EXPECT_EQ(calls[0].tokenLength, 2 + 5);
    // 960 samples per token handed on when the vocoder fills its bucket.
    EXPECT_EQ(result.samples.size(), 960u * 5);

    // One draw per sampling step, then the flow noise from the same stream.
    std::uint64_t rng = seed;
    // Skips the draws for 5, 6 and stop. The flow's first noise value must then be the next one in
    // the stream, so an extra or missing draw in sampling would show up here.
    for (int i = 0; i < 3; ++i) splitMix64NextDouble(rng);
    EXPECT_EQ(calls[0].z.at(0), ChatterboxStages::standardNormal(rng));
    for (double t : {result.prefillSeconds, result.decodeSeconds, result.flowSeconds, result.vocoderSeconds}) {
        EXPECT_GE(t, 0.0);
    }
}

TEST(ChatterboxNanoSynthesizerRun, ATemperatureNotFiniteOrBelowZeroRunsNoModel) {
    NanoRig rig;
    rig.prefillOptions.logits = [](std::int64_t, std::span<const float>) { return nanoPeakLogits(5); };
    rig.decodeOptions.logits = [](std::int64_t, std::span<const float>) { return nanoPeakLogits(kNanoStop); };
    const auto synthesizer = rig.make();
    // The sampling step itself accepts a negative temperature and leaves the logits unscaled; the
    // whole synthesis rejects it before running a model.
    for (const float temperature : {std::numeric_limits<float>::quiet_NaN(), kNanoInf, -kNanoInf, -0.5f}) {
        SCOPED_TRACE(temperature);
        const auto error = testsupport::thrownBy<std::invalid_argument>(
            [&] { synthesizer.synthesize("hi", temperature, 1000, 0.95f, 1.2f, 0); });
        // Searching backwards from position 0 can only match at the start, so this checks the
        // beginning of the message and leaves the rest of its wording open.
        EXPECT_EQ(std::string(error.what()).rfind("Chatterbox Nano temperature must be a finite number of at least 0", 0),
                  0u)
            << error.what();
    }
    // Checked once after the loop, so the zero counts cover all four rejected calls.
    EXPECT_EQ(rig.prefill->model()->predictionCount(), 0u);
    EXPECT_EQ(rig.decode->model()->predictionCount(), 0u);
    EXPECT_TRUE(rig.flow.log->calls().empty());
    EXPECT_TRUE(rig.vocoder.log->calls().empty());

    // 0 leaves the logits unscaled: the scripted token and the silence tail are spoken.
    const auto result = synthesizer.synthesize("hi", 0.0f, 1000, 0.95f, 1.2f, 0);
    // Token 5 from the prefill, then stop from the first decode prediction: one speech token and
    // the three of silence.
    EXPECT_EQ(result.speechTokenCount, 1 + 3);
    EXPECT_EQ(result.samples.size(), 960u * 4);
}

TEST(ChatterboxNanoSynthesizerRun, StepBudgetEndsGenerationWithoutError) {
    struct Case {
        std::int64_t maxNewTokens;
        std::int64_t contextAfterPrefill;  // maxContext − L
        std::int64_t steps;
    };
    // The number of steps is the smaller of maxNewTokens and the context left after the prefill
    // less one: 3 against 99 gives 3, 1000 against 2 gives 2, and 1 against 99 gives 1.
    const Case cases[] = {{3, 100, 3}, {1000, 3, 2}, {1, 100, 1}};
    for (const Case& c : cases) {
        NanoRig rig;
        const std::int64_t L = rig.conditioningRows + 3 + 1;  // "Hi."
        rig.geometry.maxNewTokens = c.maxNewTokens;
        rig.geometry.maxContext = L + c.contextAfterPrefill;
        // A bucket of 40 leaves 40 − 2 − 3 = 35 speech tokens, more than the steps of each case,
        // so the speech budget's error cannot come first.
        rig.geometry.flowTokenBucket = 40;
        rig.geometry.melFrameBucket = 80;
        const auto always7 = [](std::int64_t, std::span<const float>) { return nanoPeakLogits(7); };
        rig.prefillOptions.logits = always7;
        rig.decodeOptions.logits = always7;
        const auto synthesizer = rig.make();
        const auto result = nanoSynthesizeNeutral(synthesizer, "hi");
        // No stop token was sampled, so each step added a speech token and the run ended normally
        // at its limit.
        EXPECT_EQ(result.decodeSteps, c.steps);
        // Every sampled speech token is fed back, the last one's logits unused.
        EXPECT_EQ(rig.decode->model()->predictionCount(), static_cast<std::size_t>(c.steps));
        EXPECT_EQ(result.speechTokenCount, c.steps + 3);
        EXPECT_LE(result.samples.size(), static_cast<std::size_t>(960 * (c.steps + 3)));
    }
}

TEST(ChatterboxNanoSynthesizerRun, SameSeedGivesIdenticalSamples) {
    // Ten equally likely speech tokens and a rarer stop: the tokens follow the seed.
    const auto spread = [](std::int64_t, std::span<const float>) {
        // Supplies a vector of full length; the ten speech logits are then levelled at 0. The
        // repetition penalty does not change a logit of 0, so the ten stay equally likely whatever
        // has been sampled before.
        std::vector<float> logits = nanoPeakLogits(0);
        for (std::size_t t = 0; t < 10; ++t) logits[t] = 0.0f;
        logits[kNanoStop] = -1.0f;
        return logits;
    };
    const auto run = [&](std::uint64_t seed) {
        NanoRig rig;
        // At most 12 speech tokens with two prompt tokens and the tail make 17, which fits the
        // bucket of 20, so no seed can run into the length error.
        rig.geometry.maxNewTokens = 12;
        rig.geometry.flowTokenBucket = 20;
        rig.prefillOptions.logits = spread;
        rig.decodeOptions.logits = spread;
        const auto synthesizer = rig.make();
        const auto result = synthesizer.synthesize("hi", 0.8f, 1000, 0.95f, 1.2f, seed);
        // Both are returned by value, as the rig and its recorded calls end with this lambda. A
        // new rig for each run also means that equal results come from the seed and not from state
        // left by an earlier run.
        return std::pair(result.samples, rig.flow.log->calls().at(0).tokens);
    };
    const auto first = run(7);
    const auto again = run(7);
    EXPECT_EQ(first.first, again.first);
    EXPECT_EQ(first.second, again.second);
    EXPECT_NE(run(8).first, first.first);
}

}  // namespace
}  // namespace coravox
