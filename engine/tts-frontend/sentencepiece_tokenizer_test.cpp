#include "engine/tts-frontend/sentencepiece_tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

#include "engine/tts-frontend/testing/sentencepiece_model_writer.h"
#include "platform/text/text.h"
#include "platform/desktop/process/child_process.h"
#include "platform/files/file_access.h"
#include "platform/text/text.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

using SpmIds = std::vector<std::int64_t>;
using spmtest::ModelPiece;

SentencePieceTokenizer spmTokenizerOf(const std::vector<ModelPiece>& pieces) {
    return SentencePieceTokenizer(spmtest::modelBytes(pieces));
}

std::int64_t spmIdOf(const SentencePieceTokenizer& tokenizer, const std::string& piece) {
    const auto found = tokenizer.pieceToId().find(piece);
    EXPECT_NE(found, tokenizer.pieceToId().end()) << piece;
    return found == tokenizer.pieceToId().end() ? -100 : found->second;
}

// Pieces with the byte pieces after them, as the trainer lays them out with byte fallback.
std::vector<ModelPiece> spmWithBytePieces(std::vector<ModelPiece> pieces) {
    auto bytes = spmtest::allBytePieces();
    pieces.insert(pieces.end(), bytes.begin(), bytes.end());
    return pieces;
}

TEST(SentencePieceTokenizerTest, ConstructionDerivesTheTables) {
    const auto tokenizer = spmTokenizerOf({{"<unk>", 0.0f, 2}, {"\u2581", -1.0f, 1}, {"a", -2.0f, 1}, {"\u2581\u00E9t\u00E9", -3.0f, 1},
                                        {"a", -4.0f, 1}, {"<0x41>", 0.0f, 6}, {"<0x0a>", 0.0f, 6}, {"<0xC3>", 0.0f, 6}});
    EXPECT_EQ(tokenizer.pieces().size(), 8u);
    EXPECT_EQ(tokenizer.pieceToId().size(), 7u);
    EXPECT_EQ(spmIdOf(tokenizer, "a"), 4);  // the later of two pieces with one text
    EXPECT_EQ(tokenizer.maxPieceLength(), 6);  // "<0x41>"; "▁été" is 4 scalars, 8 bytes
    // Only upper-case hexadecimal digits name a byte.
    const std::map<std::uint8_t, std::int64_t> bytes = {{0x41, 5}, {0xC3, 7}};
    EXPECT_EQ(tokenizer.byteToId(), bytes);
    EXPECT_EQ(tokenizer.unknownScore(), -14.0f);
}

TEST(SentencePieceTokenizerTest, UnknownScoreIsTenBelowTheSmallestScoreOrZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> scores;
        float unknownScore;
    };
    const Case cases[] = {
        {{}, -10.0f},
        {{0.5f, 3.0f}, -10.0f},
        {{-1.0f, -12.5f, -3.0f}, -22.5f},
        {{nan, -2.0f, nan}, -12.0f},
        {{nan}, -10.0f},
    };
    for (const auto& c : cases) {
        std::vector<ModelPiece> pieces;
        for (std::size_t i = 0; i < c.scores.size(); ++i) pieces.push_back({"p" + std::to_string(i), c.scores[i], 1});
        EXPECT_EQ(spmTokenizerOf(pieces).unknownScore(), c.unknownScore);
    }
}

