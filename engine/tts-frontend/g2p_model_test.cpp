/*
 * Runs a grapheme-to-phoneme model against toy encoder and decoder models whose answers are
 * scripted, so each expected phoneme can be traced to a token id. The fixture keeps a temporary
 * cache folder and a model registry; a test usually installs the toy there, builds a G2PModel from
 * the fixture's options and calls phonemize. It then compares the result with the script, and
 * often the token ids, positions and masks that the toy recorded. Other tests leave files out,
 * break the vocabulary or make a stage fail, with and without a CI variable in the environment
 * handed in.
 */
#include "engine/tts-frontend/g2p_model.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-frontend/testing/toy_g2p_models.h"
#include "platform/ml/ml_error.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using g2ptest::ToyG2PModels;
using g2ptest::ToyG2POptions;
using g2ptest::ToyG2PStep;
using Phonemes = std::optional<std::vector<std::string>>;

// A cache folder of its own with the toy vocabulary and models in "Models/kokoro".
class G2PModelTest : public ::testing::Test {
protected:
    // The options hand out only the cache root, so the model has to add these two folders itself;
    // the paths in the missing-file messages check that it does.
    fs::path folder() const { return temp.path() / "Models" / "kokoro"; }

    // With no argument the environment is empty, so CI counts as unset and load failures are
    // expected to throw. Tests of the quiet CI behaviour pass the variable in explicitly.
    G2PModel::Options options(std::map<std::string, std::string, std::less<>> environment = {}) const {
        const fs::path cache = temp.path();
        // The path is captured by value, so the callback does not refer back to the fixture.
        return G2PModel::Options{[cache] { return cache; }, fixedEnvironment(std::move(environment))};
    }

    // Vocabulary and both models in place; the toy is kept for its records.
    ToyG2PModels& install(ToyG2POptions toyOptions, const nlohmann::json& vocabulary = g2ptest::toyG2PVocabulary()) {
        g2ptest::writeToyG2PVocabulary(folder(), vocabulary);
        // A second install destroys the previous toy, so a reference returned by an earlier call
        // must not be used afterwards.
        toy = std::make_unique<ToyG2PModels>(std::move(toyOptions));
        toy->install(registry, folder());
        return *toy;
    }

    // Builds one decoder step per token. The list needs no end token: once the script runs out the
    // toy answers with one, so {4, 5, 6} takes four decoder predictions.
    static ToyG2POptions scripted(std::vector<std::int64_t> tokens) {
        ToyG2POptions toyOptions;
        for (const std::int64_t token : tokens) toyOptions.script.push_back(ToyG2PStep::token(token));
        return toyOptions;
    }

    // Members are destroyed in reverse order: the toy goes first, then the registry, and the
    // folder on disk last.
    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    std::unique_ptr<ToyG2PModels> toy;
};

// The text of what() is a fixed prefix plus the detail, while message() gives the detail alone;
// callers tell the cases apart by kind().
TEST(G2PModelErrorTest, DescribesEachCaseWithItsPrefix) {
    EXPECT_STREQ(G2PModelError::vocabLoadFailed("boom").what(), "Failed to load G2P g2p_vocab.json: boom");
    EXPECT_STREQ(G2PModelError::modelLoadFailed("gone").what(), "Failed to load G2P CoreML model: gone");
    EXPECT_STREQ(G2PModelError::encoderPredictionFailed().what(), "G2P encoder prediction failed.");
    EXPECT_STREQ(G2PModelError::decoderPredictionFailed().what(), "G2P decoder prediction failed.");
    EXPECT_EQ(G2PModelError::modelLoadFailed("gone").message(), "gone");
    EXPECT_EQ(G2PModelError::decoderPredictionFailed().kind(), G2PModelError::Kind::decoderPredictionFailed);
}

