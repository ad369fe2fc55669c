/*
 * Runs SenseVoiceManager on scripted models, which record what reaches them and return what the
 * test chooses. SenseVoiceRig ties the two models, an eight-token vocabulary and a manager
 * together. markedSamples makes audio that can be recognised again in the features, and
 * helloWorldRows answers with logits that reveal decoding past the valid frames. Config, tag
 * splitting, CTC collapse and argmax are tested without a manager, and the last test loads one
 * through a loopback hub into a temporary folder.
 */
#include "engine/asr-extra/sensevoice/sensevoice_manager.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/asr-extra/sensevoice/sensevoice_config.h"
#include "engine/asr-extra/sensevoice/testing/sensevoice_scripted_models.h"
#include "engine/foundation/core/asr_error.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/console_lines.h"
#include "engine/vocabulary/decoding/ctc_greedy_decoding.h"
#include "platform/audio/testing/test_audio.h"
#include "platform/ml/float16.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace sensevoice_manager_test {

namespace fs = std::filesystem;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using sensevoicetest::EncoderCall;
using sensevoicetest::ScriptedEncoderOptions;
using sensevoicetest::ScriptedPreprocessorOptions;
using sensevoicetest::ScriptedSenseVoiceEncoder;
using sensevoicetest::ScriptedSenseVoicePreprocessor;
using sensevoicetest::rowsForIds;
using Ids = std::vector<std::int64_t>;

constexpr std::int64_t kSvFeatureDim = SenseVoiceConfig::featureDim;

// Token ids of the test table.
struct Tok {
    // Unscoped with a 64-bit base, so the names convert to the elements of Ids without casts,
    // while the struct keeps them out of the namespace.
    enum : std::int64_t { blank = 0, en = 1, neutral = 2, speech = 3, woitn = 4, hello = 5, world = 6, late = 7 };
};
// The words carry U+2581, the SentencePiece mark for a word start, which has to come out as a
// space for "hello world" to match. The tags have none.
const SenseVoiceModels::Vocabulary& senseVoiceTestVocabulary() {
    static const SenseVoiceModels::Vocabulary table{
        {Tok::blank, "<blank>"}, {Tok::en, "<|en|>"}, {Tok::neutral, "<|NEUTRAL|>"}, {Tok::speech, "<|Speech|>"},
        {Tok::woitn, "<|woitn|>"}, {Tok::hello, "\u2581hello"}, {Tok::world, "\u2581world"}, {Tok::late, "\u2581late"},
    };
    return table;
}
// One logits column for each id from 0 to 7; a new token in the table needs a higher count.
constexpr std::int64_t kTestTokens = 8;

// The four tags, then "hello world" over the speech frames, blanks up to the valid frames
// (frames + 4) and "late" on every frame after them, which must never be decoded.
std::vector<std::vector<float>> helloWorldRows(const EncoderCall& call) {
    // With 100 speech frames in bucket 128, rows 0 to 103 are valid and rows 104 to 131 say
    // "late".
    const std::int64_t valid = call.speechLength + 4;
    Ids ids;
    for (std::int64_t t = 0; t < call.bucket + 4; ++t) {
        // The doubled hello must merge into one word, and the blank before world must leave no
        // trace in the text.
        static const Ids start{Tok::en, Tok::neutral, Tok::speech, Tok::woitn, Tok::hello, Tok::hello, Tok::blank, Tok::world};
        // Tested before the script, so short input cuts the script as well: with 0 speech frames
        // only the four tags remain and hello, at row 4, is already "late".
        if (t >= valid) ids.push_back(Tok::late);
        else if (t < static_cast<std::int64_t>(start.size())) ids.push_back(start[static_cast<std::size_t>(t)]);
        else ids.push_back(Tok::blank);
    }
    return rowsForIds(ids, kTestTokens);
}

// Returned by value, so a test can change the type, padding or flags of its own copy and keep the
// script.
ScriptedEncoderOptions helloWorldEncoder() {
    ScriptedEncoderOptions options;
    options.script = helloWorldRows;
    return options;
}

// Samples of silence with 0.25 at the start of each 160-sample frame: the feature value 1 of a
// frame is then 0.25 × 32768 = 8192.
std::vector<float> markedSamples(std::size_t frames) {
    // The scripted preprocessor makes one frame from 160 samples unless its options fix the
    // number, so 100 frames take 16000 samples.
    std::vector<float> samples(frames * 160, 0.0f);
    for (std::size_t i = 0; i < samples.size(); i += 160) samples[i] = 0.25f;
    return samples;
}

