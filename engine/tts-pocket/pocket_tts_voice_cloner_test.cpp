/*
 * Checks the voice cloner against a toy encoder whose rows a helper can compute separately, so
 * most expected voices are compared float for float. Audio comes either from espeak-ng and sox,
 * run through the shell, or from a seeded number sequence; python3 gives a second opinion on WAV
 * decoding and on the projection product, and the tests that use these tools fail where they are
 * absent. The save and load tests work on files in temporary folders. Two of them change
 * process-wide state (the umask and the file size limit) and put it back before judging the
 * result.
 */
#include "engine/tts-pocket/pocket_tts_voice_cloner.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_mimi_encoder.h"
#include "platform/ml/float16.h"
#include "tests/support/command_output.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
namespace Cloner = PocketTtsVoiceCloner;
using platform::ml::MultiArrayDataType;
using testsupport::thrownBy;

// Besides returning the message for comparison, this checks the error kind, so a caller that only
// compares text still fails when the kind is not processingFailed.
std::string pocketClonerFailure(const std::function<void()>& call) {
    const auto error = thrownBy<PocketTTSError>(call);
    EXPECT_EQ(error.kind(), PocketTTSError::Kind::processingFailed);
    return error.message();
}

// A spoken prompt: espeak-ng's voice, converted by sox to mono 16-bit at `rate` and padded with
// silence or cut to exactly `samples` samples.
fs::path pocketClonerPrompt(const fs::path& folder, const std::string& name, std::int64_t samples, int rate = 24000) {
    const fs::path spoken = folder / (name + "-espeak.wav");
    const fs::path prompt = folder / (name + ".wav");
    // The rate effect comes first so that the trim counts samples at the target rate. The 20 s of
    // added silence must exceed what the longest prompt lacks: 360000 samples at 24 kHz are 15 s,
    // far longer than the spoken sentence. Paths stand in single quotes, so a folder name holding
    // one would break the command.
    const std::string command =
        "espeak-ng -w '" + spoken.string() + "' 'The quick brown fox jumps over the lazy dog, twice.' && sox -V1 '" +
        spoken.string() + "' -c 1 -b 16 '" + prompt.string() + "' rate " + std::to_string(rate) + " pad 0 20 trim 0 " +
        std::to_string(samples) + "s && echo ok";
    // The echo is chained with &&, so "ok" appears only when both espeak-ng and sox succeeded; the
    // command is printed on failure.
    EXPECT_EQ(testsupport::commandOutput(command).value_or(""), "ok\n") << command;
    return prompt;
}

// The samples of a 16-bit WAV file as Python's wave module reads them, divided by 32768.
std::vector<float> pocketClonerWaveSamples(const fs::path& file) {
    // The script may use single quotes only, because the shell receives it inside double quotes.
    // It prints the rate on the first line and all samples on the second.
    const std::string script =
        "import wave,struct,sys\nw=wave.open(sys.argv[1])\nd=w.readframes(w.getnframes())\n"
        "print(w.getframerate());print(' '.join(repr(v/32768.0) for v in struct.unpack('<%dh'%(len(d)//2),d)))";
    const auto output = testsupport::commandOutput("python3 -c \"" + script + "\" '" + file.string() + "'");
    EXPECT_TRUE(output.has_value());
    std::istringstream in(output.value_or(""));
    int rate = 0;
    in >> rate;
    EXPECT_EQ(rate, 24000);
    std::vector<float> samples;
    // Nothing is lost on the way: repr prints a double that reads back exactly, and a 16-bit
    // integer divided by 32768 fits a float without rounding. That is what lets the caller compare
    // with plain equality.
    for (double v = 0; in >> v;) samples.push_back(static_cast<float>(v));
    return samples;
}

// Repeatable values in [-0.5, 0.5): the same seed gives the same sequence, so a test can rebuild
// its data instead of storing it.
std::vector<float> pocketClonerSpread(std::size_t count, std::uint32_t seed) {
    std::vector<float> values(count);
    for (float& v : values) {
        // The unsigned arithmetic wraps at 32 bits by definition. The top 24 bits then fit a
        // float's precision exactly; seed 1 becomes 1015568748, shifted 3967065, and gives about
        // -0.2635.
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
    }
    return values;
}

// Copies the floats in the host's byte order with no header, the same layout a voice file has on a
// little-endian machine.
void pocketClonerWriteFloats(const fs::path& file, const std::vector<float>& values) {
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    testsupport::writeFile(file, bytes);
}

