/*
 * Tests the CTC tokenizer from folder lookup to encoded variants, using model folders built in a
 * temporary directory. Most tests create a folder, load from it, and check either ids or the kind
 * and text of the error. The fixture lays folders out as the default lookup expects them, so the
 * same helper serves loads by explicit path and the load without arguments.
 */
#include "engine/vocabulary/tokenizer/ctc_tokenizer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/synthetic_model.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using CtcTestIds = std::vector<std::int64_t>;

// Names the file, not its folder, because it is copied into the folders that the tests build.
const fs::path kCtcTokenizerFixture =
    fs::path(VELMAR_VOCABULARY_TESTDATA) / "ctc" / "testdata" / "parakeet-ctc-110m-coreml" / "tokenizer.json";


class CtcTokenizerTest : public ::testing::Test {
protected:
    // A model folder as the hub leaves it, with the fixture's tokenizer file unless told otherwise.
    fs::path modelFolder(const std::string& name, bool withTokenizer = true) {
        // Same layout as defaultFolder below a data folder, so pointing the data folder at temp
        // makes load() find what is created here.
        const fs::path folder = temp.path() / "Coravox" / "Models" / name;
        testsupport::SyntheticModelRegistry::writeBundle(folder, "MelSpectrogram.mlmodelc");
        testsupport::SyntheticModelRegistry::writeBundle(folder, "AudioEncoder.mlmodelc");
        testsupport::writeFile(folder / "vocab.json", R"({"0": "<unk>"})");
        // copy_file fails if the target exists, so a test can create each folder name with a
        // tokenizer only once.
        if (withTokenizer) fs::copy_file(kCtcTokenizerFixture, folder / "tokenizer.json");
        return folder;
    }

    CtcTokenizer::Error failure(const fs::path& folder) {
        return testsupport::thrownBy<CtcTokenizer::Error>([&] { CtcTokenizer::load(folder); });
    }

    // Fresh for each test, because the test framework builds a new fixture object every time.
    testsupport::TempDir temp;
};

TEST_F(CtcTokenizerTest, EncodesWordInitialAndBare) {
    // A folder given explicitly is used whatever its name; only the load without arguments is tied
    // to the 110M folder.
    const auto tokenizer = CtcTokenizer::load(modelFolder("parakeet-ctc-0.6b-coreml"));
    EXPECT_EQ(tokenizer->encode("New York"), (CtcTestIds{17, 21}));
    EXPECT_EQ(tokenizer->encodeWithoutBoundary("New York"), (CtcTestIds{2, 16, 21}));
    EXPECT_EQ(tokenizer->encodeVariants("New York"), (std::vector<CtcTestIds>{{17, 21}, {2, 16, 21}}));
    // An empty text still has two variants, the boundary alone and no ids at all.
    EXPECT_EQ(tokenizer->encodeVariants(""), (std::vector<CtcTestIds>{{1}, {}}));
}

TEST_F(CtcTokenizerTest, EncodingsThatCoincideComeOnce) {
    // The boundary joins an unknown character into an unknown token: both forms are one "<unk>".
    const CtcTokenizer tokenizer(std::make_shared<const BpeTokenizer>(
        BpeTokenizer::Vocabulary{{"<unk>", 0}, {"\u2581", 1}}, std::vector<BpeTokenizer::Merge>{{"\u2581", "q"}},
        BpeTokenizer::Vocabulary{}));
    // "Q" is lower-cased first. With the boundary, the rule joins both symbols into one that has
    // no vocabulary entry, so it becomes 0; the bare "q" is unknown too and also becomes 0.
    EXPECT_EQ(tokenizer.encodeVariants("Q"), (std::vector<CtcTestIds>{{0}}));
    // Here the bare form is q followed by the joined boundary and q, two unknown symbols, just
    // like the two joined pairs of the word-initial form.
    EXPECT_EQ(tokenizer.encodeVariants("q q"), (std::vector<CtcTestIds>{{0, 0}}));
}

TEST_F(CtcTokenizerTest, AFolderWithoutTheFileNamesTheFolder) {
    // The folder and its other model files exist, so the missing tokenizer.json is the only cause
    // of the failure.
    const fs::path folder = modelFolder("parakeet-ctc-110m-coreml", false);
    const CtcTokenizer::Error error = failure(folder);
    EXPECT_EQ(error.kind(), CtcTokenizer::Error::Kind::tokenizerNotFound);
    EXPECT_EQ(error.folder(), folder);
    EXPECT_EQ(error.errorDescription(), "tokenizer.json not found at " + folder.string());
}