// Member order matters: the manager is built from the models of the two scripted objects, so both
// must be declared before it. The ids 3 and 14 differ from the defaults 0 and 15, so a manager
// that ignored its arguments would be noticed.
struct SenseVoiceRig {
    explicit SenseVoiceRig(ScriptedPreprocessorOptions pre = {}, ScriptedEncoderOptions enc = helloWorldEncoder())
        : preprocessor(pre),
          encoder(std::move(enc)),
          manager(SenseVoiceModels{preprocessor.model(), encoder.model(), senseVoiceTestVocabulary()}, 3, 14) {}

    ScriptedSenseVoicePreprocessor preprocessor;
    ScriptedSenseVoiceEncoder encoder;
    SenseVoiceManager manager;
};

float speechAt(const EncoderCall& call, std::int64_t frame, std::int64_t value) {
    // Rows lie end to end, so value 1 of frame 2 is element 1121. at() throws on an index outside
    // the recorded input instead of reading beyond it.
    return call.speech.at(static_cast<std::size_t>(frame * kSvFeatureDim + value));
}

TEST(SenseVoiceConfigTest, BucketsAreTheFirstThatHoldTheFrames) {
    // Most cases sit on either side of a limit, such as 128 and 129. For 1801 and 5000 the answer
    // is smaller than the question, which is why the manager cuts the frames first.
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases{
        {0, 128}, {128, 128}, {129, 256}, {256, 256}, {257, 512}, {1024, 1024},
        {1025, 1800}, {1800, 1800}, {1801, 1800}, {5000, 1800},
    };
    for (const auto& [frames, bucket] : cases) EXPECT_EQ(SenseVoiceConfig::pickBucket(frames), bucket) << frames;
    EXPECT_EQ(SenseVoiceConfig::maxFrames, 1800);
    EXPECT_EQ(SenseVoiceConfig::featureDim, 560);
    EXPECT_EQ(SenseVoiceConfig::defaultLanguage, 0);
    EXPECT_EQ(SenseVoiceConfig::defaultTextNorm, 15);
}

TEST(SenseVoiceTranscriptionTest, TagsAreSplitOffAndOneIsTheLanguage) {
    struct Case {
        std::string raw, text;
        std::optional<std::string> language;
        std::vector<std::string> tags;
    };
    // A known language code wins wherever it stands, so Speech followed by ja gives ja; with no
    // known code the first tag is taken, as with HAPPY and EN. Text is trimmed at its ends only,
    // so removing a tag between two words leaves both spaces around it. In the case of <|a<|zh|>
    // the first opener never closes and stays in the text.
    const std::vector<Case> cases{
        {"<|en|><|NEUTRAL|><|Speech|><|woitn|> hello world", "hello world", "en", {"en", "NEUTRAL", "Speech", "woitn"}},
        {"<|Speech|><|ja|>konnichiwa", "konnichiwa", "ja", {"Speech", "ja"}},
        {"<|HAPPY|><|EN|> hi", "hi", "HAPPY", {"HAPPY", "EN"}},  // codes are case-sensitive
        {"<|nospeech|><|yue|>", "", "nospeech", {"nospeech", "yue"}},
        {"<|xyz|> word", "word", "xyz", {"xyz"}},
        {"plain text", "plain text", std::nullopt, {}},
        {"before <|ko|> after", "before  after", "ko", {"ko"}},
        {"<||>x", "x", "", {""}},
        {"<|a|b|> c", "<|a|b|> c", std::nullopt, {}},  // a tag holds no bar
        {"<|a<|zh|>", "<|a", "zh", {"zh"}},
        {"\tline\n<|en|>two  ", "line\ntwo", "en", {"en"}},
        {"<|en|>\u00e9t\u00e9 <|BGM|>", "\u00e9t\u00e9", "en", {"en", "BGM"}},
    };
    for (const Case& c : cases) {
        const SenseVoiceTranscription result = SenseVoiceTranscription::fromRawText(c.raw);
        EXPECT_EQ(result.text, c.text) << c.raw;
        EXPECT_EQ(result.language, c.language) << c.raw;
        EXPECT_EQ(result.tags, c.tags) << c.raw;
    }
}