TEST(SentencePieceTokenizerTest, EncodeMarksSpacesAndPutsOneBoundaryInFront) {
    const auto tokenizer = spmTokenizerOf(spmWithBytePieces({{"<unk>", 0.0f, 2}, {"\u2581", -1.0f, 1}, {"a", -1.0f, 1}, {"b", -1.0f, 1},
                                                       {"\u2581a", -1.5f, 1}, {"\t", -1.0f, 1}}));
    const std::int64_t space = spmIdOf(tokenizer, "\u2581"), a = spmIdOf(tokenizer, "a"), b = spmIdOf(tokenizer, "b");
    const std::int64_t spaceA = spmIdOf(tokenizer, "\u2581a"), tab = spmIdOf(tokenizer, "\t");
    const auto byte = [&](std::uint8_t value) { return tokenizer.byteToId().at(value); };
    struct Case {
        std::string text;
        SpmIds ids;
    };
    const Case cases[] = {
        {"", {}},
        {" ", {space, space}},  // "▁▁"
        {"a", {spaceA}},
        {" a", {space, spaceA}},
        {"ab a", {spaceA, b, spaceA}},
        {"a\tb", {spaceA, tab, b}},
        {"a\nb", {spaceA, byte(0x0A), b}},  // a line break stays a line break
        {"A", {space, byte(0x41)}},         // no case folding
        // No composition: "é" written as e and a combining accent stays two scalars.
        {"e\u0301", {space, byte(0x65), byte(0xCC), byte(0x81)}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokenizer.encode(c.text), c.ids) << c.text;
    EXPECT_EQ(tokenizer.viterbiEncode(""), SpmIds{});
    EXPECT_EQ(tokenizer.viterbiEncode("a a"), (SpmIds{a, byte(0x20), a}));  // no preparation of its own
}

TEST(SentencePieceTokenizerTest, AMissingCharacterFallsBackToItsBytesOrDisappears) {
    const auto full = spmTokenizerOf(spmWithBytePieces({{"\u2581", -1.0f, 1}, {"a", -1.0f, 1}}));
    const auto byte = [&](std::uint8_t value) { return full.byteToId().at(value); };
    const std::int64_t space = spmIdOf(full, "\u2581"), a = spmIdOf(full, "a");
    EXPECT_EQ(full.encode("a\u00E9a"), (SpmIds{space, a, byte(0xC3), byte(0xA9), a}));
    EXPECT_EQ(full.encode("\U0001F600"), (SpmIds{space, byte(0xF0), byte(0x9F), byte(0x98), byte(0x80)}));
    EXPECT_EQ(full.byteFallbackIds(U'\u20AC'), (SpmIds{byte(0xE2), byte(0x82), byte(0xAC)}));

    // Only the lead byte of "é" has a piece: the character is dropped whole.
    const auto partial = spmTokenizerOf({{"\u2581", -1.0f, 1}, {"a", -1.0f, 1}, {"<0xC3>", 0.0f, 6}});
    EXPECT_EQ(partial.encode("a\u00E9a"), (SpmIds{0, 1, 1}));
    EXPECT_EQ(partial.byteFallbackIds(U'\u00E9'), SpmIds{});
    EXPECT_EQ(partial.byteFallbackIds(U'\u00C3'), SpmIds{});

    const auto noBytes = spmTokenizerOf({{"\u2581", -1.0f, 1}, {"a", -1.0f, 1}});
    EXPECT_EQ(noBytes.encode("xa"), (SpmIds{0, 1}));
}

TEST(SentencePieceTokenizerTest, AOneScalarPieceStopsTheFallbackHoweverLowItsScore) {
    const auto tokenizer = spmTokenizerOf(spmWithBytePieces({{"\u2581", -1.0f, 1}, {"x", -1000.0f, 1}}));
    EXPECT_EQ(tokenizer.unknownScore(), -1010.0f);
    EXPECT_EQ(tokenizer.encode("x"), (SpmIds{0, 1}));
    // Where the only piece at the position is longer, the fallback competes with it.
    const auto longer = spmTokenizerOf(spmWithBytePieces({{"\u2581", -1.0f, 1}, {"xy", -1000.0f, 1}, {"y", 20.0f, 1}}));
    const auto byteX = longer.byteToId().at('x');
    EXPECT_EQ(longer.viterbiEncode("xy"), (SpmIds{byteX, 2}));  // -1010 + 20 against -1000
    const auto cheap = spmTokenizerOf(spmWithBytePieces({{"\u2581", -1.0f, 1}, {"xy", -5.0f, 1}, {"y", -1.0f, 1}}));
    EXPECT_EQ(cheap.viterbiEncode("xy"), SpmIds{1});
}

TEST(SentencePieceTokenizerTest, EqualScoresGoToTheLongestLastPiece) {
    // a + b and ab both score -2.
    const auto pieces = spmTokenizerOf({{"a", -1.0f, 1}, {"b", -1.0f, 1}, {"ab", -2.0f, 1}});
    EXPECT_EQ(pieces.viterbiEncode("ab"), SpmIds{2});
    // The fallback over x and then y (-15 + 10) ties with xy (-5): the piece xy wins.
    const auto fallback = spmTokenizerOf(spmWithBytePieces({{"xy", -5.0f, 1}, {"y", 10.0f, 1}}));
    ASSERT_EQ(fallback.unknownScore(), -15.0f);
    EXPECT_EQ(fallback.viterbiEncode("xy"), SpmIds{0});
    EXPECT_EQ(fallback.viterbiEncode("zy"), (SpmIds{fallback.byteToId().at('z'), 1}));
}

TEST(SentencePieceTokenizerTest, ControlUnknownAndBytePiecesNeverMatchTheText) {
    // Ids: <unk> 0, <s> 1, ▁ 2, < 3, s 4, > 5, k 6 (unused), u 7 (user-defined), the bytes from 8.
    const auto tokenizer = spmTokenizerOf(spmWithBytePieces({{"<unk>", 0.0f, 2}, {"<s>", 0.0f, 3}, {"\u2581", -1.0f, 1},
                                                             {"<", -1.0f, 1}, {"s", -1.0f, 1}, {">", -1.0f, 1},
                                                             {"k", -1.0f, 5}, {"u", -1.0f, 4}}));
    const auto byte = [&](std::uint8_t value) { return tokenizer.byteToId().at(value); };
    ASSERT_EQ(byte(0), 8);
    struct Case {
        std::string text;
        SpmIds ids;
    };
    const Case cases[] = {
        // The control and unknown pieces' texts are read as the characters they spell.
        {"<s><unk>k", {2, 3, 4, 5, 3, 7, byte('n'), 6, 5, 6}},
        {"</s>", {2, 3, byte('/'), 4, 5}},
        // A byte piece's name is text too; the byte pieces serve only the fallback.
        {"<0x41>", {2, 3, byte('0'), byte('x'), byte('4'), byte('1'), 5}},
    };
    for (const auto& c : cases) EXPECT_EQ(tokenizer.encode(c.text), c.ids) << c.text;
    EXPECT_EQ(tokenizer.viterbiEncode("<s>"), (SpmIds{3, 4, 5}));
    // The tables still list every piece by its text.
    EXPECT_EQ(spmIdOf(tokenizer, "<s>"), 1);
    EXPECT_EQ(tokenizer.byteToId().size(), 256u);

    using Type = SentencePieceProto::PieceType;
    for (const auto& [type, matches] : std::vector<std::pair<Type, bool>>{
             {Type::normal, true}, {Type::unknown, false}, {Type::control, false}, {Type::userDefined, true},
             {Type::unused, true}, {Type::byte, false}, {static_cast<Type>(99), true}}) {
        EXPECT_EQ(SentencePieceTokenizer::matchesText(type), matches) << static_cast<int>(type);
    }
}

TEST(SentencePieceTokenizerTest, OfSeveralPiecesWithOneTextTheLastThatMatchesIsUsed) {
    // The later control piece does not hide the normal one before it.
    const auto tokenizer = spmTokenizerOf({{"ab", -1.0f, 1}, {"ab", -1.0f, 1}, {"ab", 0.0f, 3}});
    EXPECT_EQ(tokenizer.viterbiEncode("ab"), SpmIds{1});
    EXPECT_EQ(spmIdOf(tokenizer, "ab"), 2);
}

TEST(SentencePieceTokenizerTest, AnOverlongPieceCostsOneReadingOfTheText) {
    // A damaged model with a piece of 200,000 scalars: the text is read once, so neither a text
    // that keeps leaving the piece's text nor one that spells it whole costs more than a pass.
    std::string overlong;
    for (int i = 0; i < 100000; ++i) overlong += "ab";
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "abba";
    const auto tokenizer = spmTokenizerOf({{"a", -1.0f, 1}, {"b", -1.0f, 1}, {overlong, 0.0f, 1}});
    EXPECT_EQ(tokenizer.maxPieceLength(), 200000);
    EXPECT_EQ(tokenizer.viterbiEncode(text).size(), 4000u);
    EXPECT_EQ(tokenizer.viterbiEncode("b" + overlong), (SpmIds{1, 2}));
    EXPECT_EQ(tokenizer.viterbiEncode(overlong + overlong), (SpmIds{2, 2}));
}

// A later scalar can change how the text before it is cut ("ab" + "c", then "a" + "bcd"), pieces
// cross the word marks, and a character without byte pieces yields no id: at every length, grown
// or cut back, the count is that of encoding the whole prefix again.
TEST(SentencePieceTokenizerTest, APrefixCountIsTheEncodedLengthOfEveryPrefix) {
    const auto full = spmTokenizerOf(spmWithBytePieces({{"\u2581", -1.0f, 1},
                                                        {"\u2581\u2581", -1.5f, 1},
                                                        {"a", -2.0f, 1},
                                                        {"b", -2.0f, 1},
                                                        {"c", -2.0f, 1},
                                                        {"d", -2.0f, 1},
                                                        {"ab", -1.0f, 1},
                                                        {"bcd", -1.0f, 1},
                                                        {"d\u2581a", -0.5f, 1}}));
    const auto partial = spmTokenizerOf({{"\u2581", -1.0f, 1}, {"a", -1.0f, 1}, {"<0xC3>", 0.0f, 6}});
    struct Case {
        const SentencePieceTokenizer* tokenizer;
        std::vector<std::string> parts;  // appended one after another
    };
    const std::vector<Case> cases{
        {&full, {"\u2581", "a", "b", "c", "d", "\u2581", "a", "b"}},
        {&full, {"\u2581\u2581\u2581ab", "cd\u2581abcd", "\u2581\u00E9\U0001F600x", "d\u2581", "a"}},
        {&partial, {"\u2581a", "\u00E9", "a\u2581", "\u00E9\u00E9"}},
    };
    for (const Case& c : cases) {
        SentencePieceTokenizer::PrefixCount count(*c.tokenizer);
        EXPECT_EQ(count.ids(), 0);
        std::string text;
        std::vector<std::size_t> lengths{0};
        for (const std::string& part : c.parts) {
            count.append(part);
            text += part;
            lengths.push_back(count.length());
            ASSERT_EQ(count.length(), platform::text::scalars(text).size()) << text;
            EXPECT_EQ(count.ids(), static_cast<std::int64_t>(c.tokenizer->viterbiEncode(text).size())) << text;
        }
        // Cut back to every earlier length, then grown again past it.
        for (std::size_t cut = lengths.size(); cut-- > 0;) {
            const std::u32string scalars = platform::text::scalars(text);
            const std::string kept = platform::text::fromScalars(scalars.substr(0, lengths[cut]));
            count.truncate(lengths[cut]);
            EXPECT_EQ(count.length(), lengths[cut]);
            EXPECT_EQ(count.ids(), static_cast<std::int64_t>(c.tokenizer->viterbiEncode(kept).size())) << kept;
            count.append("cd\u2581a");
            EXPECT_EQ(count.ids(), static_cast<std::int64_t>(c.tokenizer->viterbiEncode(kept + "cd\u2581a").size()))
                << kept;
            count.truncate(lengths[cut]);
        }
    }
}

TEST(SentencePieceTokenizerTest, VocabulariesWithoutPieceLengthStillEncode) {
    EXPECT_EQ(spmTokenizerOf({}).encode("abc"), SpmIds{});
    const auto empties = spmTokenizerOf({{"", -1.0f, 1}, {std::nullopt, std::nullopt, std::nullopt}});
    EXPECT_EQ(empties.maxPieceLength(), 0);
    EXPECT_EQ(empties.encode("abc"), SpmIds{});
}

TEST(SentencePieceTokenizerTest, AFaultyModelMakesNoTokenizer) {
    spmtest::ModelBytes model = spmtest::modelBytes({{"a", -1.0f, 1}});
    model.pop_back();
    try {
        SentencePieceTokenizer tokenizer(model);
        ADD_FAILURE() << "made a tokenizer of " << tokenizer.pieces().size() << " pieces";
    } catch (const SentencePieceProto::ParseError& error) {
        EXPECT_EQ(error.kind(), SentencePieceProto::ParseError::Kind::unexpectedEnd);
    }
}

// A unigram model trained with byte fallback and no normalisation on a few lines of text by the
// SentencePiece tools (installed by scripts/install-deps), and what the tools make of it.
class TrainedSentencePieceModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { folder_ = std::make_unique<testsupport::TempDir>(); }
    static void TearDownTestSuite() { folder_.reset(); }

    static std::filesystem::path file(const std::string& name) { return folder_->path() / name; }

    static void run(const std::vector<std::string>& arguments) {
        const auto status = platform::runToExit(arguments);
        ASSERT_EQ(status, 0) << arguments[0] << " (installed by scripts/install-deps) did not run";
    }

    static void train() {
        if (std::filesystem::exists(file("m.model"))) return;
        testsupport::writeFile(file("corpus.txt"),
                               "the quick brown fox jumps over the lazy dog\n"
                               "a tokenizer splits text into pieces\n"
                               "pieces with high scores are preferred\n"
                               "the model reads its vocabulary from bytes\n"
                               "simple words make simple pieces\n"
                               "the fox reads the text\n");
        run({"spm_train", "--input=" + file("corpus.txt").string(), "--model_prefix=" + file("m").string(),
             "--model_type=unigram", "--byte_fallback=true", "--vocab_size=300", "--hard_vocab_limit=false",
             "--normalization_rule_name=identity", "--remove_extra_whitespaces=false", "--minloglevel=2"});
    }

    static SentencePieceTokenizer tokenizer() {
        const std::string bytes = platform::readFile(file("m.model"));
        return SentencePieceTokenizer(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }

    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream stream(text);
        for (std::string line; std::getline(stream, line);) out.push_back(line);
        return out;
    }

    static inline std::unique_ptr<testsupport::TempDir> folder_;
};