TEST_F(G2PModelTest, EncodesEachCharacterByItsIdOrTheUnknownId) {
    struct Case {
        std::string word;
        std::vector<std::int64_t> tokens;
    };
    // In the toy vocabulary 1 is bos, 2 is eos, 3 is the unknown id, and a, b, c are 4, 5, 6. So
    // "abc" becomes 1, 4, 5, 6, 2.
    const std::vector<Case> cases = {
        {"", {1, 2}},                     // an empty word is still bos, eos
        {"abc", {1, 4, 5, 6, 2}},
        {"ch", {1, 6, 3, 2}},             // the digraph key is not a character: h is unknown
        {"xyz", {1, 3, 3, 3, 2}},         // nothing known
        {"Ab", {1, 3, 5, 2}},             // no case folding
        {"e\xCC\x81" "a", {1, 3, 4, 2}},  // e + combining acute is one character
        {" a ", {1, 3, 4, 3, 2}},         // no trimming
    };
    // The decoder script is the same for every word, so the output stays "æ" and only the recorded
    // encoder input tells the cases apart. One model serves them all, which also shows that
    // decoding starts afresh with each call.
    ToyG2PModels& models = install(scripted({4}));
    G2PModel model(options());
    for (const Case& c : cases) {
        EXPECT_EQ(model.phonemize(c.word), (Phonemes{{"æ"}})) << c.word;
        ASSERT_FALSE(models.encoderInputs().empty());
        EXPECT_EQ(models.encoderInputs().back(), c.tokens) << c.word;
    }
}

// The decoder gets no cached state from the step before: each prediction receives the full token
// sequence so far, together with positions and a mask of matching size.
TEST_F(G2PModelTest, FeedsTheWholeSequenceWithPositionsMaskAndTheEncoderOutputAtEveryStep) {
    ToyG2PModels& models = install(scripted({4, 5, 6}));
    G2PModel model(options());
    EXPECT_EQ(model.phonemize("ab"), (Phonemes{{"æ", "b", "k"}}));

    const std::vector<ToyG2PModels::DecoderCall> calls = models.decoderCalls();
    ASSERT_EQ(calls.size(), 4u);  // three tokens, then the end token
    const std::vector<std::vector<std::int64_t>> sequences = {{1}, {1, 4}, {1, 4, 5}, {1, 4, 5, 6}};
    for (std::size_t step = 0; step < calls.size(); ++step) {
        // The sequence length at this step: step 0 holds bos alone, so t is 1.
        const auto t = static_cast<std::int64_t>(step + 1);
        EXPECT_EQ(calls[step].decoderInputIds, sequences[step]);
        std::vector<std::int64_t> positions;
        // Positions start at 2, not 0: a sequence of three tokens has positions 2, 3, 4.
        for (std::int64_t i = 0; i < t; ++i) positions.push_back(i + 2);
        EXPECT_EQ(calls[step].positionIds, positions);
        std::vector<float> mask;
        for (std::int64_t i = 0; i < t; ++i) {
            // The mask is a t by t matrix stored row by row, in which token i may see itself and
            // earlier tokens. For t = 2 it is 0, -10000, 0, 0.
            for (std::int64_t j = 0; j < t; ++j) mask.push_back(j <= i ? 0.0f : -10000.0f);
        }
        EXPECT_EQ(calls[step].causalMask, mask);
        // The toy's hidden states carry the encoder's input ids, here "ab" between bos and eos, so
        // this proves that the same encoder output reaches every step.
        EXPECT_EQ(calls[step].hiddenStateIds, (std::vector<std::int64_t>{1, 4, 5, 2}));
    }
}

// Decoding that yields no phoneme gives nullopt and not an empty list, so callers have one case to
// check. The single decoder call shows that the end token stops the loop at once.
TEST_F(G2PModelTest, AnEndTokenFirstGivesNothing) {
    ToyG2PModels& models = install(scripted({2}));
    G2PModel model(options());
    EXPECT_EQ(model.phonemize("abc"), std::nullopt);
    EXPECT_EQ(models.decoderCalls().size(), 1u);
}