TEST(SenseVoiceDecodingTest, RepeatsCollapseUnlessABlankSeparatesThem) {
    // In 5 5 0 5 7 7 the first pair merges, the blank lets the next 5 count anew, and the sevens
    // merge, leaving 5 5 7.
    const std::vector<std::pair<Ids, Ids>> cases{
        {{5, 5, 0, 5, 7, 7}, {5, 5, 7}},
        {{0, 0, 0}, {}},
        {{}, {}},
        {{3, 3, 3}, {3}},
        {{0, 4, 0, 4, 4, 2}, {4, 4, 2}},
    };
    for (const auto& [frames, kept] : cases) EXPECT_EQ(collapseCtcTokenIds(frames, SenseVoiceConfig::blankId), kept);
    // Nothing is left after the collapse, so the table's "<blank>" must not appear in the text.
    EXPECT_EQ(decodeCtcTokenIds(collapseCtcTokenIds(Ids{0, 0}, 0), senseVoiceTestVocabulary()), "");
}

TEST(SenseVoiceDecodingTest, TheBestTokenOfEachFrameIsReadThroughTheStrides) {
    // The third row is entirely negative: a maximum starting from 0 instead of the row's first
    // score would choose id 0 there, not 3.
    const std::vector<std::vector<float>> rows{
        {0.0f, 1.0f, 3.0f, 3.0f},  // a tie: the lower id
        {2.0f, -1.0f, 0.5f, 1.0f},
        {-3.0f, -2.0f, -2.5f, -1.5f},
        {0.0f, 0.0f, 0.0f, 7.0f},
    };
    const Ids best{2, 0, 3, 3};
    struct Case {
        MultiArrayDataType type;
        std::int64_t padding;
    };
    // The three types take the three routes of argmaxPerFrame: float32 is read in place, float16
    // is widened in one call, and float64 is fetched value by value.
    for (const Case c : {Case{MultiArrayDataType::float16, 3}, Case{MultiArrayDataType::float32, 3},
                         Case{MultiArrayDataType::float32, 0}, Case{MultiArrayDataType::float16, 0},
                         Case{MultiArrayDataType::float64, 2}}) {
        const MultiArray logits = sensevoicetest::makePaddedLogits(rows, c.type, c.padding);
        EXPECT_EQ(argmaxPerFrame(logits, 4), best) << platform::ml::dataTypeName(c.type) << " " << c.padding;
        // Asking for fewer frames than the array holds gives the leading ids, as the manager does
        // when it leaves out padding frames.
        EXPECT_EQ(argmaxPerFrame(logits, 2), Ids(best.begin(), best.begin() + 2));
        EXPECT_EQ(argmaxPerFrame(logits, 0), Ids{});
    }

    // Columns apart, rows next to each other: the transposed storage of the same scores.
    MultiArray transposed({1, 4, 4}, MultiArrayDataType::float16);
    for (std::int64_t t = 0; t < 4; ++t) {
        // Token and frame swap places, so the score of token v in frame t is stored at v × 4 + t.
        for (std::int64_t v = 0; v < 4; ++v) transposed.setValue({0, v, t}, rows[t][v]);
    }
    // The strides swap them back: a frame is 1 element on and a token 4. Token 2 of frame 1 is
    // read at 1 + 2 × 4 = 9, just where the loop stored it.
    EXPECT_EQ(argmaxPerFrame(transposed.view(0, {1, 4, 4}, {16, 1, 4}), 4), best);

    // With no tokens there is no score to read, yet each frame still gets an id, the blank.
    EXPECT_EQ(argmaxPerFrame(MultiArray({1, 3, 0}, MultiArrayDataType::float16), 3), (Ids{0, 0, 0}));
    // Four frames of a T of 3, then logits of rank 2: both must be refused before a stride is
    // used.
    EXPECT_THROW(argmaxPerFrame(MultiArray({1, 3, 4}, MultiArrayDataType::float16), 4), std::invalid_argument);
    EXPECT_THROW(argmaxPerFrame(MultiArray({3, 4}, MultiArrayDataType::float16), 1), std::invalid_argument);
}

