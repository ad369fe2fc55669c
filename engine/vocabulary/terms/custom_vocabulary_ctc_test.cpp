/*
 * Checks that vocabulary terms get the right CTC ids, using the tokenizer of a repository fixture.
 * The plain tests encode vocabularies directly, while the fixture class serves the same repository
 * from a loopback hub so that loadWithCtcTokens can run its whole path of download, model loading
 * and encoding. SetUp changes the hub's base URL and XDG_DATA_HOME, which are shared by the whole
 * process, so TearDown has to put both back.
 */
#include "engine/vocabulary/terms/custom_vocabulary_ctc.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/hub/models/model_registry.h"
#include "engine/vocabulary/rescorer/rescorer_text.h"
#include "engine/vocabulary/tokenizer/ctc_tokenizer.h"
#include "platform/files/file_error.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace custom_vocabulary_ctc_test {

namespace fs = std::filesystem;
using Ids = std::vector<std::int64_t>;
using Strings = std::vector<std::string>;

// The CTC repository the loopback hub serves: its tokenizer encodes "New York" as 17 21,
// "file" as 26 and "café" as 30.
const fs::path kRepositoryFixture = fs::path(VELMAR_VOCABULARY_TESTDATA) / "ctc" / "testdata" / "parakeet-ctc-110m-coreml";

TEST(CustomVocabularyCtcTest, TermsWithoutCtcIdsGetTheWordInitialEncoding) {
    const auto tokenizer = CtcTokenizer::load(kRepositoryFixture);
    // The four terms are four cases: recogniser ids but no CTC ids, CTC ids already set, CTC ids
    // present but empty, and a bare text. Every threshold differs from its default.
    const CustomVocabularyContext context{
        .terms = {CustomVocabularyTerm("New York", 2.0f, Strings{"NYC"}, Ids{5}, std::nullopt, 0.7f),
                  CustomVocabularyTerm("Kept", std::nullopt, std::nullopt, std::nullopt, Ids{9, 9}),
                  CustomVocabularyTerm("file", std::nullopt, std::nullopt, std::nullopt, Ids{}),
                  CustomVocabularyTerm("Café")},
        .alpha = 0.3f, .minCtcScore = -8.0f, .minSimilarity = 0.6f, .minCombinedConfidence = 0.65f, .minTermLength = 2};

    const CtcTokenization result = context.withCtcTokenIds(*tokenizer);

    EXPECT_EQ(result.tokenizedCount, 3);  // not the term that had its ids
    EXPECT_TRUE(result.droppedTerms.empty());
    ASSERT_EQ(result.vocabulary.terms.size(), 4u);
    EXPECT_EQ(result.vocabulary.terms[0], CustomVocabularyTerm("New York", 2.0f, Strings{"NYC"}, Ids{5}, Ids{17, 21}, 0.7f));
    EXPECT_EQ(result.vocabulary.terms[1], context.terms[1]);
    // Present but empty ids are no ids to the spotter: the term is encoded.
    EXPECT_EQ(result.vocabulary.terms[2].ctcTokenIds, Ids{26});
    EXPECT_EQ(result.vocabulary.terms[3].ctcTokenIds, Ids{30});
    EXPECT_EQ(result.vocabulary.terms[3].textLowercased, "café");
    // With the original terms put back, whole-context equality compares just the thresholds. One
    // that withCtcTokenIds failed to copy would fall back to its default, such as 0.5 for the
    // alpha of 0.3, and fail here.
    CustomVocabularyContext thresholds = result.vocabulary;
    thresholds.terms = context.terms;
    EXPECT_EQ(thresholds, context);

    const CtcTokenization same = context.withCtcTokens(*tokenizer);
    EXPECT_EQ(same.vocabulary, result.vocabulary);
    EXPECT_EQ(same.tokenizedCount, result.tokenizedCount);
}

// Terms pasted with a no-break or thin space, or typed with a tab beside a space, are the words
// "new york" to the spotter and the rescorer, and go into a transcript with one plain space.
TEST(CustomVocabularyCtcTest, AnyWhiteSpaceBetweenWordsIsOneWordBreak) {
    const testsupport::TempDir folder;
    const fs::path json = folder.path() / "terms.json";
    testsupport::writeFile(json, "{\"terms\":[{\"text\":\"New\u00a0York\"},{\"text\":\"New\u2009York\"},"
                                 "{\"text\":\"New \\tYork\"},{\"text\":\"\\t New York\"},{\"text\":\" New  York \"}]}");
    const fs::path simple = folder.path() / "terms.txt";
    testsupport::writeFile(simple, "New\u00a0York: NYC\nNew\u202fYork\n");
    const auto tokenizer = CtcTokenizer::load(kRepositoryFixture);
    for (const fs::path& file : {json, simple}) {
        const CtcTokenization result = CustomVocabularyContext::loadVocabularyFile(file).withCtcTokenIds(*tokenizer);
        // Without this an empty result would pass, since the loop below would check nothing.
        ASSERT_FALSE(result.vocabulary.terms.empty()) << file;
        for (const CustomVocabularyTerm& term : result.vocabulary.terms) {
            EXPECT_EQ(term.text, "New York") << file;
            EXPECT_EQ(term.ctcTokenIds, (Ids{17, 21})) << file;
            EXPECT_EQ(normalizeForMatching(term.text), "new york") << file;
        }
    }
}