// The voice the toy encoder makes from the first `used` samples, `frames` rows kept.
std::vector<float> pocketClonerExpectedRows(const std::vector<float>& samples, std::int64_t frames,
                                            std::int64_t dim = 1024) {
    // The toy formula must see the same 240000 values the encoder was given, hence the padding
    // here. That padding is itself checked against the recorded encoder input in the spoken prompt
    // test.
    std::vector<float> rows = pockettest::toyMimiConditioning(Cloner::padOrTruncate(samples), frames, dim);
    return rows;
}

TEST(PocketTtsVoiceClonerTest, RecordingsUnderOneSecondAreRejected) {
    const auto encoder = pockettest::makeToyMimiEncoder();
    struct Case {
        std::size_t samples;
        std::string message;
    };
    // 23999 samples last 0.99996 s: the message rounds this to 1.0s, yet the recording is refused,
    // so the limit must be compared before rounding.
    const std::vector<Case> cases = {
        {12000, "Audio too short for voice cloning: 0.5s (minimum 1.0s required)"},
        {9600, "Audio too short for voice cloning: 0.4s (minimum 1.0s required)"},
        {23999, "Audio too short for voice cloning: 1.0s (minimum 1.0s required)"},
        {0, "Audio too short for voice cloning: 0.0s (minimum 1.0s required)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pocketClonerFailure([&] { Cloner::cloneVoice(std::vector<float>(c.samples, 0.1f), *encoder); }),
                  c.message)
            << c.samples;
    }
    // Exactly one second is accepted. A partly covered frame counts as a whole one: 24000 / 1920 =
    // 12.5 gives 13 rows.
    EXPECT_EQ(Cloner::cloneVoice(std::vector<float>(24000, 0.1f), *encoder).promptLength, 13);
}

// Real prompts: how many samples reach the encoder, how many rows the voice keeps, what is logged.
TEST(PocketTtsVoiceClonerTest, SpokenPromptsKeepTheRowsTheirAudioCovers) {
    testsupport::TempDir temp;
    struct Case {
        std::int64_t samples;
        std::int64_t encoderRows;
        std::int64_t frames;
        std::string encodingLine;
    };
    // The rows kept are the smaller of the encoder's rows and the used samples divided by 1920,
    // rounded up: 24240 / 1920 = 12.625 gives 13, while 48000 would give 25 but an encoder with 10
    // rows limits it to 10. For 360000 samples the log shows the count after the cut to 240000,
    // but the duration of the whole recording, 15.0s.
    const std::vector<Case> cases = {
        {48000, 125, 25, "Encoding 48000 samples (2.0s) padded/truncated to 240000"},
        {24240, 125, 13, "Encoding 24240 samples (1.0s) padded/truncated to 240000"},
        {360000, 125, 125, "Encoding 240000 samples (15.0s) padded/truncated to 240000"},
        {240000, 125, 125, "Encoding 240000 samples (10.0s) padded/truncated to 240000"},
        {48000, 10, 10, "Encoding 48000 samples (2.0s) padded/truncated to 240000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        const fs::path prompt = pocketClonerPrompt(temp.path(), "prompt" + std::to_string(c.samples), c.samples);
        const std::vector<float> samples = Cloner::loadAudioSamples(prompt);
        ASSERT_EQ(std::ssize(samples), c.samples);

        auto log = std::make_shared<pockettest::ToyMimiEncoderLog>();
        const auto encoder = pockettest::makeToyMimiEncoder({.rows = c.encoderRows, .log = log});
        // The tap has to exist before the cloning call, since the two log lines are written during
        // it.
        ScopedAppLogTap tap("PocketTtsVoiceCloner");
        const PocketTtsVoiceData voice = Cloner::cloneVoice(prompt, *encoder);

        EXPECT_EQ(log->predictions, 1u);
        ASSERT_EQ(log->lastAudio.size(), 240000u);
        // A longer recording is compared only up to the encoder's fixed input size; a shorter one
        // must be followed by zeros up to the end.
        const std::int64_t used = std::min<std::int64_t>(c.samples, 240000);
        EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + used, log->lastAudio.begin()));
        EXPECT_TRUE(std::all_of(log->lastAudio.begin() + used, log->lastAudio.end(), [](float v) { return v == 0; }));

        EXPECT_EQ(voice.promptLength, c.frames);
        EXPECT_FALSE(voice.cacheSnapshot.has_value());
        EXPECT_EQ(voice.audioPrompt, pocketClonerExpectedRows(samples, c.frames));
        // The whole list is compared, so an additional info line in this category, or a changed
        // order, fails the test too.
        EXPECT_EQ(tap.messages(AppLogger::Level::info),
                  (std::vector<std::string>{c.encodingLine, "Encoded to " + std::to_string(c.encoderRows) +
                                                                " frames, using " + std::to_string(c.frames)}));
    }
}