TEST(SenseVoiceManagerTest, HundredFramesFillTheSmallestBucketAndDecodeUpToFrame104) {
    SenseVoiceRig rig;
    const std::vector<float> samples = markedSamples(100);
    const SenseVoiceTranscription result = rig.manager.transcribeDetailed(samples);

    EXPECT_EQ(result.text, "hello world");
    EXPECT_EQ(result.language, "en");
    EXPECT_EQ(result.tags, (std::vector<std::string>{"en", "NEUTRAL", "Speech", "woitn"}));

    ASSERT_EQ(rig.preprocessor.waveforms().size(), 1u);
    const std::vector<float> waveform = rig.preprocessor.waveforms().front();
    ASSERT_EQ(waveform.size(), samples.size());
    // 0.25 × 32768, which shows that scaling happens before the preprocessor and only once.
    EXPECT_EQ(waveform[0], 8192.0f);
    EXPECT_EQ(waveform[1], 0.0f);

    ASSERT_EQ(rig.encoder.calls().size(), 1u);
    const EncoderCall call = rig.encoder.calls().front();
    EXPECT_EQ(call.bucket, 128);
    EXPECT_EQ(call.speechLength, 100);
    EXPECT_EQ(call.language, 3);
    EXPECT_EQ(call.textNorm, 14);
    // Value 0 holds the frame's own index, so a shifted or repeated frame shows up at once; the
    // last value shows that the copy reaches column 559.
    for (std::int64_t t = 0; t < 100; ++t) {
        EXPECT_EQ(speechAt(call, t, 0), static_cast<float>(t));
        EXPECT_EQ(speechAt(call, t, 1), 8192.0f);
        EXPECT_EQ(speechAt(call, t, 2), 0.25f);
        EXPECT_EQ(speechAt(call, t, kSvFeatureDim - 1), 1.0f);
    }
    // From element 56000 on, the rows are padding and must be zero. ASSERT stops at the first bad
    // value, where EXPECT could report thousands.
    for (std::size_t i = 100 * kSvFeatureDim; i < call.speech.size(); ++i) ASSERT_EQ(call.speech[i], 0.0f) << i;

    // A second run on the same manager, so it also shows that nothing from the first one lingers.
    EXPECT_EQ(rig.manager.transcribe(std::span<const float>(samples)), result.text);
}

TEST(SenseVoiceManagerTest, FramesPickTheirBucketAndOnlyOverlongAudioIsCutWithOneWarning) {
    struct Case {
        std::int64_t frames, bucket, length;
        bool warns;
    };
    const std::vector<Case> cases{
        {0, 128, 0, false}, {128, 128, 128, false}, {129, 256, 129, false},
        {1025, 1800, 1025, false}, {1800, 1800, 1800, false}, {1801, 1800, 1800, true},
    };
    for (const Case& c : cases) {
        ScriptedPreprocessorOptions options;
        // Fixes the number of frames whatever the audio's length, so 160 samples are enough to
        // test 1801 frames.
        options.frames = c.frames;
        SenseVoiceRig rig(options);
        // Must exist before the transcription whose lines it collects; a new one for each case
        // keeps their warnings apart.
        hubtest::ScopedConsoleLines console;
        const SenseVoiceTranscription result = rig.manager.transcribeDetailed(markedSamples(1));
        const std::vector<std::string> lines = console.take();
        if (c.warns) {
            // Comparing the whole list, not searching in it, proves that there was one warning and
            // no other line.
            EXPECT_EQ(lines, (std::vector<std::string>{
                                 "[WARN] [Coravox.SenseVoiceManager] Audio exceeds max length; truncating 1801 \u2192 1800 frames"}));
        } else {
            EXPECT_TRUE(lines.empty()) << c.frames << ": " << (lines.empty() ? "" : lines.front());
        }
        ASSERT_EQ(rig.encoder.calls().size(), 1u);
        const EncoderCall call = rig.encoder.calls().front();
        EXPECT_EQ(call.bucket, c.bucket) << c.frames;
        EXPECT_EQ(call.speechLength, c.length) << c.frames;
        // Without frames there is no last row to look at, and the index would be negative.
        if (c.length > 0) {
            // For 1801 frames the last row kept is number 1799, so the cut falls at the end of the
            // audio and not at its start.
            EXPECT_EQ(speechAt(call, c.length - 1, 0), static_cast<float>(c.length - 1)) << c.frames;
        }
        // With length 0 only the four query rows are decoded. They hold nothing but tags, and the
        // text is empty.
        EXPECT_EQ(result.text, c.length == 0 ? "" : "hello world") << c.frames;
    }
}

