/*
 * Runs the manager end to end over toy stage models and a throwaway home folder, so the tests see
 * real chunking, voice lookup, front ends and WAV output without a network or real weights. A
 * ManagerInstall writes the cache, turns the hub offline and builds managers that read from that
 * cache. The tests then observe from outside: the count of albert predictions gives the number of
 * back-end runs, a log tap gives the warnings, and a gate on the tail stage holds a run still
 * while another thread acts. The offline switch is static state, so each test keeps one install
 * alive at a time.
 */
#include "engine/tts-kokoro/kokoro_ane_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/hub/download/model_hub.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-frontend/testing/mecab_fixtures.h"
#include "engine/tts-kokoro/testing/kokoro_stage_bundles.h"
#include "engine/tts-kokoro/testing/toy_kokoro_stage_models.h"
#include "platform/concurrency/cancellation_error.h"
#include "tests/support/command_output.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using kokorotest::ToyKokoroStageModels;
using kokorotest::ToyKokoroStageOptions;

// Creates the parent folders first, because an output stream does not make them. Binary mode keeps
// the bytes as given, which the voice packs and WAV data need. The stream is a temporary, so the
// file is flushed and closed when the statement ends and can be read right after the call.
void managerWriteText(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The English G2P model the manager prepares; it only counts.
class ManagerCountingG2PModel : public G2PModel {
public:
    // Echoes the word as one phoneme and never returns none, so a caller always gets a reading.
    std::optional<std::vector<std::string>> phonemize(const std::string& word) override { return {{word}}; }
    // Counts the calls instead of reading a vocabulary; the cleanup test uses the count to show
    // that rebuilding the phonemizer does not load it again.
    void loadVocabulary() override { ++loads; }
    int loads = 0;
};

// A home folder whose Kokoro cache holds the variant's legacy model set (stage bundles served by
// the toy stage models, a vocabulary of ASCII letters, punctuation and a few IPA symbols, and the
// given voice packs) and the English G2P files; the hub is off, so anything missing fails at once.
class ManagerInstall {
public:
    // The voices come by value because the variant's default voice is appended below, so a test
    // names only the extra ones. The toy options let a test put a gate on a stage.
    explicit ManagerInstall(KokoroAneVariant variant, std::vector<std::string> voices = {},
                            ToyKokoroStageOptions toyOptions = {})
        : home_("HOME", temp_.path().string()), toy_(std::move(toyOptions)) {
        ModelHub::setOfflineMode(true);
        const fs::path repoFolder = models() / folderName(repo(variant));
        for (KokoroAneStage stage : allCases<KokoroAneStage>()) {
            kokorotest::writeStageBundle(repoFolder, bundleName(stage), true);
            // The factory is looked up by bundle path and asks toy_ for its model when called. It
            // captures `this`, so the install must stay where it is and outlive the managers that
            // load from it; `stage` is copied because the loop variable is gone after each pass.
            registry_.add(repoFolder / bundleName(stage),
                          [this, stage](const platform::ml::ModelConfiguration&) { return toy_.model(stage); });
        }
        // Ids run on from 1 without gaps: a to z take 1 to 26, A to Z 27 to 52, the space 53, and
        // the last symbol, U+025B, 63. A symbol added at the end of the list leaves the earlier
        // ids unchanged.
        nlohmann::json vocab = nlohmann::json::object();
        int id = 1;
        for (char c = 'a'; c <= 'z'; ++c) vocab[std::string(1, c)] = id++;
        for (char c = 'A'; c <= 'Z'; ++c) vocab[std::string(1, c)] = id++;
        for (std::string_view s : {" ", ",", ".", "!", "?", "\u0301", "\u0254", "\u025A", "\u02C8", "\u027E", "\u025B"})
            vocab[std::string(s)] = id++;
        managerWriteText(repoFolder / "vocab.json", vocab.dump());
        // Only the Mandarin folder gets this extra bundle.
        if (variant == KokoroAneVariant::mandarin) testsupport::SyntheticModelRegistry::writeBundle(repoFolder / "g2pw", "g2pw.mlmodelc");
        voices.emplace_back(defaultVoice(variant));
        // One float per cell of the pack's rows and columns. The values repeat after 97 cells and
        // stay between 0 and 0.096: cell 100 gives 100 % 97 = 3, so 0.003. The same bytes serve
        // for each voice, so tests can tell voices apart by presence but not by sound.
        std::vector<float> storage(KokoroAneConstants::voicePackRows * KokoroAneConstants::voicePackCols);
        for (std::size_t i = 0; i < storage.size(); ++i) storage[i] = 0.001f * static_cast<float>(i % 97);
        const std::string pack = KokoroAneVoicePack(storage).binaryData();
        for (const std::string& voice : voices)
            managerWriteText(repoFolder / (useVoicesSubdir(variant) ? "voices/" + voice + ".bin" : voice + ".bin"), pack);
        // Placeholder contents under the expected names; the model itself is injected through the
        // options. The English lexicon is left out on purpose here, since its absence is a case of
        // its own and tests that need it write it.
        for (std::string_view name : {"g2p_vocab.json", "G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc"})
            managerWriteText(models() / "kokoro" / name, "{}");
    }
    // Sets the switch to off rather than back to its former value, so an install that ended while
    // another was alive would put the other one online.
    ~ManagerInstall() { ModelHub::setOfflineMode(false); }

    // Lies under the folder that HOME points to, and is also passed to the manager as its
    // directory, so both ways of finding the cache meet in the same place.
    fs::path models() const { return temp_.path() / ".cache" / "coravox" / "Models"; }
    fs::path englishLexicon() const { return models() / "kokoro" / "us_lexicon_cache.json"; }
    const ToyKokoroStageModels& toy() const { return toy_; }
    // A back-end run predicts once with this stage, so the number equals the chunks synthesised.
    // It adds up over the life of the install and over its managers; take a difference to count
    // one call.
    std::size_t runs() const { return toy_.predictionCount(KokoroAneStage::albert); }

    // The English words the lexicon lacks go to `fallback`; by default each reads as itself.
    std::unique_ptr<KokoroAneManager> manager(
        KokoroAneVariant variant, std::optional<std::string> voice = std::nullopt,
        std::function<std::optional<std::vector<std::string>>(const std::string&)> fallback = nullptr) {
        // The null store below makes the manager create its own from the directory, units and
        // version given. The g2p object is shared by the managers of one install, so its load
        // count is their sum.
        KokoroAneManagerOptions options;
        options.g2pModel = g2p;
        // The default returns the key as a single phoneme, so an unknown word comes out as its own
        // letters, which the vocabulary above covers.
        options.neuralFallback = fallback ? std::move(fallback) : [](const std::string& key) {
            return std::optional<std::vector<std::string>>({key});
        };
        return std::make_unique<KokoroAneManager>(variant, std::move(voice), models(),
                                                  KokoroAneComputeUnits::aneTailGpu(), nullptr,
                                                  KokoroAneVersion::legacy, options);
    }

    std::shared_ptr<ManagerCountingG2PModel> g2p = std::make_shared<ManagerCountingG2PModel>();

private:
    // The order of these fields matters. home_ is initialised from temp_.path(), so temp_ must
    // come first; destruction runs backwards, so the variable is released before the folder it
    // names is removed.
    testsupport::TempDir temp_;
    testsupport::ScopedEnvironmentVariable home_;
    testsupport::SyntheticModelRegistry registry_;
    ToyKokoroStageModels toy_;
};

// A count of zero or less gives an empty string.
std::string managerRepeated(std::string_view unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

// Each row gives a version, the desktop flag and the expected ending, or none. On the desktop only
// 26.4 and 26.5 are warned about. Elsewhere the warning starts at 26.4, stays on for 26.6, and
// changes to the other text from 27 on.
TEST(KokoroAneManagerAdvice, KnownUnsafeOSMessageFollowsTheTable) {
    const std::string host = "https://issues.test";
    const std::string bnnsEnd = "See https://issues.test/Quarnel/Coravox/issues/844";
    const std::string line27End = "See https://issues.test/Quarnel/Coravox/issues/889";
    struct Case {
        int major, minor;
        bool isMacOS;
        std::optional<std::string> ending;
    };
    for (const Case& c : std::vector<Case>{{26, 5, true, bnnsEnd},
                                           {26, 4, true, bnnsEnd},
                                           {26, 6, true, std::nullopt},
                                           {27, 0, true, std::nullopt},
                                           {26, 4, false, bnnsEnd},
                                           {26, 6, false, bnnsEnd},
                                           {27, 0, false, line27End},
                                           {28, 1, false, line27End},
                                           {26, 3, false, std::nullopt},
                                           {26, 3, true, std::nullopt},
                                           {15, 9, false, std::nullopt}}) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + (c.isMacOS ? " desktop" : " other"));
        const std::optional<std::string> message = knownUnsafeOSMessage(c.major, c.minor, c.isMacOS, host);
        // An assertion that ends the test, since the checks below dereference both optionals and
        // are only valid when they agree.
        ASSERT_EQ(message.has_value(), c.ending.has_value());
        if (!message) continue;
        EXPECT_TRUE(message->ends_with(*c.ending)) << *message;
        EXPECT_TRUE(message->starts_with(*c.ending == bnnsEnd ? "This system build has a known bug"
                                                              : "Release line 27: no route for Kokoro"));
    }
    EXPECT_EQ(knownUnsafeOSMessage(26, 5, true),
              "This system build has a known bug in its neural-network math library that can intermittently crash "
              "Kokoro synthesis (an invalid memory access) regardless of compute-unit routing. Release 26.6 of the "
              "desktop system fixes it; the other systems of the 26.6 line still crash. "
              "See https://github.com/Quarnel/Coravox/issues/844");
    // The trailing slash is dropped, because the issue path is appended with its own leading slash
    // and would otherwise follow a double one.
    EXPECT_EQ(kokoroIssuesHost(fixedEnvironment({{"CORAVOX_ISSUES_URL", "http://127.0.0.1:8/"}})),
              "http://127.0.0.1:8");
    EXPECT_EQ(kokoroIssuesHost(fixedEnvironment({})), "https://github.com");
}