TEST_F(CtcTokenizerTest, AMalformedFileFailsInitialisationWithItsReason) {
    struct Case {
        std::string json;
        std::string reason;
    };
    const std::vector<Case> cases{
        {R"({"model": {"type": "Unigram", "vocab": {}, "merges": []}})",
         "Unsupported tokenizer type: Unigram. Only 'BPE' is supported."},
        {R"({"model": {"type": "BPE", "vocab": {}}})", "Missing required field: model.merges"},
        {"[1, 2]", "Invalid JSON: Root is not a dictionary"},
    };
    for (const Case& c : cases) {
        // Written straight into temp, because an explicit folder needs no particular layout. Each
        // round replaces the previous file.
        testsupport::writeFile(temp.path() / "tokenizer.json", c.json);
        const CtcTokenizer::Error error = failure(temp.path());
        EXPECT_EQ(error.kind(), CtcTokenizer::Error::Kind::initializationFailed) << c.json;
        // The wrapper's prefix is followed by the inner error's description word for word.
        EXPECT_EQ(error.errorDescription(), "Failed to initialize HuggingFace tokenizer: " + c.reason) << c.json;
        EXPECT_NE(error.underlying(), nullptr);
    }
    // Text that is not JSON at all is wrapped as well, with the parser's own words.
    testsupport::writeFile(temp.path() / "tokenizer.json", "{");
    const CtcTokenizer::Error error = failure(temp.path());
    EXPECT_EQ(error.kind(), CtcTokenizer::Error::Kind::initializationFailed);
    // Only the beginning is compared, since the rest is the JSON library's own wording.
    EXPECT_TRUE(error.errorDescription().starts_with("Failed to initialize HuggingFace tokenizer: [json.exception.parse_error"))
        << error.errorDescription();
}

TEST_F(CtcTokenizerTest, TheDefaultLoadLooksOnlyInThe110MFolder) {
    // load() takes no folder, so the test steers it through the environment variable that names
    // the user's data directory. It has to be set before the first load.
    const testsupport::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", temp.path().string());
    // A complete folder of another model is present, and the load must still fail rather than fall
    // back to it.
    modelFolder("parakeet-ctc-0.6b-coreml");
    const CtcTokenizer::Error error = testsupport::thrownBy<CtcTokenizer::Error>([] { CtcTokenizer::load(); });
    const fs::path expected = temp.path() / "Coravox" / "Models" / "parakeet-ctc-110m-coreml";
    EXPECT_EQ(error.kind(), CtcTokenizer::Error::Kind::tokenizerNotFound);
    EXPECT_EQ(error.errorDescription(), "tokenizer.json not found at " + expected.string());

    modelFolder("parakeet-ctc-110m-coreml");
    // The earlier failure is not remembered: once the folder exists, the same call succeeds.
    // encode adds the boundary, so "york" is the single token 21.
    EXPECT_EQ(CtcTokenizer::load()->encode("york"), (CtcTestIds{21}));
}

TEST_F(CtcTokenizerTest, WithoutADataFolderTheDefaultFolderIsUnknown) {
    const CtcTokenizer::Error error =
        testsupport::thrownBy<CtcTokenizer::Error>([] { CtcTokenizer::defaultFolder(std::nullopt); });
    EXPECT_EQ(error.kind(), CtcTokenizer::Error::Kind::applicationSupportNotFound);
    EXPECT_EQ(error.errorDescription(), "Application Support directory not found");
    // Only the path is composed; nothing on disk is consulted, so /data need not exist.
    EXPECT_EQ(CtcTokenizer::defaultFolder(fs::path("/data")), fs::path("/data/Coravox/Models/parakeet-ctc-110m-coreml"));
}

// Builds the error directly, so neither the fixture nor a real folder is needed.
TEST(CtcTokenizerError, MissingFileNamesTheFileAndTheFolder) {
    const CtcTokenizer::Error error = CtcTokenizer::Error::missingFile("vocab.json", "/models/ctc");
    EXPECT_EQ(error.kind(), CtcTokenizer::Error::Kind::missingFile);
    EXPECT_EQ(error.fileName(), "vocab.json");
    EXPECT_EQ(error.errorDescription(), "Missing required file 'vocab.json' in /models/ctc");
}

}  // namespace
}  // namespace coravox