TEST(PocketTtsVoiceClonerTest, FilesAtAnotherRateAreResampledTo24kHz) {
    testsupport::TempDir temp;
    const fs::path at24 = pocketClonerPrompt(temp.path(), "at24", 48000);
    // A file already at 24 kHz must come through sample for sample, with no filtering or gain.
    EXPECT_EQ(Cloner::loadAudioSamples(at24), pocketClonerWaveSamples(at24));

    const fs::path at16 = pocketClonerPrompt(temp.path(), "at16", 32000, 16000);
    const std::vector<float> samples = Cloner::loadAudioSamples(at16);
    // 32000 samples at 16 kHz last 2 s, which is 48000 at 24 kHz. The margin of 2 leaves room for
    // the converter's rounding at the ends.
    EXPECT_NEAR(static_cast<double>(samples.size()), 48000.0, 2.0);
    double energy = 0;
    for (const float v : samples) energy += std::fabs(v);
    EXPECT_GT(energy / static_cast<double>(samples.size()), 0.005);  // speech, not silence
    // This is stricter than the margin above: 48000 samples fill exactly 25 frames, so a single
    // sample more would round up to 26.
    EXPECT_EQ(Cloner::cloneVoice(at16, *pockettest::makeToyMimiEncoder()).promptLength, 25);
}

TEST(PocketTtsVoiceClonerTest, UnreadableOrEmptyFilesFailToLoad) {
    testsupport::TempDir temp;
    const fs::path empty = temp.path() / "empty.wav";
    // sox writes a valid WAV header with no audio after it, so the failure concerns the missing
    // samples and not an unreadable format.
    ASSERT_EQ(testsupport::commandOutput("sox -n -r 24000 -c 1 -b 16 '" + empty.string() + "' trim 0 0 && echo ok")
                  .value_or(""),
              "ok\n");
    // The cause is kept with its own "Processing failed: " text, which is why two prefixes stand
    // in a row.
    EXPECT_EQ(pocketClonerFailure([&] { Cloner::loadAudioSamples(empty); }),
              "Failed to load audio file: Processing failed: Audio file contains no samples");

    // The reason for a missing file is not pinned word for word; the test only asks that some text
    // follows the prefix.
    const std::string missing = pocketClonerFailure([&] { Cloner::loadAudioSamples(temp.path() / "none.wav"); });
    EXPECT_TRUE(missing.starts_with("Failed to load audio file: ")) << missing;
    EXPECT_GT(missing.size(), std::string("Failed to load audio file: ").size());
}

// Every output layout gives the same rows (half precision rounded as the array holds it).
TEST(PocketTtsVoiceClonerTest, ConditioningIsReadFromEveryLayout) {
    const std::vector<float> samples = pocketClonerSpread(48000, 7);
    const std::vector<float> exact = pocketClonerExpectedRows(samples, 25);
    std::vector<float> halved(exact.size());
    // Sending each value through half precision and back gives what a float16 array can hold, so
    // the float16 cases can also be compared exactly.
    for (std::size_t i = 0; i < exact.size(); ++i) {
        halved[i] = platform::ml::float16ToFloat32(platform::ml::float32ToFloat16(exact[i]));
    }
    struct Case {
        MultiArrayDataType type;
        bool strided;
        const std::vector<float>* expected;
    };
    const std::vector<Case> cases = {{MultiArrayDataType::float32, false, &exact},
                                     {MultiArrayDataType::float32, true, &exact},
                                     {MultiArrayDataType::float16, false, &halved},
                                     {MultiArrayDataType::float16, true, &halved}};
    for (const Case& c : cases) {
        const auto encoder = pockettest::makeToyMimiEncoder({.dataType = c.type, .strided = c.strided});
        const PocketTtsVoiceData voice = Cloner::cloneVoice(samples, *encoder);
        EXPECT_EQ(voice.promptLength, 25);
        EXPECT_EQ(voice.audioPrompt, *c.expected) << platform::ml::dataTypeName(c.type) << " strided " << c.strided;
    }
    // Guards the test itself: if rounding changed nothing, the float16 cases could not tell half
    // precision from full.
    EXPECT_NE(exact, halved);
}