// Probes both sides of the range borders: U+2026 and U+2039 are accepted while U+2028 between them
// is not, and the inverted question mark fails although other Latin-1 marks such as « pass.
TEST(KokoroAneManagerAdvice, PhonemeLookingTextIsTheListedRangesOnly) {
    struct Case {
        std::string text;
        bool expected;
    };
    // The last three rows are bytes a lax decoder would turn into letters. C3 followed by A lacks
    // a continuation byte, C1 81 is an overlong spelling of A (1 × 64 + 1 = 65), and a lone C3 is
    // cut short. The first literal is written in two parts because A is a hex digit and would be
    // read into the \xC3 escape.
    for (const Case& c : std::vector<Case>{{"konnichiwa sekai", true},
                                           {"ˈhɛloʊ, «wɜːld»!", true},
                                           {"a\u0301 \u1D00 \u2026 \u2039x\u203A ~@[`{", true},
                                           {"", false},
                                           {"abc1", false},
                                           {"a\tb", false},
                                           {"a\nb", false},
                                           {"こんにちは", false},
                                           {"a\u2028", false},
                                           {"\u00BF", false},
                                           // Ill-formed bytes read as U+FFFD, never as a letter.
                                           {"\xC3" "A", false},
                                           {"\xC1\x81", false},
                                           {"\xC3", false}}) {
        EXPECT_EQ(looksLikePhonemeText(c.text), c.expected) << c.text;
    }
}