TEST(SenseVoiceManagerTest, FeaturesOfAnyLayoutAndLogitsOfEitherWidthDecodeAlike) {
    struct Case {
        MultiArrayDataType featureType;
        std::int64_t featurePadding;
        MultiArrayDataType logitsType;
        std::int64_t logitsPadding;
    };
    // Only the first case meets the condition for the block copy, contiguous float32. The others
    // read the features through strides or widen them, and the logits vary in type and padding
    // independently.
    for (const Case c : {Case{MultiArrayDataType::float32, 0, MultiArrayDataType::float16, 3},
                         Case{MultiArrayDataType::float32, 5, MultiArrayDataType::float16, 0},
                         Case{MultiArrayDataType::float16, 4, MultiArrayDataType::float32, 2},
                         Case{MultiArrayDataType::float16, 0, MultiArrayDataType::float32, 0}}) {
        ScriptedPreprocessorOptions pre;
        pre.dataType = c.featureType;
        pre.padding = c.featurePadding;
        ScriptedEncoderOptions enc = helloWorldEncoder();
        enc.dataType = c.logitsType;
        enc.padding = c.logitsPadding;
        SenseVoiceRig rig(pre, enc);
        EXPECT_EQ(rig.manager.transcribe(std::span<const float>(markedSamples(20))), "hello world");
        const EncoderCall call = rig.encoder.calls().front();
        // Exact comparison works even after float16: 8192, 0.25 and the indices up to 19 are all
        // exactly representable in it.
        for (std::int64_t t = 0; t < 20; ++t) {
            ASSERT_EQ(speechAt(call, t, 0), static_cast<float>(t));
            ASSERT_EQ(speechAt(call, t, 1), 8192.0f);
            ASSERT_EQ(speechAt(call, t, 3), 0.25f);
            ASSERT_EQ(speechAt(call, t, kSvFeatureDim - 1), 1.0f);
        }
    }
}

TEST(SenseVoiceManagerTest, ShortLogitsAreDecodedOverAllTheirFrames) {
    ScriptedEncoderOptions enc;
    // 100 speech frames, yet only six output frames; the last one is decoded too.
    enc.script = [](const EncoderCall&) { return rowsForIds({Tok::en, Tok::hello, Tok::blank, Tok::hello, Tok::world, Tok::late}, kTestTokens); };
    SenseVoiceRig rig({}, enc);
    // The frame count is min(100 + 4, 6) = 6, so the row that says "late" is valid here. The blank
    // between the two hellos keeps them apart.
    const SenseVoiceTranscription result = rig.manager.transcribeDetailed(markedSamples(100));
    EXPECT_EQ(result.text, "hello hello world late");
    EXPECT_EQ(result.language, "en");
}

TEST(SenseVoiceManagerTest, EmptyAudioReachesThePreprocessorAsItIs) {
    SenseVoiceRig rig;
    // No shortcut handles empty audio: both models still run, and the encoder gets the smallest
    // bucket filled with zeros.
    const SenseVoiceTranscription result = rig.manager.transcribeDetailed({});
    ASSERT_EQ(rig.preprocessor.waveforms().size(), 1u);
    EXPECT_TRUE(rig.preprocessor.waveforms().front().empty());
    EXPECT_EQ(rig.encoder.calls().front().speechLength, 0);
    // Only the four query frames count.
    EXPECT_EQ(result.text, "");
    // The tags come from the query rows, which are there even without speech.
    EXPECT_EQ(result.tags, (std::vector<std::string>{"en", "NEUTRAL", "Speech", "woitn"}));
}

