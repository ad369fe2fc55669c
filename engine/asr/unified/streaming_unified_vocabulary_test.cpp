/*
 * Streams silence through a StreamingUnifiedAsrManager with scripted networks and checks when
 * pending text is committed, when it is rescored against custom terms, and how much audio is kept
 * for that. The rig serves the networks from a temporary folder, loads them, and counts CTC
 * encoder calls to show rescoring. Tokens follow a count of 80 ms encoder frames, so their times
 * are exact: frame 150 is 12 s, or sample 192000. A test sets its terms, streams audio and then
 * compares the manager's committed and uncommitted state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/asr/unified/streaming_unified_asr_manager.h"
#include "engine/asr/unified/testing/streaming_unified_models.h"
#include "engine/asr/unified/testing/unified_scripted_models.h"
#include "engine/vocabulary/rescorer/testing/letter_ctc_fixture.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox::unifiedvocabtest {
namespace {

namespace fs = std::filesystem;

using unifiedtest::JointAnswer;
using unifiedtest::JointCall;
using unifiedtest::ScriptedUnifiedDecoder;
using unifiedtest::ScriptedUnifiedEncoder;
using unifiedtest::ScriptedUnifiedJoint;

constexpr std::int64_t kBlank = 1024;
constexpr std::int64_t kHello = 5, kVermar = 6, kWorld = 7, kIng = 8;
// U+2581 marks the start of a word and shows up as a space in the timings. "ing" lacks it and so
// extends the word before: vermar, ing, ing reads "vermaringing".
const std::map<std::int64_t, std::string> kPieces{
    {kHello, "\u2581hello"}, {kVermar, "\u2581vermar"}, {kWorld, "\u2581world"}, {kIng, "ing"}};
// 70 left, 13 chunk and 13 right frames. The first window needs chunk and right context: 26 * 1280
// = 33280 samples.
const UnifiedConfig kConfig{70, 13, 13, 16000, 1280, 128, 2, 640, kBlank, 10};  // 80 ms frames

// One token on each listed global frame. Every frame is decoded once and in order, so the
// frames are counted as the joint first sees them.
ScriptedUnifiedJoint::Script tokensOnFrames(std::map<std::int64_t, std::int64_t> tokens) {
    // Starts at -1 so that the first frame becomes 0. The count sits behind a shared pointer
    // because the lambda's own captures are const. Nothing sets it back, so one script serves one
    // stream.
    auto seen = std::make_shared<std::int64_t>(-1);
    return [tokens = std::move(tokens), seen](const JointCall& call) {
        // The call that follows a token on the same frame has indexOnFrame 1: it leaves the count
        // alone and gets blank, so a frame yields at most one token.
        if (call.indexOnFrame == 0) ++*seen;
        const auto token = tokens.find(*seen);
        if (call.indexOnFrame > 0 || token == tokens.end()) return JointAnswer{kBlank, 0.9f};
        return JointAnswer{token->second, 0.8f};
    };
}

// Zeros are enough, since the scripted joint answers by frame count and not by sound; the length
// is what matters.
platform::PcmBuffer silence(std::size_t count) {
    auto buffer = platform::PcmBuffer::make(*AudioConverter::monoFloatFormat(16000), static_cast<std::uint32_t>(count));
    buffer->setFrameLength(static_cast<std::uint32_t>(count));
    std::fill_n(buffer->floatChannelData(0), count, 0.0f);
    return std::move(*buffer);
}

CustomVocabularyContext termsOf(std::vector<std::string> texts) {
    CustomVocabularyContext vocabulary;
    for (auto& text : texts) vocabulary.terms.emplace_back(std::move(text));
    return vocabulary;
}

// A loaded manager over scripted unified networks, and the letter CTC models for its sessions.
struct VocabularyRig {
    // The networks must be registered before loadModels looks for them under the folder. The
    // manager is the last member, so it is built after the networks and destroyed before them, the
    // registry and the temporary folder.
    explicit VocabularyRig(std::map<std::int64_t, std::int64_t> tokens)
        : ctc(vocabtest::SyntheticCtcEncoder::always(boostingtest::quietFrames())),
          encoder(unifiedtest::streamingEncoderOptions(kConfig)),
          joint(tokensOnFrames(std::move(tokens))),
          manager(std::nullopt, kConfig, UnifiedEncoderPrecision::int8) {
        const fs::path folder = temp.path() / "unified";
        unifiedtest::serveStreamingModels(registry, folder, kConfig, UnifiedEncoderPrecision::int8,
                                          {encoder.model(), decoder.model(), joint.model(), kPieces});
        manager.loadModels(folder);
    }

    void configure(std::vector<std::string> terms) { manager.configureVocabularyBoosting(termsOf(terms), ctc.models()); }

    // Appends `samples` more in pieces of 4000, running the stream after each.
    void stream(std::int64_t samples) {
        // 238400 samples go in as 59 pieces of 4000 and one of 2400. The manager can commit only
        // at the end of a piece, so a total must land on the very sample a test is about.
        while (samples > 0) {
            const std::int64_t piece = std::min<std::int64_t>(samples, 4000);
            manager.appendAudio(silence(static_cast<std::size_t>(piece)));
            manager.processBufferedAudio();
            samples -= piece;
        }
    }

    // One call is made per CTC chunk, so a single segment longer than a chunk counts more than
    // once.
    std::size_t rescoringRuns() const { return ctc.encoder().calls().size(); }

    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    boostingtest::LetterCtcFixture ctc;
    ScriptedUnifiedEncoder encoder;
    ScriptedUnifiedDecoder decoder;
    ScriptedUnifiedJoint joint;
    StreamingUnifiedAsrManager manager;
};

std::vector<std::string> tokensOf(const std::vector<TokenTiming>& timings) {
    std::vector<std::string> texts;
    for (const auto& timing : timings) texts.push_back(timing.token);
    return texts;
}

TEST(StreamingUnifiedVocabularyTest, ASegmentCommitsAtFifteenSecondsOfAudioAndNotBefore) {
    // Words at 0.8 s, 8 s and 12 s.
    VocabularyRig rig({{10, kHello}, {100, kWorld}, {150, kHello}});
    // The term resembles none of the spoken words, so rescoring runs but leaves the text alone.
    rig.configure({"Quarnel"});
    ASSERT_TRUE(rig.manager.hasVocabularyBoosting());

    rig.stream(238400);  // 14.9 s
    EXPECT_EQ(rig.manager.committedTranscript(), "");
    EXPECT_EQ(tokensOf(rig.manager.uncommittedTokenTimings()),
              (std::vector<std::string>{" hello", " world", " hello"}));
    EXPECT_EQ(rig.manager.getPartialTranscript(), "hello world hello");
    EXPECT_EQ(rig.rescoringRuns(), 0u);
    EXPECT_EQ(rig.manager.vocabAudioSampleCount(), 238400);

    rig.stream(1600);  // 15 s: everything before the last word start goes
    // The last word stays pending, as later pieces could still extend it. Committed text keeps the
    // leading space of its first piece, which the partial transcript drops.
    EXPECT_EQ(rig.manager.committedTranscript(), " hello world");
    EXPECT_EQ(tokensOf(rig.manager.uncommittedTokenTimings()), std::vector<std::string>{" hello"});
    EXPECT_EQ(rig.manager.getPartialTranscript(), "hello world hello");
    EXPECT_EQ(rig.rescoringRuns(), 1u);  // 15 s is one CTC chunk
    // Kept from one second before the first pending token on.
    EXPECT_EQ(rig.manager.vocabAudioGlobalStart(), 176000);
    EXPECT_EQ(rig.manager.vocabAudioSampleCount(), 64000);

    EXPECT_EQ(rig.manager.finish(), "hello world hello");
    EXPECT_EQ(rig.manager.committedTranscript(), " hello world hello");
    EXPECT_TRUE(rig.manager.uncommittedTokenTimings().empty());
    EXPECT_EQ(rig.manager.vocabAudioSampleCount(), 0);
    EXPECT_EQ(rig.rescoringRuns(), 2u);

    // A reset empties the mode's state and keeps the session.
    rig.manager.reset();
    EXPECT_EQ(rig.manager.committedTranscript(), "");
    EXPECT_EQ(rig.manager.vocabAudioGlobalStart(), 0);
    EXPECT_EQ(rig.manager.getPartialTranscript(), "");
    EXPECT_TRUE(rig.manager.hasVocabularyBoosting());
}

// A commit cuts before the last word start. If that is the first pending token, or no word start
// exists, nothing lies before the cut, so the 15 s mark passes without a commit and all audio is
// kept.
TEST(StreamingUnifiedVocabularyTest, APendingSingleWordWaitsForFinish) {
    struct Row {
        const char* name;
        std::map<std::int64_t, std::int64_t> tokens;
        std::string transcript;
    };
    const Row rows[] = {
        {"the only word start is the first token", {{10, kVermar}, {60, kIng}, {120, kIng}}, "vermaringing"},
        {"no word start at all", {{10, kIng}, {60, kIng}}, "inging"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VocabularyRig rig(row.tokens);
        rig.configure({"Quarnel"});
        rig.stream(256000);  // 16 s
        EXPECT_EQ(rig.manager.committedTranscript(), "");
        EXPECT_EQ(rig.manager.uncommittedTokenTimings().size(), row.tokens.size());
        EXPECT_EQ(rig.rescoringRuns(), 0u);
        EXPECT_EQ(rig.manager.vocabAudioSampleCount(), 256000);

        EXPECT_EQ(rig.manager.finish(), row.transcript);
        EXPECT_TRUE(rig.manager.uncommittedTokenTimings().empty());
        // One segment, rescored on all 16 s: two overlapping CTC chunks.
        EXPECT_EQ(rig.rescoringRuns(), CtcKeywordSpotter::chunkRanges(256000).size());
    }
}

// "vermar" is close enough to the term "Velmar" to be replaced and "world" is not; both rows run
// the CTC models once.
TEST(StreamingUnifiedVocabularyTest, OnlyARescoringThatChangesTheTextCallsTheCallback) {
    struct Row {
        const char* name;
        std::int64_t secondWord;
        std::string committed;
        std::vector<std::string> reported;
    };
    const Row rows[] = {
        {"unchanged", kWorld, " hello world", {}},
        {"changed", kVermar, " hello Velmar", {"hello Velmar hello"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VocabularyRig rig({{10, kHello}, {100, row.secondWord}, {150, kHello}});
        rig.configure({"Velmar"});
        rig.stream(238400);
        // No window ends in the last tenth of a second, so only the commit can report.
        std::vector<std::string> reported;
        // Set only now, so that partials from earlier windows are not collected. With a step of 13
        // frames, or 16640 samples, windows end at 232960 and next at 249600, beyond the 240000
        // streamed here.
        rig.manager.setPartialTranscriptCallback([&](const std::string& text) { reported.push_back(text); });
        rig.stream(1600);
        EXPECT_EQ(rig.rescoringRuns(), 1u);
        EXPECT_EQ(rig.manager.committedTranscript(), row.committed);
        // The report holds the whole partial transcript, including the pending "hello", and not
        // just the changed segment.
        EXPECT_EQ(reported, row.reported);
    }
}

TEST(StreamingUnifiedVocabularyTest, ReconfiguringDropsTheOldAudioAndItsTokensCommitUnrescored) {
    // "vermar" at 1.6 s would become "Velmar" if its audio were still there.
    VocabularyRig rig({{10, kHello}, {20, kVermar}, {60, kWorld}, {240, kHello}});
    rig.configure({"Velmar"});
    rig.stream(102400);  // 6.4 s; the first three tokens are decoded
    EXPECT_EQ(rig.manager.vocabAudioSampleCount(), 102400);
    rig.configure({"Velmar"});
    EXPECT_EQ(rig.manager.vocabAudioSampleCount(), 0);
    EXPECT_EQ(rig.manager.vocabAudioGlobalStart(), 102400);
    EXPECT_EQ(rig.manager.uncommittedTokenTimings().size(), 3u);

    // The 15 s count from sample 102400, where the new session began. The word on frame 240 has to
    // be decoded by then, because the cut falls before it; otherwise "world" would be the last
    // word start and stay pending.
    rig.stream(240000);  // 15 s of new audio, the word at 19.2 s decoded
    EXPECT_EQ(rig.manager.committedTranscript(), " hello vermar world");
    EXPECT_EQ(rig.rescoringRuns(), 0u);
    EXPECT_EQ(rig.manager.getPartialTranscript(), "hello vermar world hello");
}

TEST(StreamingUnifiedVocabularyTest, TextBeforeTheModeStaysAndFinishRescoresTheShortRest) {
    VocabularyRig rig({{10, kHello}, {40, kVermar}});
    // Of the 26 frames streamed, the last 13 are right context, so frames 0 to 12 are decoded: the
    // token on frame 10 appears and the one on frame 40 does not.
    rig.stream(33280);  // the first window: "hello" decoded without a session
    EXPECT_EQ(rig.manager.getPartialTranscript(), "hello");
    rig.configure({"Velmar"});
    EXPECT_EQ(rig.manager.committedTranscript(), " hello");
    rig.stream(32000);
    // The rest is far shorter than 15 s, so it is finish() that commits it, and it is still
    // rescored.
    EXPECT_EQ(rig.manager.finish(), "hello Velmar");
    EXPECT_EQ(rig.rescoringRuns(), 1u);
    EXPECT_EQ(rig.manager.committedTranscript(), " hello Velmar");
}

TEST(StreamingUnifiedVocabularyTest, WithoutPendingTokensTheKeptAudioStaysWithinOneWindow) {
    VocabularyRig rig({});
    rig.configure({"Velmar"});
    for (int piece = 0; piece < 80; ++piece) {  // 20 s
        rig.stream(4000);
        EXPECT_LE(rig.manager.vocabAudioSampleCount(), kConfig.windowSamples());
        // Start plus count must equal all samples streamed so far, so audio may be dropped from
        // the front but never from the end.
        EXPECT_EQ(rig.manager.vocabAudioGlobalStart() + rig.manager.vocabAudioSampleCount(), (piece + 1) * 4000);
    }
    EXPECT_EQ(rig.manager.finish(), "");
    EXPECT_EQ(rig.rescoringRuns(), 0u);
}

}  // namespace
}  // namespace coravox::unifiedvocabtest