TEST(PocketTtsVoiceClonerTest, EncoderOutputsItCannotUseAreRejected) {
    const std::vector<float> samples(48000, 0.25f);
    EXPECT_EQ(pocketClonerFailure([&] {
                  Cloner::cloneVoice(samples, *pockettest::makeToyMimiEncoder({.withoutConditioning = true}));
              }),
              "Failed to get conditioning output from encoder");
    EXPECT_EQ(pocketClonerFailure([&] {
                  Cloner::cloneVoice(samples, *pockettest::makeToyMimiEncoder({.twoDimensional = true}));
              }),
              "Encoder conditioning has shape [125, 1024], expected [1, T, D]");

    // All-zero matrices of the right size are enough, because the row width is refused before
    // their contents matter.
    const Cloner::SpeakerProjection projection(std::vector<float>(32768, 0.0f), std::vector<float>(32768, 0.0f));
    const auto narrow = pockettest::makeToyMimiEncoder({.dim = 512});
    EXPECT_EQ(pocketClonerFailure([&] { Cloner::cloneVoice(samples, *narrow, projection); }),
              "Speaker projection needs encoder rows of 1024 values, got 512");
    // Without a projection any width passes.
    const PocketTtsVoiceData voice = Cloner::cloneVoice(samples, *narrow);
    EXPECT_EQ(voice.audioPrompt, pocketClonerExpectedRows(samples, 25, 512));

    // One matrix a single float short is enough for the constructor to throw, and the message
    // gives both sizes in argument order.
    EXPECT_EQ(pocketClonerFailure([] { Cloner::SpeakerProjection(std::vector<float>(32767), std::vector<float>(32768)); }),
              "Speaker projection matrices must hold 32768 floats each, got 32767 and 32768");
}

TEST(PocketTtsVoiceClonerTest, TheProjectionMatchesAnIndependentProduct) {
    testsupport::TempDir temp;
    const std::vector<float> pinv = pocketClonerSpread(32768, 1);
    const std::vector<float> target = pocketClonerSpread(32768, 2);
    const Cloner::SpeakerProjection projection(pinv, target);
    // 1.01 s: three rows of the encoder's output reach the projection.
    const std::vector<float> samples = pocketClonerSpread(3 * 1920 - 100, 3);
    // Zeros extend the 5660 samples to 24240 to pass the one second minimum. That length alone
    // would cover 13 frames; it is the encoder's three rows that keep the product small.
    const std::vector<float> longer = [&] {
        std::vector<float> s = samples;
        s.resize(24240, 0.0f);
        return s;
    }();
    const auto encoder = pockettest::makeToyMimiEncoder({.rows = 3});
    const PocketTtsVoiceData voice = Cloner::cloneVoice(longer, *encoder, projection);
    ASSERT_EQ(voice.promptLength, 3);
    ASSERT_EQ(voice.audioPrompt.size(), 3u * 1024u);

    const std::vector<float> rows = pocketClonerExpectedRows(longer, 3);
    pocketClonerWriteFloats(temp.path() / "rows.bin", rows);
    pocketClonerWriteFloats(temp.path() / "pinv.bin", pinv);
    pocketClonerWriteFloats(temp.path() / "target.bin", target);
    // The reference script is found from this source file's compiled path, so the source tree must
    // still be there when the test runs.
    const fs::path script = fs::path(__FILE__).parent_path() / "testdata" / "speaker_projection_reference.py";
    const auto output = testsupport::commandOutput("python3 '" + script.string() + "' '" +
                                                   (temp.path() / "rows.bin").string() + "' '" +
                                                   (temp.path() / "pinv.bin").string() + "' '" +
                                                   (temp.path() / "target.bin").string() + "'");
    ASSERT_TRUE(output.has_value());
    std::istringstream in(*output);
    std::vector<double> reference;
    for (double v = 0; in >> v;) reference.push_back(v);
    ASSERT_EQ(reference.size(), voice.audioPrompt.size());
    double largest = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        largest = std::max(largest, std::fabs(reference[i]));
        // The tolerance grows with the value, and the added 1 keeps it from shrinking to nothing
        // near zero. Exact equality would be too strict, as the reference is read as doubles while
        // the voice holds floats.
        EXPECT_NEAR(voice.audioPrompt[i], reference[i], 1e-4 * (1.0 + std::fabs(reference[i]))) << i;
    }
    EXPECT_GT(largest, 1.0);  // the products are not all near zero
    // Cloning and the projection step called directly must agree bit for bit, so cloning adds
    // nothing of its own to the rows.
    EXPECT_EQ(Cloner::applySpeakerProjection(rows, 3, projection), voice.audioPrompt);
    // Three rows announced as two are refused instead of being cut to fit.
    EXPECT_EQ(pocketClonerFailure([&] { Cloner::applySpeakerProjection(rows, 2, projection); }),
              "Speaker projection needs 2 rows of 1024 values, got 3072 values");
}