TEST(KokoroAneManagerTest, InitializeLogsTheAdviceOnlyForAnAffectedAppleSystem) {
    ManagerInstall install(KokoroAneVariant::japanese);
    struct Case {
        KokoroAneHostSystem host;
        bool warns;
    };
    // The empty version stands for a host that is not an Apple system, for which no advice is
    // looked up.
    for (const Case& c : std::vector<Case>{{{KokoroAneAppleVersion{26, 5, 0}, true}, true},
                                           {{KokoroAneAppleVersion{26, 6, 0}, true}, false},
                                           {{std::nullopt, false}, false}}) {
        // The host override and the tap must both exist before initialize() runs. They end with
        // the loop pass, so the warnings of one case are not counted in the next.
        ScopedKokoroAneHostSystem host(c.host);
        ScopedAppLogTap tap("KokoroAneManager");
        auto manager = install.manager(KokoroAneVariant::japanese);
        manager->initialize();
        EXPECT_TRUE(manager->isAvailable());
        const std::vector<std::string> warnings = tap.messages(AppLogger::Level::warning);
        ASSERT_EQ(warnings.size(), c.warns ? 1u : 0u);
        if (c.warns) {
            EXPECT_TRUE(warnings[0].starts_with("This system build has a known bug"));
        }
    }
}