// The user's data folder in a temporary folder, the hub on 127.0.0.1 serving the fixture, and
// the synthetic registry standing in for the two networks once they are downloaded.
class CtcVocabularyLoading : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before it is overwritten. A variable that was not set leaves savedDataHome_
        // without a value, and TearDown then unsets it instead of leaving an empty string behind.
        if (const char* value = std::getenv("XDG_DATA_HOME")) savedDataHome_ = value;
        setenv("XDG_DATA_HOME", temp_.path().c_str(), 1);
        ModelRegistry::setBaseURL(hub_.baseURL());
        // Each regular file is served under its path relative to the repository root, with forward
        // slashes on every platform, as repository paths are written.
        for (const auto& entry : fs::recursive_directory_iterator(kRepositoryFixture)) {
            if (!entry.is_regular_file()) continue;
            hub_.addFile("Quarnel/parakeet-ctc-110m-coreml", "main",
                         testsupport::HubFile::of(entry.path().lexically_relative(kRepositoryFixture).generic_string(),
                                                  *testsupport::readFile(entry.path())));
        }
        // The registry is keyed by path, so these must be the places where the download puts the
        // two networks.
        for (const char* name : {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc"}) {
            registry_.add(cache() / name, [](const platform::ml::ModelConfiguration& configuration) {
                return testsupport::makeAffineModel(1.0f, 0.0f, {1, 4}, configuration);
            });
        }
    }
    void TearDown() override {
        ModelRegistry::setBaseURL(std::nullopt);
        if (savedDataHome_) {
            setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }

    // Where the CTC models are expected under the temporary data folder. The synthetic networks
    // are registered here and the tests look for the downloaded files here, so it has to follow
    // any change of the default cache folder.
    fs::path cache() const { return temp_.path() / "Coravox" / "Models" / "parakeet-ctc-110m-coreml"; }
    fs::path writeVocabulary(std::string_view content) const {
        const fs::path file = temp_.path() / "vocabulary.json";
        testsupport::writeFile(file, content);
        return file;
    }

    // Declared first and so destroyed last: the folder outlives the hub and the registry.
    testsupport::TempDir temp_;
    testsupport::LoopbackModelHub hub_;
    testsupport::SyntheticModelRegistry registry_;
    std::optional<std::string> savedDataHome_;
};

TEST_F(CtcVocabularyLoading, DownloadsTheModelsAndGivesEveryTermItsCtcIds) {
    // The first term fills every optional member. Its CTC id 99 differs from the tokenizer's 17
    // 21, so a kept id would show, and its similarity of 1.5 is out of range and has to arrive as
    // 1.
    const fs::path file = writeVocabulary(R"({"alpha":0.4,"terms":[
        {"text":"New York","weight":3,"aliases":["NYC"],"tokenIds":[4],"ctcTokenIds":[99],"minSimilarity":1.5},
        {"text":"file"}]})");

    const CtcVocabularyLoad loaded = CustomVocabularyContext::loadWithCtcTokens(file.string(), CtcModelVariant::ctc110m);

    EXPECT_TRUE(CtcModels::modelsExist(cache()));
    EXPECT_FALSE(hub_.hubRequests().empty());
    EXPECT_EQ(loaded.models.variant, CtcModelVariant::ctc110m);
    EXPECT_NE(loaded.models.encoder, nullptr);
    EXPECT_NE(loaded.models.melSpectrogram, nullptr);
    // The file's own threshold survives the replacement of the terms.
    EXPECT_FLOAT_EQ(loaded.vocab.alpha, 0.4f);
    ASSERT_EQ(loaded.vocab.terms.size(), 2u);
    // The file's CTC ids are replaced and its recogniser ids dropped.
    EXPECT_EQ(loaded.vocab.terms[0], CustomVocabularyTerm("New York", 3.0f, Strings{"NYC"}, std::nullopt, Ids{17, 21}, 1.0f));
    EXPECT_EQ(loaded.vocab.terms[1], CustomVocabularyTerm("file", std::nullopt, std::nullopt, std::nullopt, Ids{26}));

    // Cached now: the simple format loads without fetching the models again.
    const std::size_t requests = hub_.hubRequests().size();
    const fs::path simple = temp_.path() / "terms.txt";
    testsupport::writeFile(simple, "Café: kafe\n");
    const CtcVocabularyLoad again = CustomVocabularyContext::loadWithCtcTokens(simple.string(), CtcModelVariant::ctc110m);
    EXPECT_EQ(hub_.hubRequests().size(), requests);
    ASSERT_EQ(again.vocab.terms.size(), 1u);
    // The weight of 10 comes from the simple format, which gives it to every term.
    EXPECT_EQ(again.vocab.terms[0], CustomVocabularyTerm("Café", 10.0f, Strings{"kafe"}, std::nullopt, Ids{30}));
}

// Shows the order of the steps: the models are downloaded before the vocabulary file is opened.
// The error from the missing file passes through unchanged, and the downloaded models stay in the
// cache.
TEST_F(CtcVocabularyLoading, AMissingVocabularyFileFailsAfterTheModels) {
    EXPECT_THROW(CustomVocabularyContext::loadWithCtcTokens((temp_.path() / "none.json").string(), CtcModelVariant::ctc110m),
                 platform::FileError);
    EXPECT_TRUE(CtcModels::modelsExist(cache()));
}

}  // namespace custom_vocabulary_ctc_test
}  // namespace coravox