// The limit ends the loop without an error, and the phonemes gathered so far are still returned.
// The 64th token is output but never fed back, because no 65th prediction follows.
TEST_F(G2PModelTest, DecodingThatNeverEndsStopsAfterSixtyFourPredictions) {
    ToyG2POptions toyOptions;
    toyOptions.neverEnd = true;
    toyOptions.fillerToken = 5;
    ToyG2PModels& models = install(toyOptions);
    G2PModel model(options());
    const Phonemes phonemes = model.phonemize("a");
    ASSERT_TRUE(phonemes);
    EXPECT_EQ(*phonemes, std::vector<std::string>(64, "b"));
    const auto calls = models.decoderCalls();
    ASSERT_EQ(calls.size(), 64u);
    EXPECT_EQ(calls.back().decoderInputIds.size(), 64u);  // bos and 63 tokens fed back
}

TEST_F(G2PModelTest, TheGreatestLogitWinsWithTheLowerIndexOnTiesAndNeverANaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::string name;
        std::vector<float> row;  // 16 values
        Phonemes expected;
    };
    // Builds one step's 16 logits: every index gets rest, then the listed indices are overwritten.
    auto row = [](std::initializer_list<std::pair<int, float>> set, float rest = 0.0f) {
        std::vector<float> values(16, rest);
        for (const auto& [index, value] : set) values[static_cast<std::size_t>(index)] = value;
        return values;
    };
    // In the tie, indices 4 and 6 both hold 3.0 and 4 wins, giving "æ". The NaN sits at index 0
    // because a search that took the first value as its best would never leave it: comparisons
    // with NaN are false. The negative row catches a search that starts from a best of zero, since
    // -1 at index 8 must still win over -5.
    const std::vector<Case> cases = {
        {"tie", row({{6, 3.0f}, {4, 3.0f}}), Phonemes{{"æ"}}},
        {"tie after a NaN", row({{0, nan}, {5, 2.0f}, {7, 2.0f}}), Phonemes{{"b"}}},
        {"negative only", row({{8, -1.0f}}, -5.0f), Phonemes{{"ˈ"}}},
        // Nothing beats minus infinity: token 0, fed back but never output.
        {"all minus infinity", row({}, -inf), std::nullopt},
    };
    for (const Case& c : cases) {
        ToyG2POptions toyOptions;
        toyOptions.script = {ToyG2PStep::row(c.row)};
        // Each case needs its own toy and a new model, because a model loads only once and would
        // go on using the earlier toy.
        install(toyOptions);
        G2PModel model(options());
        EXPECT_EQ(model.phonemize("a"), c.expected) << c.name;
    }
}

TEST_F(G2PModelTest, SpecialAndUnmappedTokensAreFedBackButNeverOutput) {
    // 0, bos, unk, a phoneme, a token without a phoneme, another phoneme.
    ToyG2PModels& models = install(scripted({0, 1, 3, 4, 9, 8}));
    G2PModel model(options());
    EXPECT_EQ(model.phonemize("a"), (Phonemes{{"æ", "ˈ"}}));
    // This is bos followed by all six scripted tokens. Dropping a token from the output must not
    // drop it from the decoder input, or the later predictions would see a different sequence.
    EXPECT_EQ(models.decoderCalls().back().decoderInputIds, (std::vector<std::int64_t>{1, 0, 1, 3, 4, 9, 8}));
}

// The vocabulary moves bos, eos and unk to 10, 11 and 12, which turns the old ids 1 and 2 into
// ordinary tokens.
TEST_F(G2PModelTest, SpecialIdsOfTheVocabularyReplaceTheDefaults) {
    nlohmann::json vocabulary = g2ptest::toyG2PVocabulary();
    vocabulary["bos_token_id"] = 10;
    vocabulary["eos_token_id"] = 11;
    vocabulary["unk_token_id"] = 12;
    vocabulary["id_to_phoneme"]["1"] = "one";  // no longer special
    // The script names the new end token 11 itself; the 2 in second place must no longer stop
    // decoding.
    ToyG2POptions toyOptions = scripted({1, 2, 10, 12, 4, 11});
    ToyG2PModels& models = install(toyOptions, vocabulary);
    G2PModel model(options());
    // Tokens 1 and 2 now give their phonemes, 10 and 12 are skipped as special, 4 gives "æ" and 11
    // ends the word. In the encoder input, z is unknown and becomes 12.
    EXPECT_EQ(model.phonemize("az"), (Phonemes{{"one", "</s>", "æ"}}));
    EXPECT_EQ(models.encoderInputs().back(), (std::vector<std::int64_t>{10, 4, 12, 11}));
    EXPECT_EQ(models.decoderCalls().front().decoderInputIds, (std::vector<std::int64_t>{10}));
    // Six calls for six scripted steps: decoding ran past 2 and stopped at 11.
    EXPECT_EQ(models.decoderCalls().size(), 6u);
}