TEST(KokoroAneManagerTest, InitializePreloadsVoicesAndStopsAtTheFirstMissingOne) {
    ManagerInstall install(KokoroAneVariant::japanese, {"jf_gongitsune"});
    auto manager = install.manager(KokoroAneVariant::japanese);
    manager->initialize(std::set<std::string>{"jf_gongitsune"});
    EXPECT_TRUE(manager->isAvailable());
    const fs::path packs = install.models() / folderName(repo(KokoroAneVariant::japanese)) / "voices";
    // With the pack gone from disk and the hub offline, a voice that had not been kept in memory
    // would fail below.
    fs::remove(packs / "jf_gongitsune.bin");
    // Cached by the preload: synthesis no longer needs the file.
    EXPECT_NO_THROW(manager->synthesizeFromPhonemes("neko", std::string("jf_gongitsune")));
    // The same manager may be initialised again, and being already loaded does not hide the
    // missing pack.
    EXPECT_THROW(manager->initialize(std::set<std::string>{"jf_nobody"}), KokoroAneError);
}

TEST(KokoroAneManagerTest, MandarinUsesItsDefaultVoiceAndTakesTextWithoutHanAsPhonemes) {
    ManagerInstall install(KokoroAneVariant::mandarin);
    auto manager = install.manager(KokoroAneVariant::mandarin);
    EXPECT_EQ(manager->defaultVoice(), "zf_001");
    // The text has no Han characters, so it skips the front end: the phonemes equal the input and
    // there is no normalised text.
    const KokoroAneSynthesisResult result = manager->synthesizeDetailed("hello");
    EXPECT_EQ(result.phonemes, "hello");
    EXPECT_FALSE(result.normalizedText.has_value());
    EXPECT_FALSE(result.samples.empty());

    // The setter accepts the name and the getter reports it, though no pack exists; the failure
    // belongs to the synthesis that follows.
    manager->setDefaultVoice("zm_nobody");
    EXPECT_EQ(manager->defaultVoice(), "zm_nobody");
    try {
        manager->synthesizeFromPhonemes("ab");
        ADD_FAILURE() << "a voice without a pack synthesised";
    } catch (const KokoroAneError& error) {
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::voiceNotFound);
        EXPECT_EQ(error.voice(), "zm_nobody");
    }
    // An explicit voice replaces the default for that call, so a bad default does not block it.
    EXPECT_NO_THROW(manager->synthesizeFromPhonemes("ab", std::string("zf_001")));
}

TEST(KokoroAneManagerTest, JapaneseRomanisedInputIsTakenAsPhonemesAndADigitGoesToTheG2P) {
    ManagerInstall install(KokoroAneVariant::japanese);
    const fs::path g2p = install.models() / folderName(repo(KokoroAneVariant::japanese)) / "g2p";
    // Needed by the two inputs that reach the G2P; the romanised one passes through untouched.
    mecabtest::compileKokoroDictionary(mecabtest::sampleKokoroEntries(), g2p);
    managerWriteText(g2p / "ja_words.txt", "猫\n");
    auto manager = install.manager(KokoroAneVariant::japanese);

    // Letters, comma, space and exclamation mark are all phoneme-looking, so the text is kept as
    // it is, capital included.
    const KokoroAneSynthesisResult romanised = manager->synthesizeDetailed("Konnichiwa, neko!");
    EXPECT_EQ(romanised.phonemes, "Konnichiwa, neko!");
    EXPECT_FALSE(romanised.normalizedText.has_value());

    const KokoroAneSynthesisResult kana = manager->synthesizeDetailed("猫");
    EXPECT_TRUE(kana.normalizedText.has_value());
    EXPECT_FALSE(kana.phonemes.empty());
    EXPECT_NE(kana.phonemes, "猫");

    // A digit is outside the phoneme-looking set: normalised and read by the G2P.
    const KokoroAneSynthesisResult digit = manager->synthesizeDetailed("neko 2");
    ASSERT_TRUE(digit.normalizedText.has_value());
    EXPECT_NE(digit.phonemes, "neko 2");
    // The digit has been read as a word; none may be left in the phonemes.
    EXPECT_EQ(digit.phonemes.find('2'), std::string::npos) << digit.phonemes;
}