TEST(PocketTtsVoiceClonerTest, SavedVoicesLoadBackWithTheirRowCount) {
    testsupport::TempDir temp;
    PocketTtsVoiceData voice;
    voice.audioPrompt = pocketClonerSpread(25 * 1024, 9);
    voice.promptLength = 25;
    const fs::path file = temp.path() / "cloned.voice";
    // The old content is longer than the new voice, so any bytes left over from it would show in
    // the size.
    testsupport::writeFile(file, std::string(600000, 'x'));  // replaced whole

    ScopedAppLogTap tap("PocketTtsVoiceCloner");
    Cloner::saveVoice(voice, file);
    // 25 rows × 1024 floats × 4 bytes = 102400, with nothing added for a header.
    EXPECT_EQ(fs::file_size(file), 102400u);
    std::string expectedBytes(102400, '\0');
    std::memcpy(expectedBytes.data(), voice.audioPrompt.data(), expectedBytes.size());  // little-endian host
    EXPECT_EQ(testsupport::readFile(file), expectedBytes);

    const PocketTtsVoiceData loaded = Cloner::loadVoice(file);
    EXPECT_EQ(loaded.audioPrompt, voice.audioPrompt);
    // The file stores no row count; it follows from the size, 102400 / 4096 = 25.
    EXPECT_EQ(loaded.promptLength, 25);
    EXPECT_FALSE(loaded.cacheSnapshot.has_value());
    // The messages carry the file name without its folder, and sizes in units of 1024 bytes.
    EXPECT_EQ(tap.messages(AppLogger::Level::info),
              (std::vector<std::string>{"Saved voice to cloned.voice (100 KB)",
                                        "Loaded voice from cloned.voice: 25 frames (100 KB)"}));

    // File system errors keep their own type here and are not turned into a PocketTTSError.
    EXPECT_THROW(Cloner::saveVoice(voice, temp.path() / "no-folder" / "v.bin"), fs::filesystem_error);
    EXPECT_THROW(Cloner::loadVoice(temp.path() / "absent.bin"), fs::filesystem_error);
}

// A voice print is personal: a new one is its owner's alone whatever the umask allows; a replaced
// one keeps its mode, narrowed to its owner's read and write.
TEST(PocketTtsVoiceClonerTest, ANewVoicePrintIsReadableByItsOwnerOnlyAndAReplacedOneNeverWider) {
    testsupport::TempDir temp;
    PocketTtsVoiceData voice;
    voice.audioPrompt = pocketClonerSpread(2 * 1024, 4);
    voice.promptLength = 2;
    // With this umask a file created in the usual way would be readable by everyone, so the 0600
    // below can only come from the save itself. The umask belongs to the whole process and is
    // therefore restored at once.
    const mode_t previous = ::umask(022);
    const fs::path fresh = temp.path() / "fresh.voice";
    Cloner::saveVoice(voice, fresh);
    ::umask(previous);
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0600));

    struct Case {
        fs::perms before;
        fs::perms after;
    };
    // The expected mode is the old one masked with 0600: 0755 becomes 0600, while 0400 stays 0400.
    const Case cases[] = {
        {fs::perms(0644), fs::perms(0600)},  // saved by an earlier version under the umask
        {fs::perms(0640), fs::perms(0600)},
        {fs::perms(0755), fs::perms(0600)},
        {fs::perms(0400), fs::perms(0400)},  // narrower stays as the user made it
        {fs::perms(0600), fs::perms(0600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.before));
        const fs::path earlier = temp.path() / "earlier.voice";
        // Each case starts from a new file; the 0400 one left by an earlier case could otherwise
        // not be opened for writing by an ordinary user.
        fs::remove(earlier);
        testsupport::writeFile(earlier, "older");
        fs::permissions(earlier, c.before, fs::perm_options::replace);
        Cloner::saveVoice(voice, earlier);
        EXPECT_EQ(fs::status(earlier).permissions(), c.after);
        // Shows that the content was replaced along with the mode, since "older" is no whole row
        // and would not load.
        EXPECT_EQ(Cloner::loadVoice(earlier).promptLength, 2);
    }
}