TEST_F(TrainedSentencePieceModelTest, ListsTheVocabularyTheToolsExport) {
    ASSERT_NO_FATAL_FAILURE(train());
    ASSERT_NO_FATAL_FAILURE(run({"spm_export_vocab", "--model=" + file("m.model").string(),
                                 "--output=" + file("vocab.txt").string(), "--output_format=vocab", "--minloglevel=2"}));
    const auto exported = lines(platform::readFile(file("vocab.txt")));
    const auto model = tokenizer();
    ASSERT_GT(model.pieces().size(), 259u);  // three special pieces, 256 byte pieces and some text
    ASSERT_EQ(model.pieces().size(), exported.size());
    for (std::size_t id = 0; id < exported.size(); ++id) {
        // The tools print the score as a stream prints a float.
        std::ostringstream ours;
        ours << model.pieces()[id].piece << '\t' << model.pieces()[id].score;
        EXPECT_EQ(ours.str(), exported[id]) << "piece " << id;
    }
    EXPECT_EQ(model.byteToId().size(), 256u);
    EXPECT_LT(model.unknownScore(), -10.0f);
}

// At every position of the text, the best way in beats every other way in: the tools and we
// then cannot part over which of two equal segmentations to give.
bool spmIsTieFree(const SentencePieceTokenizer& model, const std::string& text) {
    std::string prepared = "\u2581";
    for (char c : text) prepared += c == ' ' ? std::string("\u2581") : std::string(1, c);
    const std::u32string chars = platform::text::scalars(prepared);
    const std::size_t n = chars.size();
    std::vector<std::vector<float>> into(n + 1);
    std::vector<float> best(n + 1, -std::numeric_limits<float>::infinity());
    best[0] = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            auto& ways = into[i];
            if (std::count(ways.begin(), ways.end(), best[i]) != 1) return false;
        }
        bool single = false;
        for (std::size_t len = 1; len <= n - i; ++len) {
            const auto found = model.pieceToId().find(platform::text::fromScalars(chars.substr(i, len)));
            if (found == model.pieceToId().end()) continue;
            if (!SentencePieceTokenizer::matchesText(model.pieces()[static_cast<std::size_t>(found->second)].type)) {
                continue;
            }
            single = single || len == 1;
            const float way = best[i] + model.pieces()[static_cast<std::size_t>(found->second)].score;
            into[i + len].push_back(way);
            best[i + len] = std::max(best[i + len], way);
        }
        if (!single) {
            into[i + 1].push_back(best[i] + model.unknownScore());
            best[i + 1] = std::max(best[i + 1], best[i] + model.unknownScore());
        }
    }
    return std::count(into[n].begin(), into[n].end(), best[n]) == 1;
}