// Romanised text is used here because it goes straight through as phonemes, so the number of
// chunks depends only on the input's length. "abcd " is 5 scalars, and 102 of them make exactly
// 510; one more scalar needs a second run.
TEST(KokoroAneManagerTest, ChunksAtFiveHundredTenScalarsAndReportsTheWholeText) {
    ManagerInstall install(KokoroAneVariant::japanese);
    auto manager = install.manager(KokoroAneVariant::japanese);
    struct Case {
        std::string phonemes;
        std::size_t runs;
    };
    // 510 scalars; 511 scalars; 510 scalars inside white space (one trimmed chunk).
    for (const Case& c : std::vector<Case>{{managerRepeated("abcd ", 102).substr(0, 510), 1},
                                           {managerRepeated("abcd ", 102) + "a", 2},
                                           {"  " + managerRepeated("b", 510) + " ", 1}}) {
        // The counter is never reset, so each case compares it with its value beforehand.
        const std::size_t before = install.runs();
        const KokoroAneSynthesisResult result = manager->synthesizeDetailed(c.phonemes);
        EXPECT_EQ(install.runs() - before, c.runs);
        // The result reports the input with its outer white space, although the chunk that was
        // synthesised had it trimmed: the last case has 513 scalars and still takes one run.
        EXPECT_EQ(result.phonemes, c.phonemes);
        EXPECT_FALSE(result.samples.empty());
    }
}

// Stops the call while its first chunk is held in the tail stage, so the request lands at a known
// point instead of depending on timing.
TEST(KokoroAneManagerTest, CancellationBetweenChunksReturnsNoAudio) {
    auto gate = std::make_shared<kokorotest::ToyStageGate>();
    gate->stage = KokoroAneStage::tail;
    ToyKokoroStageOptions options;
    options.gate = gate;
    ManagerInstall install(KokoroAneVariant::japanese, {}, options);
    auto manager = install.manager(KokoroAneVariant::japanese);
    std::stop_source stop;
    // The stop must be requested before the gate is released. In the other order the first chunk
    // could finish and the second begin before the request was seen, and the run count below would
    // vary.
    std::thread canceller([&] {
        gate->entered.wait();
        stop.request_stop();
        gate->release.count_down();
    });
    // 200 units of 5 scalars make 1000, which needs more than one chunk, so one run shows that the
    // rest was never started.
    EXPECT_THROW(manager->synthesize(managerRepeated("abcd ", 200), std::nullopt, 1.0f, stop.get_token()),
                 platform::CancellationError);
    canceller.join();
    EXPECT_EQ(install.runs(), 1u);
}

// Covers both entry points, text and phonemes, for five variants. The run count is checked after
// each blank input, so a model run on white space would show at once.
TEST(KokoroAneManagerTest, BlankTextGivesNoAudioAndRunsNoModel) {
    for (KokoroAneVariant variant : {KokoroAneVariant::english, KokoroAneVariant::japanese, KokoroAneVariant::mandarin,
                                     KokoroAneVariant::spanish, KokoroAneVariant::french}) {
        SCOPED_TRACE(std::string(rawValue(variant)));
        ManagerInstall install(variant);
        auto manager = install.manager(variant);
        for (std::string_view blank : {"", "   ", " \n\t "}) {
            SCOPED_TRACE("'" + std::string(blank) + "'");
            const KokoroAneSynthesisResult text = manager->synthesizeDetailed(blank);
            EXPECT_TRUE(text.samples.empty());
            EXPECT_EQ(text.acousticFrames, 0);
            const KokoroAneSynthesisResult phonemes = manager->synthesizeFromPhonemesDetailed(blank);
            EXPECT_TRUE(phonemes.samples.empty());
            EXPECT_TRUE(phonemes.inputIds.empty());
            EXPECT_EQ(install.runs(), 0u);
        }
        // Anything to say still speaks (the Spanish and French caches here lack files their stores
        // load, which blank text never needs).
        if (variant == KokoroAneVariant::spanish || variant == KokoroAneVariant::french) continue;
        // The phoneme entry needs no front end, so this works without a lexicon or dictionary. The
        // total of 1 also confirms that the blank inputs before it ran nothing.
        EXPECT_FALSE(manager->synthesizeFromPhonemesDetailed("neko").samples.empty());
        EXPECT_EQ(install.runs(), 1u);
    }
}