TEST_F(G2PModelTest, LoadsOnceOnTheCpuAndLogsWhatItRead) {
    install(scripted({4}));
    ScopedAppLogTap tap("G2PModel");
    G2PModel model(options());
    EXPECT_EQ(model.logger().subsystem(), "com.coravox.tts");
    // Loading again, or phonemizing after a load, must reuse what is there: the counts below stay
    // at 1 and each log line appears once.
    model.loadVocabulary();
    model.loadVocabulary();
    EXPECT_EQ(model.phonemize("a"), (Phonemes{{"æ"}}));
    for (const char* name : {"G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc"}) {
        EXPECT_EQ(registry.loadCount(folder() / name), 1u) << name;
        EXPECT_EQ(registry.lastConfiguration(folder() / name)->computeUnits, platform::ml::ComputeUnits::cpuOnly);
    }
    // Three one-character graphemes ("ch" is dropped); ids 0 to 8 ("x" is no integer).
    EXPECT_EQ(tap.messages(AppLogger::Level::info),
              (std::vector<std::string>{"Loaded G2P vocab (3 graphemes, 9 phonemes)", "Loaded G2P CoreML models"}));
}

TEST_F(G2PModelTest, OnlyDecimalIdKeysAndOneCharacterGraphemeKeysAreRead) {
    nlohmann::json vocabulary = g2ptest::toyG2PVocabulary();
    // Keys with a sign other than minus, with spaces, with no digits or with a value too large for
    // 64 bits are skipped one by one; they do not make the load fail.
    vocabulary["id_to_phoneme"] = {{"-1", "n"}, {"4", "æ"}, {"+5", "p"}, {" 6", "s"}, {"7 ", "t"}, {"", "e"},
                                   {"99999999999999999999", "w"}};
    // The empty key and the two-character "ab" are skipped in the same way.
    vocabulary["grapheme_to_id"] = {{"a", 4}, {"", 5}, {"ab", 6}, {"é", 7}, {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 8}};
    install(scripted({4}), vocabulary);
    ScopedAppLogTap tap("G2PModel");
    G2PModel model(options());
    model.loadVocabulary();
    // "-1" and "4"; "a", "é" and the toned thumb (one character of four scalars).
    EXPECT_EQ(tap.messages(AppLogger::Level::info).front(), "Loaded G2P vocab (3 graphemes, 2 phonemes)");
}