TEST(PocketTtsVoiceClonerTest, AFailedSaveKeepsTheVoiceSavedBefore) {
    testsupport::TempDir temp;
    PocketTtsVoiceData voice;
    voice.audioPrompt = pocketClonerSpread(25 * 1024, 9);
    voice.promptLength = 25;
    const fs::path file = temp.path() / "cloned.voice";
    PocketTtsVoiceData before;
    before.audioPrompt = pocketClonerSpread(2 * 1024, 4);
    before.promptLength = 2;
    // Two rows take 8192 bytes and fit under the limit set below; the 25 rows saved later need
    // 102400 and do not.
    Cloner::saveVoice(before, file);
    const std::optional<std::string> saved = testsupport::readFile(file);

    // A disk that fills up: no file may grow past 16 KB while the save runs, so its write fails.
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, because an ordinary process
    // could not raise it again afterwards.
    const struct rlimit small = {16 << 10, limit.rlim_max};
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write return EFBIG instead, so this must come before the limit is lowered.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The error is stored and checked later: a failed ASSERT returns from the test, which must not
    // happen while the limit and the signal setting are still changed.
    std::optional<fs::filesystem_error> failure;
    try {
        Cloner::saveVoice(voice, file);
    } catch (const fs::filesystem_error& error) {
        failure = error;
    }
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous);

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code(), std::error_code(EFBIG, std::generic_category()));
    EXPECT_EQ(testsupport::readFile(file), saved);
    EXPECT_EQ(Cloner::loadVoice(file).promptLength, 2);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"cloned.voice"});  // nothing left beside it
}

TEST(PocketTtsVoiceClonerTest, VoiceFilesOfTheWrongSizeAreRejected) {
    testsupport::TempDir temp;
    const std::vector<float> row = pocketClonerSpread(1024, 4);
    std::string oneRow(4096, '\0');
    std::memcpy(oneRow.data(), row.data(), oneRow.size());
    struct Case {
        std::string bytes;
        std::optional<std::string> message;
        std::int64_t frames;
    };
    // Bytes are first turned into whole floats, then floats into rows. 8196 bytes make 2049
    // floats, one too many for two rows, whereas 4097 bytes make 1024 floats and load as one row
    // with the last byte dropped. 528384 bytes are 129 rows, and 512000 are exactly the 125
    // allowed.
    const std::vector<Case> cases = {
        {std::string(4095, '\0'), "Invalid voice file size: 4095 bytes (not divisible by embedding dim 1024)", 0},
        {std::string(3, '\0'), "Invalid voice file size: 3 bytes (not divisible by embedding dim 1024)", 0},
        {std::string(), "Invalid voice file size: 0 bytes (not divisible by embedding dim 1024)", 0},
        {std::string(8196, '\0'), "Invalid voice file size: 8196 bytes (not divisible by embedding dim 1024)", 0},
        {oneRow + "z", std::nullopt, 1},
        {std::string(528384, '\0'), "Voice file too large: 129 frames (max 125)", 0},
        {std::string(512000, '\0'), std::nullopt, 125},
    };
    for (const Case& c : cases) {
        const fs::path file = temp.path() / "voice.bin";
        testsupport::writeFile(file, c.bytes);
        // A case with a message must fail with exactly that text; one without must load.
        if (c.message) {
            EXPECT_EQ(pocketClonerFailure([&] { Cloner::loadVoice(file); }), *c.message);
            continue;
        }
        const PocketTtsVoiceData voice = Cloner::loadVoice(file);
        EXPECT_EQ(voice.promptLength, c.frames);
        EXPECT_EQ(std::ssize(voice.audioPrompt), c.frames * 1024);
        // Only the one-row case holds varied values, so it is the one that compares content; the
        // 125-row file is all zeros.
        if (c.frames == 1) {
            EXPECT_EQ(voice.audioPrompt, row);
        }
    }
}

}  // namespace
}  // namespace coravox