TEST(KokoroAneManagerTest, PhonemeEntryPointsCountScalarsAndDoNotChunk) {
    ManagerInstall install(KokoroAneVariant::japanese);
    auto manager = install.manager(KokoroAneVariant::japanese);
    // The second row tells scalars from other units: 300 letters with a combining accent are 300
    // visible characters, which would fit the limit, and 900 UTF-8 bytes, but the reported count
    // must be 600.
    for (const auto& [phonemes, count] : std::vector<std::pair<std::string, long long>>{
             {managerRepeated("a", 511), 511}, {managerRepeated("a\u0301", 300), 600}}) {
        try {
            manager->synthesizeFromPhonemes(phonemes);
            ADD_FAILURE() << "no failure for " << count;
        } catch (const KokoroAneError& error) {
            EXPECT_EQ(error.kind(), KokoroAneError::Kind::phonemeSequenceTooLong);
            EXPECT_EQ(error.count(), count);
        }
    }
}

TEST(KokoroAneManagerTest, WavHeaderReadsBackWithPythonsWaveModule) {
    ManagerInstall install(KokoroAneVariant::japanese);
    auto manager = install.manager(KokoroAneVariant::japanese);
    const KokoroAneSynthesisResult result = manager->synthesizeFromPhonemesDetailed("sekai");
    // Synthesises the same phonemes a second time, so the length check below relies on the toy
    // models giving the same number of samples for the same input.
    const std::vector<std::uint8_t> wav = manager->synthesizeFromPhonemes("sekai");
    testsupport::TempDir temp;
    const fs::path file = temp.path() / "out.wav";
    managerWriteText(file, std::string(wav.begin(), wav.end()));
    const std::optional<std::string> report = testsupport::commandOutput(
        "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
        "print(w.getnchannels(), w.getframerate(), w.getsampwidth()*8, len(w.readframes(w.getnframes())))\" " +
        file.string());
    ASSERT_TRUE(report.has_value());
    // Channels, rate, bits, then the bytes of audio. Each sample takes 2 bytes, so 1000 samples
    // would read "1 24000 16 2000".
    EXPECT_EQ(*report, "1 24000 16 " + std::to_string(2 * result.samples.size()) + "\n");
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
}

TEST(KokoroAneManagerAdvice, AnEncoderFailureBecomesAudioConversionFailed) {
    KokoroAneSynthesisResult result;
    result.samples = {0.5f, -0.25f};
    // A negative rate is what makes the encoder fail here; the samples themselves are valid.
    for (int rate : {-1, -24000}) {
        result.sampleRate = rate;
        try {
            KokoroAneManager::wavData(result);
            ADD_FAILURE() << "rate " << rate << " encoded";
        } catch (const KokoroAneError& error) {
            EXPECT_EQ(error.kind(), KokoroAneError::Kind::audioConversionFailed);
            EXPECT_FALSE(error.message().empty());
        }
    }
    result.sampleRate = 24000;
    // A 44-byte header plus 2 samples of 2 bytes each.
    EXPECT_EQ(KokoroAneManager::wavData(result).size(), 48u);
}

// Follows one word through the cache's life: built on first use, dropped by a new custom lexicon,
// built again, dropped by cleanup, built once more.
TEST(KokoroAneManagerEnglish, FlapsBecomeTAndCustomLexiconAndCleanupRebuildThePhonemizer) {
    ManagerInstall install(KokoroAneVariant::english);
    managerWriteText(install.englishLexicon(),
              R"({"lower": {"water": ["w", "ɔ", "ɾ", "ɚ"], "hello": ["h", "ɛ", "l", "o"]}, "caseSensitive": {"Hello": ["h"]}})");
    auto manager = install.manager(KokoroAneVariant::english);
    // The lexicon spells the flap as ɾ, and it comes out as T.
    EXPECT_EQ(manager->englishPhonemes("water"), "wɔTɚ");
    EXPECT_TRUE(manager->hasCachedEnglishPhonemizer());
    // The custom entry wins over the lexicon's, and its flaps are turned into T as well. The
    // cached phonemizer has to go, since it was built with the old entries.
    manager->setEnglishCustomLexicon({{"water", "ɾɾ"}});
    EXPECT_FALSE(manager->hasCachedEnglishPhonemizer());
    EXPECT_EQ(manager->englishPhonemes("water"), "TT");
    manager->cleanup();
    EXPECT_FALSE(manager->hasCachedEnglishPhonemizer());
    // cleanup() drops the phonemizer but keeps the custom entries, so the reading is still TT and
    // not the lexicon's.
    EXPECT_EQ(manager->englishPhonemes("water"), "TT");
    EXPECT_TRUE(manager->hasCachedEnglishPhonemizer());
    // One vocabulary load in total, across three builds of the phonemizer.
    EXPECT_EQ(install.g2p->loads, 1);

    const KokoroAneSynthesisResult result = manager->synthesizeDetailed("Water 2");
    EXPECT_EQ(result.normalizedText, std::optional<std::string>("Water two"));
    EXPECT_FALSE(result.samples.empty());
}