TEST(SenseVoiceManagerTest, MissingOrMalformedOutputsAreProcessingFailures) {
    ScriptedPreprocessorOptions noFeatures;
    noFeatures.declaresFeatures = false;
    ScriptedEncoderOptions noLogits = helloWorldEncoder();
    noLogits.declaresLogits = false;

    // Outputs of the right names and wrong shapes, which a reader would run past.
    const auto fixedOutput = [](std::string name, MultiArray::Shape shape) {
        // The declared output has the same odd shape as the array made later, so model and
        // description agree and the manager's own check is what must object.
        platform::ml::ModelDescription description;
        description.outputDescriptionsByName =
            platform::ml::describe({platform::ml::multiArrayFeature(name, shape, MultiArrayDataType::float32)});
        // The inner lambda copies `name` and `shape`, because it runs during a prediction, long
        // after this call has returned.
        return std::make_shared<testsupport::SyntheticModel>(
            description, [name, shape](const platform::ml::FeatureProvider&, platform::ml::ModelState*,
                                       platform::ml::PredictionContext& output) {
                output.makeOutput(name, shape, MultiArrayDataType::float32);
            });
    };

    struct Case {
        std::string what;
        // A function rather than a value, so the set of models is put together only when its case
        // runs.
        std::function<SenseVoiceModels()> models;
        std::string message;
    };
    // The cases hold these four by reference, so they are declared first and live until the loop
    // is done. Each bad model is paired with a good one, so that the message can be pinned to one
    // of the two steps.
    ScriptedSenseVoicePreprocessor goodPre;
    ScriptedSenseVoiceEncoder goodEnc(helloWorldEncoder());
    ScriptedSenseVoicePreprocessor badPre(noFeatures);
    ScriptedSenseVoiceEncoder badEnc(noLogits);
    // The vocabularies are empty because no case gets as far as decoding. Messages are compared in
    // full, including the shape, since that is what tells a maintainer which output differs.
    const std::vector<Case> cases{
        {"no features", [&] { return SenseVoiceModels{badPre.model(), goodEnc.model(), {}}; },
         "SenseVoice preprocessor produced no `features`"},
        {"no logits", [&] { return SenseVoiceModels{goodPre.model(), badEnc.model(), {}}; },
         "SenseVoice encoder produced no `ctc_logits`"},
        {"narrow features", [&] { return SenseVoiceModels{fixedOutput("features", {1, 10, 80}), goodEnc.model(), {}}; },
         "SenseVoice preprocessor produced `features` of shape [1, 10, 80], expected [1, frames, 560]"},
        {"flat features", [&] { return SenseVoiceModels{fixedOutput("features", {10, 560}), goodEnc.model(), {}}; },
         "SenseVoice preprocessor produced `features` of shape [10, 560], expected [1, frames, 560]"},
        {"flat logits", [&] { return SenseVoiceModels{goodPre.model(), fixedOutput("ctc_logits", {1, 132}), {}}; },
         "SenseVoice encoder produced `ctc_logits` of shape [1, 132], expected [1, T, V]"},
    };
    for (const Case& c : cases) {
        SenseVoiceManager manager(c.models(), 0, 15);
        const ASRError error = testsupport::thrownBy<ASRError>([&] { manager.transcribeDetailed(markedSamples(10)); });
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed) << c.what;
        // The prefix belongs to the error kind, so the manager's own messages leave it out.
        EXPECT_EQ(error.errorDescription(), "ASR processing failed: " + c.message) << c.what;
    }
}

TEST(SenseVoiceManagerTest, AFileIsReadAt16kHzMono) {
    SenseVoiceRig rig;
    const testsupport::TempDir temp;
    const std::vector<float> samples = markedSamples(50);
    const fs::path file = temp.path() / "speech.wav";
    // Already 16 kHz mono float, so the conversion has nothing to change and the sample count can
    // be compared exactly.
    platform::testaudio::writeAudioFile(file, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 16000, 1, samples);
    EXPECT_EQ(rig.manager.transcribe(file), "hello world");
    EXPECT_EQ(rig.preprocessor.waveforms().front().size(), samples.size());
    EXPECT_EQ(rig.encoder.calls().front().speechLength, 50);
    // Only some exception is asked for: its type is the converter's choice, and the manager passes
    // it on.
    EXPECT_THROW(rig.manager.transcribe(temp.path() / "missing.wav"), std::exception);
}