// Unlike an odd key, which is skipped, a value of the wrong type or range makes the whole
// vocabulary fail. All of these cases share one message.
TEST_F(G2PModelTest, AMalformedVocabularyFailsWithItsOwnError) {
    struct Case {
        std::string name;
        nlohmann::json vocabulary;
    };
    nlohmann::json floatId = g2ptest::toyG2PVocabulary();
    floatId["grapheme_to_id"]["a"] = 4.5;
    nlohmann::json numberPhoneme = g2ptest::toyG2PVocabulary();
    numberPhoneme["id_to_phoneme"]["4"] = 4;
    nlohmann::json wideId = g2ptest::toyG2PVocabulary();
    // This is 2 to the power 32; cut to 32 bits it would silently become 0.
    wideId["grapheme_to_id"]["a"] = 4294967296LL;
    nlohmann::json wideEos = g2ptest::toyG2PVocabulary();
    // One below the smallest 32-bit integer, so the lower bound is checked for the special ids
    // too.
    wideEos["eos_token_id"] = -2147483649LL;
    const std::vector<Case> cases = {
        {"array", nlohmann::json::array({1, 2})},
        {"no graphemes", nlohmann::json{{"id_to_phoneme", {{"4", "æ"}}}}},
        {"no phonemes", nlohmann::json{{"grapheme_to_id", {{"a", 4}}}}},
        {"graphemes not an object", nlohmann::json{{"grapheme_to_id", {1}}, {"id_to_phoneme", {{"4", "æ"}}}}},
        {"a fractional id", floatId},
        {"a phoneme that is a number", numberPhoneme},
        {"an id past 32 bits", wideId},
        {"an end id past 32 bits", wideEos},
    };
    for (const Case& c : cases) {
        g2ptest::writeToyG2PVocabulary(folder(), c.vocabulary);
        G2PModel model(options());
        const auto error = testsupport::thrownBy<G2PModelError>([&] { model.loadVocabulary(); });
        EXPECT_EQ(error.kind(), G2PModelError::Kind::vocabLoadFailed) << c.name;
        EXPECT_EQ(error.message(), "invalid JSON structure") << c.name;
    }

    // Text that is not JSON at all is a different case: the parser's own exception comes through
    // and is not turned into a G2PModelError.
    testsupport::writeFile(folder() / "g2p_vocab.json", "{not json");
    G2PModel model(options());
    EXPECT_THROW(model.loadVocabulary(), nlohmann::json::parse_error);
}

TEST_F(G2PModelTest, MissingFilesFailOutsideCIAndAnswerNothingInCI) {
    const std::string vocabularyPath = (folder() / "g2p_vocab.json").string();
    const std::string encoderPath = (folder() / "G2PEncoder.mlmodelc").string();
    {
        // Nothing has been written yet, so the vocabulary is the first file found missing.
        G2PModel model(options());
        const auto error = testsupport::thrownBy<G2PModelError>([&] { model.phonemize("a"); });
        EXPECT_EQ(error.kind(), G2PModelError::Kind::vocabLoadFailed);
        EXPECT_EQ(std::string(error.what()),
                  "Failed to load G2P g2p_vocab.json: g2p_vocab.json not found at " + vocabularyPath);
    }

    g2ptest::writeToyG2PVocabulary(folder(), g2ptest::toyG2PVocabulary());
    // Only the decoder there: the encoder is named, and nothing is loaded before both are found.
    testsupport::SyntheticModelRegistry::writeBundle(folder(), "G2PDecoder.mlmodelc");
    {
        G2PModel model(options());
        const auto error = testsupport::thrownBy<G2PModelError>([&] { model.phonemize("a"); });
        EXPECT_EQ(error.kind(), G2PModelError::Kind::modelLoadFailed);
        EXPECT_EQ(error.message(), "G2PEncoder.mlmodelc not found at " + encoderPath);
    }
    // Now neither model is there, but the vocabulary stays, so the failures below come from the
    // models.
    fs::remove_all(folder() / "G2PDecoder.mlmodelc");

    ScopedAppLogTap tap("G2PModel");
    // Whether the CI variable is present decides, not its value: an empty one works like "true".
    for (const std::string& value : {std::string(), std::string("true")}) {
        G2PModel model(options({{"CI", value}}));
        // In CI the load error becomes nullopt and a warning. loadVocabulary still throws although
        // the vocabulary file exists, so it covers the models as well.
        EXPECT_EQ(model.phonemize("abc"), std::nullopt);
        // Owners that load ahead of time still learn why.
        EXPECT_THROW(model.loadVocabulary(), G2PModelError);
    }
    // One warning for each of the two models, both from phonemize; loadVocabulary adds none.
    EXPECT_EQ(tap.messages(AppLogger::Level::warning),
              (std::vector<std::string>(2, "G2P unavailable in CI, returning nil for word: abc")));
}