// English is read a sentence at a time: the first chunk is synthesised while the sentences after
// it are still unread, and the whole text's phonemes and normalised text come back.
TEST(KokoroAneManagerEnglish, TheFirstChunkSpeaksBeforeTheLastSentenceIsRead) {
    auto gate = std::make_shared<kokorotest::ToyStageGate>();
    gate->stage = KokoroAneStage::tail;
    ToyKokoroStageOptions toyOptions;
    toyOptions.gate = gate;
    ManagerInstall install(KokoroAneVariant::english, {}, toyOptions);
    std::mutex mutex;
    std::vector<std::string> asked;
    // Records each word the lexicon could not answer; with no lexicon installed this shows how far
    // the text has been read. The lock is needed because the watcher reads the list while
    // synthesis is under way. The lambda refers to locals declared before the manager, so they
    // outlive it.
    auto manager = install.manager(KokoroAneVariant::english, std::nullopt, [&](const std::string& key) {
        std::lock_guard lock(mutex);
        asked.push_back(key);
        return std::optional<std::vector<std::string>>({key});
    });
    std::string text;
    // The sentence is 69 characters with its space, so 12 of them give 828. Words read as their
    // own letters, so this passes the 510 limit well before the final sentence, whose first word
    // occurs nowhere else.
    for (int i = 0; i < 12; ++i) text += "Alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo. ";
    text += "Zebra has stripes.";
    // Starts as true, so the test fails unless the watcher has really looked and found the word
    // missing.
    bool lastSentenceReadAtFirstRun = true;
    std::thread watcher([&] {
        // Waits until the first run is in the tail stage, looks at the list while that run is
        // held, and only then lets it go on.
        gate->entered.wait();
        {
            std::lock_guard lock(mutex);
            // Looks for both spellings, so the check does not depend on whether the fallback is
            // asked with the capital kept.
            lastSentenceReadAtFirstRun = std::find(asked.begin(), asked.end(), "zebra") != asked.end() ||
                                         std::find(asked.begin(), asked.end(), "Zebra") != asked.end();
        }
        gate->release.count_down();
    });
    const KokoroAneSynthesisResult result = manager->synthesizeDetailed(text);
    // Must come before the flag is read: the join orders the watcher's write ahead of the check.
    watcher.join();
    EXPECT_FALSE(lastSentenceReadAtFirstRun);
    EXPECT_GE(install.runs(), 2u);
    EXPECT_FALSE(result.samples.empty());
    ASSERT_TRUE(result.normalizedText.has_value());
    EXPECT_TRUE(result.normalizedText->ends_with("kilo. Zebra has stripes.")) << *result.normalizedText;
    // Reading by sentence must give the same phonemes as phonemes() does for the whole text, with
    // nothing lost or doubled where sentences and chunks meet.
    EXPECT_EQ(result.phonemes, manager->phonemes(text));
}

// Without a usable lexicon the phonemizer is built but not cached, so each call tries the file
// again.
TEST(KokoroAneManagerEnglish, AMissingLexiconIsSilentAndABrokenOneWarnsEveryTime) {
    ManagerInstall install(KokoroAneVariant::english);
    auto manager = install.manager(KokoroAneVariant::english);
    {
        ScopedAppLogTap tap("KokoroAneManager");
        EXPECT_FALSE(manager->synthesizeDetailed("hello").samples.empty());
        EXPECT_FALSE(manager->hasCachedEnglishPhonemizer());
        EXPECT_TRUE(tap.messages(AppLogger::Level::warning).empty());
    }
    // The same manager finds the new file on its next call, because the earlier attempt without
    // one was not remembered.
    managerWriteText(install.englishLexicon(), "not json");
    ScopedAppLogTap tap("KokoroAneManager");
    manager->phonemes("hello");
    manager->phonemes("hello");
    const std::vector<std::string> warnings = tap.messages(AppLogger::Level::warning);
    // Two calls, two warnings. Only the start and end of the text are checked, since the part in
    // brackets is the reason for the failure.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0].starts_with("English lexicon unavailable (")) << warnings[0];
    EXPECT_TRUE(warnings[0].ends_with("); using BART G2P only"));
    EXPECT_FALSE(manager->hasCachedEnglishPhonemizer());
}