TEST_F(TrainedSentencePieceModelTest, EncodesAsTheToolsDo) {
    ASSERT_NO_FATAL_FAILURE(train());
    const std::vector<std::string> texts = {
        " ",
        "the fox",
        "the quick brown fox jumps over the lazy dog",
        "simple pieces make a model",
        "  two  spaces ",
        "Quizzical jokes, 42 of them!",
        "unseen\twords split into pieces",
        "naive caf\u00E9",
        // The tools read control pieces' and byte pieces' names in the text as characters.
        "<s> the fox </s>",
        "<unk> and <0x41>",
    };
    std::string input;
    for (const auto& text : texts) input += text + "\n";
    testsupport::writeFile(file("texts.txt"), input);
    ASSERT_NO_FATAL_FAILURE(run({"spm_encode", "--model=" + file("m.model").string(), "--output_format=id",
                                 "--output=" + file("ids.txt").string(), "--minloglevel=2", file("texts.txt").string()}));
    const auto reference = lines(platform::readFile(file("ids.txt")));
    ASSERT_EQ(reference.size(), texts.size());

    const auto model = tokenizer();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(spmIsTieFree(model, texts[i])) << texts[i];
        std::ostringstream ours;
        const auto ids = model.encode(texts[i]);
        for (std::size_t k = 0; k < ids.size(); ++k) ours << (k ? " " : "") << ids[k];
        EXPECT_EQ(ours.str(), reference[i]) << texts[i];
    }
}

}  // namespace
}  // namespace coravox