TEST_F(G2PModelTest, AModelThatCannotLoadPassesItsErrorOnOutsideCI) {
    ToyG2POptions toyOptions = scripted({4});
    toyOptions.failToLoad = true;
    install(toyOptions);
    G2PModel outside(options());
    // Here the bundles exist but loading them fails, so the platform's error arrives as it is, not
    // wrapped in a G2PModelError.
    EXPECT_THROW(outside.phonemize("a"), platform::ml::MLError);
    G2PModel inside(options({{"CI", "1"}}));
    EXPECT_EQ(inside.phonemize("a"), std::nullopt);
}

TEST_F(G2PModelTest, AFailedLoadIsTriedAgainOnTheNextCall) {
    g2ptest::writeToyG2PVocabulary(folder(), g2ptest::toyG2PVocabulary());
    G2PModel model(options());
    // The vocabulary is in place but the models are not. The same model object is used again
    // below, so a failed load must not be remembered.
    EXPECT_THROW(model.phonemize("a"), G2PModelError);
    install(scripted({5}));  // the models arrive later
    EXPECT_EQ(model.phonemize("a"), (Phonemes{{"b"}}));
}

TEST_F(G2PModelTest, PredictionFailuresNameTheirStage) {
    ToyG2POptions encoderFails = scripted({4});
    encoderFails.failEncoder = true;
    install(encoderFails);
    G2PModel first(options());
    EXPECT_EQ(testsupport::thrownBy<G2PModelError>([&] { first.phonemize("a"); }).kind(),
              G2PModelError::Kind::encoderPredictionFailed);

    ToyG2POptions decoderFails = scripted({4, 5, 6});
    // Steps count from 0: two predictions succeed and the third fails, and the toy records the
    // failing one too, hence three calls. The tokens 4 and 5 already decoded are given up, as the
    // error replaces a partial result.
    decoderFails.failDecoderAtStep = 2;
    ToyG2PModels& models = install(decoderFails);
    G2PModel second(options());
    EXPECT_EQ(testsupport::thrownBy<G2PModelError>([&] { second.phonemize("a"); }).kind(),
              G2PModelError::Kind::decoderPredictionFailed);
    EXPECT_EQ(models.decoderCalls().size(), 3u);
}

TEST_F(G2PModelTest, ConcurrentCallersShareOneLoad) {
    install(scripted({4, 6}));
    G2PModel model(options());
    std::vector<std::thread> threads;
    // Sized before any thread starts, so each thread writes to its own element and the vector
    // never reallocates.
    std::vector<Phonemes> results(8);
    for (std::size_t i = 0; i < results.size(); ++i) {
        // The index is captured by value because the loop changes i while the threads run.
        threads.emplace_back([&, i] { results[i] = model.phonemize("ab"); });
    }
    // All threads must finish before the results are read and before the model they refer to goes
    // out of scope.
    for (std::thread& thread : threads) thread.join();
    for (const Phonemes& result : results) EXPECT_EQ(result, (Phonemes{{"æ", "k"}}));
    EXPECT_EQ(registry.loadCount(folder() / "G2PEncoder.mlmodelc"), 1u);
}

TEST_F(G2PModelTest, TheSharedInstanceIsOneUntilATestResetsIt) {
    G2PModel::resetSharedForTesting(options({{"CI", "true"}}));
    // Holding this pointer keeps the first model alive across the reset, so the second cannot
    // reuse its address and the inequality below means something.
    const std::shared_ptr<G2PModel> first = G2PModel::shared();
    EXPECT_EQ(G2PModel::shared(), first);
    EXPECT_EQ(first->phonemize("a"), std::nullopt);  // nothing installed, CI set

    install(scripted({4}));
    G2PModel::resetSharedForTesting(options());
    const std::shared_ptr<G2PModel> second = G2PModel::shared();
    EXPECT_NE(second, first);
    EXPECT_EQ(second->phonemize("a"), (Phonemes{{"æ"}}));
    // Drops the instance whose options point into this test's temporary folder, so that later
    // users of shared() do not get it.
    G2PModel::resetSharedForTesting();
}

}  // namespace
}  // namespace coravox