TEST(KokoroAneManagerTest, SpanishAndFrenchPunctuationOnlyFailsWithTheInputText) {
    for (KokoroAneVariant variant : {KokoroAneVariant::spanish, KokoroAneVariant::french}) {
        SCOPED_TRACE(std::string(rawValue(variant)));
        ManagerInstall install(variant);
        managerWriteText(install.models() / "kokoro" / "fr_lexicon_cache.json", R"({"lower": {"chat": ["ʃ", "a"]}})");
        auto manager = install.manager(variant);
        // Neither input is blank, so the empty result that blank text gets does not apply, and a
        // front end that finds nothing to say must fail. The message quotes the input as given,
        // not a normalised form.
        for (std::string_view input : {"¡...!", " , ; "}) {
            try {
                manager->phonemes(input);
                ADD_FAILURE() << "no failure for " << input;
            } catch (const KokoroAneError& error) {
                EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
                EXPECT_EQ(error.message(), "G2P produced no phonemes for '" + std::string(input) + "'.");
            }
        }
    }
}

TEST(KokoroAneManagerTest, SpanishAndFrenchVoicesSpeakTheNumbersTheGrammarsLeave) {
    // Each row holds the written text, the same text with its numbers spelled out, and the
    // phonemes expected of both.
    const struct {
        KokoroAneVariant variant;
        std::string_view text;
        std::string_view spelled;
        std::string_view phonemes;
    } rows[] = {
        {KokoroAneVariant::spanish, "Hoy es martes, 3 de mayo.", "Hoy es martes, tres de mayo.", "ˈoɪ ˈes mˈaɾtes, tɾˈes ðe mˈaʝo."},
        {KokoroAneVariant::spanish, "123", "ciento veintitrés", "θjˈɛnto βˌAntitɾˈes"},
        {KokoroAneVariant::french, "le 3 mai", "le trois mai", "lə tʁwˈa mˈɛ"},
        {KokoroAneVariant::french, "le 1er mai", "le premier mai", "lə pʁəmjˈe mˈɛ"},
        {KokoroAneVariant::spanish, "el 1º piso", "el primer piso", "el pɾimˈeɾ pˈiso"},
        {KokoroAneVariant::spanish, "1 000 000", "un millón", "ˈun miʎˈon"},
        {KokoroAneVariant::spanish, "Son las 10:30.", "Son las diez y treinta.", "sˈon las ðjˈeθ i tɾˈAnta."},
        {KokoroAneVariant::french, "à 10h30", "à dix heures trente", "a dˈiz ˈœʁ tʁˈɑ̃t"},
        {KokoroAneVariant::french, "2,50 €", "deux euros cinquante", "dˈøz øʁˈo sɛ̃kˈɑ̃t"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text));
        // A new install for each row, since the variant decides which cache folder is written.
        ManagerInstall install(row.variant);
        // The entries carry no stress marks, yet "mai" is expected as mˈɛ and "le" as lə, so
        // stress is added after the lookup. "dix" has no entry; it is expected with a final z
        // before the vowel of "heures".
        managerWriteText(install.models() / "kokoro" / "fr_lexicon_cache.json",
                         R"({"lower": {"le": ["l", "ə"], "trois": ["t", "ʁ", "w", "a"], "mai": ["m", "ɛ"],)"
                         R"( "premier": ["p", "ʁ", "ə", "m", "j", "e"], "heures": ["œ", "ʁ"], "à": ["a"],)"
                         R"( "trente": ["t", "ʁ", "ɑ̃", "t"], "deux": ["d", "ø"], "euros": ["ø", "ʁ", "o"],)"
                         R"( "cinquante": ["s", "ɛ̃", "k", "ɑ̃", "t"]}})");
        auto manager = install.manager(row.variant);
        EXPECT_EQ(manager->phonemes(row.text), row.phonemes);
        // Compares with the spelled-out text as well, so a mismatch here points to the reading of
        // the number rather than to the phonemes of the words.
        EXPECT_EQ(manager->phonemes(row.text), manager->phonemes(row.spelled));
    }
}

}  // namespace
}  // namespace coravox