TEST(SenseVoiceManagerTest, TranscriptionsRunOneAtATime) {
    std::atomic<bool> overlapped{false};
    std::atomic<int> encoderCalls{0};
    // The hook is needed to build the rig, yet has to look at the rig's preprocessor. The pointer
    // breaks that circle and must be set before the first thread starts, as the hook dereferences
    // it without a test.
    std::atomic<const ScriptedSenseVoicePreprocessor*> preprocessor{nullptr};
    ScriptedEncoderOptions enc = helloWorldEncoder();
    // The first encoder call stays a while: a second transcription that reached the
    // preprocessor meanwhile ran beside it.
    enc.duringCall = [&] {
        // The old value is compared, so only the first call waits. The increment is also the
        // signal that lets the main thread start the second transcription.
        if (encoderCalls++ != 0) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        // Waits up to 200 ms for an overlap to show itself and leaves early once one has.
        while (std::chrono::steady_clock::now() < until && !overlapped) {
            // The first transcription has recorded its own waveform by now, so a second entry
            // means that another one passed the lock.
            if (preprocessor.load()->waveforms().size() > 1) overlapped = true;
            std::this_thread::yield();
        }
    };
    SenseVoiceRig rig({}, enc);
    preprocessor = &rig.preprocessor;
    const std::vector<float> samples = markedSamples(10);
    std::string first;
    std::string second;
    std::thread one([&] { first = rig.manager.transcribe(std::span<const float>(samples)); });
    while (encoderCalls.load() == 0) std::this_thread::yield();
    // Started only once the first transcription is inside the encoder, and therefore holds the
    // mutex.
    std::thread two([&] { second = rig.manager.transcribe(std::span<const float>(samples)); });
    one.join();
    two.join();
    // Read after both joins, when no thread can change it any more.
    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(first, "hello world");
    EXPECT_EQ(second, "hello world");
    // Both must have reached the encoder: the second transcription waits for its turn and is not
    // dropped.
    EXPECT_EQ(rig.encoder.calls().size(), 2u);
}

TEST(SenseVoiceManagerTest, LoadingThroughTheHubUsesTheDefaultIds) {
    const testsupport::TempDir temp;
    // Moves the data folder into the temporary directory, so the download touches no real models.
    // It has to be set before load works out its paths.
    const testsupport::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", temp.path().string());
    testsupport::LoopbackModelHub hub;
    // The base URL is shared by the whole process, so it is put back below as soon as loading is
    // done.
    ModelRegistry::setBaseURL(hub.baseURL());
    for (const char* bundle : {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall_int8.mlmodelc"}) {
        hub.addFile("Quarnel/sensevoice-small-coreml", "main",
                    testsupport::HubFile::of(std::string(bundle) + "/coremldata.bin", "weights"));
    }
    hub.addFile("Quarnel/sensevoice-small-coreml", "main", testsupport::HubFile::of("vocab.json", R"({"0": "<blank>"})"));
    const fs::path folder = temp.path() / "Coravox" / "Models" / "sensevoice-small";
    ScriptedSenseVoicePreprocessor pre;
    ScriptedSenseVoiceEncoder enc(helloWorldEncoder());
    testsupport::SyntheticModelRegistry registry;
    // The downloaded bundles hold only placeholder bytes; the registry supplies a scripted model
    // for each path instead. The paths must therefore match exactly the folder that load fills.
    registry.add(folder / "SenseVoicePreprocessor.mlmodelc", [&](const platform::ml::ModelConfiguration&) { return pre.model(); });
    registry.add(folder / "SenseVoiceSmall_int8.mlmodelc", [&](const platform::ml::ModelConfiguration&) { return enc.model(); });

    const std::shared_ptr<SenseVoiceManager> manager = SenseVoiceManager::load(SenseVoiceEncoderPrecision::int8);
    ModelRegistry::setBaseURL(std::nullopt);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->language(), 0);
    EXPECT_EQ(manager->textNorm(), 15);
    // The JSON key "0" has become the integer 0, the type that decoding looks ids up by.
    EXPECT_EQ(manager->models().vocabulary, (SenseVoiceModels::Vocabulary{{0, "<blank>"}}));
    EXPECT_EQ(registry.lastConfiguration(folder / "SenseVoicePreprocessor.mlmodelc")->computeUnits,
              platform::ml::ComputeUnits::cpuOnly);
    // The getters alone would not show that the ids are used, so one run checks that the defaults
    // reach the encoder. The text is ignored, as this vocabulary knows only the blank.
    manager->transcribeDetailed(markedSamples(5));
    EXPECT_EQ(enc.calls().front().language, 0);
    EXPECT_EQ(enc.calls().front().textNorm, 15);
}

}  // namespace sensevoice_manager_test
}  // namespace coravox
