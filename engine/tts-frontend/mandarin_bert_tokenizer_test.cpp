/*
 * Checks how vocabulary text becomes token ids and how characters become framed, padded input. A
 * helper writes the text to a temporary file and loads it, so the tests go through the same path
 * as a real vocabulary: decoding, line splitting, normalisation and the lookup of special tokens.
 * Expected ids are line numbers counted from 0 in the text each test supplies.
 */
#include "engine/tts-frontend/mandarin_bert_tokenizer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/file_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using BertTokenizer = MandarinBertTokenizer;
using testsupport::thrownBy;

// The file is needed only until load returns, because the tokenizer holds its own copy of the
// vocabulary.
BertTokenizer bertTokenizerFromText(const std::string& text) {
    testsupport::TempDir dir;
    const auto file = dir.path() / "vocab.txt";
    testsupport::writeFile(file, text);
    return BertTokenizer::load(file);
}

// [PAD] 0, [UNK] 1, [CLS] 2, [SEP] 3, then the characters.
BertTokenizer bertSmallTokenizer() {
    // The characters get 银 4, 行 5, 长 6, a 7 and the ideographic space (U+3000, written as bytes)
    // 8; the encoding table further down relies on these ids.
    return bertTokenizerFromText("[PAD]\n[UNK]\n[CLS]\n[SEP]\n银\n行\n长\na\n\xE3\x80\x80\n");
}

TEST(MandarinBertTokenizerTest, LineNumbersAreIdsWhateverTheLineEnds) {
    const BertTokenizer lf = bertTokenizerFromText("[CLS]\n[SEP]\n[PAD]\n[UNK]\n");
    const BertTokenizer crlf = bertTokenizerFromText("[CLS]\r\n[SEP]\r\n[PAD]\r\n[UNK]\r\n");
    const BertTokenizer::Vocab expected{{"[CLS]", 0}, {"[SEP]", 1}, {"[PAD]", 2}, {"[UNK]", 3}};
    EXPECT_EQ(lf.vocab(), expected);
    EXPECT_EQ(crlf.vocab(), expected);
    EXPECT_EQ(lf.clsId(), 0);
    EXPECT_EQ(lf.sepId(), 1);
    EXPECT_EQ(lf.padId(), 2);
    EXPECT_EQ(lf.unkId(), 3);
}

TEST(MandarinBertTokenizerTest, EmptyLinesInTheBodyAreTokensAndTheLastLineWins) {
    const BertTokenizer tokenizer = bertTokenizerFromText("[CLS]\n\n[SEP]\n[PAD]\nx\n[UNK]\nx\r\r\n");
    // The value also shows that the piece after the final line feed is left out: as a token it
    // would have moved the empty string to id 7.
    EXPECT_EQ(tokenizer.vocab().at(""), 1);
    EXPECT_EQ(tokenizer.vocab().at("x"), 4);
    // Only one carriage return belongs to the line end.
    EXPECT_EQ(tokenizer.vocab().at("x\r"), 6);
    EXPECT_EQ(tokenizer.vocab().size(), 7u);
    // Without a final line feed the last line is a token as well.
    EXPECT_EQ(bertTokenizerFromText("[CLS]\n[SEP]\n[PAD]\n[UNK]").unkId(), 3);
}

TEST(MandarinBertTokenizerTest, MissingSpecialTokensAreNamedInOrder) {
    struct Case {
        std::string text;
        std::string missing;
    };
    // Each text fails at the first special token it lacks. In the third, spaces don't separate
    // tokens, so the whole line is a single one and [CLS] is missing; in the last, [unk] doesn't
    // match because case counts.
    const std::vector<Case> cases{
        {"[CLS]\n[PAD]\n[UNK]\n", "[SEP]"},
        {"a\nb\n", "[CLS]"},
        {"[CLS] [SEP] [PAD] [UNK]", "[CLS]"},
        {"[CLS]\n[SEP]\n[UNK]\n", "[PAD]"},
        {"[CLS]\n[SEP]\n[PAD]\n[unk]\n", "[UNK]"},
    };
    for (const auto& c : cases) {
        const auto error = thrownBy<BertTokenizer::LoadError>([&] { bertTokenizerFromText(c.text); });
        EXPECT_EQ(error.kind(), BertTokenizer::LoadError::Kind::missingSpecialToken) << c.text;
        EXPECT_EQ(error.token(), c.missing);
        EXPECT_EQ(error.errorDescription(), "BERT vocab is missing required special token '" + c.missing + "'");
    }
}

TEST(MandarinBertTokenizerTest, EmptyFileNamesItsPath) {
    testsupport::TempDir dir;
    const auto file = dir.path() / "vocab.txt";
    testsupport::writeFile(file, "");
    const auto error = thrownBy<BertTokenizer::LoadError>([&] { BertTokenizer::load(file); });
    EXPECT_EQ(error.kind(), BertTokenizer::LoadError::Kind::emptyVocab);
    EXPECT_EQ(std::string(error.what()), "BERT vocab at " + file.string() + " is empty");
}

TEST(MandarinBertTokenizerTest, UnreadableOrUndecodableFilesPassTheFileErrorOn) {
    testsupport::TempDir dir;
    const auto missing = dir.path() / "absent.txt";
    EXPECT_EQ(thrownBy<platform::FileError>([&] { BertTokenizer::load(missing); }).code(),
              std::make_error_code(std::errc::no_such_file_or_directory));
    const auto latin1 = dir.path() / "latin1.txt";
    // A lone E9 byte is é in Latin-1, but in UTF-8 it opens a three-byte sequence that the line
    // feed breaks off.
    testsupport::writeFile(latin1, "[CLS]\n[SEP]\n[PAD]\n[UNK]\n\xE9\n");
    EXPECT_EQ(thrownBy<platform::FileError>([&] { BertTokenizer::load(latin1); }).code(),
              std::make_error_code(std::errc::illegal_byte_sequence));
}

TEST(MandarinBertTokenizerTest, EncodesFramedPaddedAndCut) {
    const BertTokenizer tokenizer = bertSmallTokenizer();
    const int cls = 2, sep = 3, pad = 0, unk = 1;
    struct Case {
        std::vector<std::string> chars;
        int maxLength;
        std::vector<std::int32_t> ids;
        std::vector<std::int32_t> mask;
        std::vector<int> positions;
    };
    // Two places always go to [CLS] and [SEP], so a maxLength of 4 keeps two of the three
    // characters and 2 keeps none. Positions list only the characters that were kept.
    const std::vector<Case> cases{
        {{"银", "行", "长"}, 8, {cls, 4, 5, 6, sep, pad, pad, pad}, {1, 1, 1, 1, 1, 0, 0, 0}, {1, 2, 3}},
        {{"银", "行", "长"}, 4, {cls, 4, 5, sep}, {1, 1, 1, 1}, {1, 2}},
        {{"银", "行", "长"}, 5, {cls, 4, 5, 6, sep}, {1, 1, 1, 1, 1}, {1, 2, 3}},
        {{"银", "行", "长"}, 2, {cls, sep}, {1, 1}, {}},
        {{}, 5, {cls, sep, pad, pad, pad}, {1, 1, 0, 0, 0}, {}},
        // Unknown characters, and a letter whose other case is known, become [UNK].
        {{"中", "A", "a"}, 6, {cls, unk, unk, 7, sep, pad}, {1, 1, 1, 1, 1, 0}, {1, 2, 3}},
        // An ideographic space is a character like any other, not a separator to drop.
        {{"银", "\xE3\x80\x80", "行"}, 6, {cls, 4, 8, 5, sep, pad}, {1, 1, 1, 1, 1, 0}, {1, 2, 3}},
        // A cluster of several scalars is still one token.
        {{"e\xCC\x81", "银"}, 4, {cls, unk, 4, sep}, {1, 1, 1, 1}, {1, 2}},
    };
    for (const auto& c : cases) {
        const BertTokenizer::Encoded encoded = tokenizer.encode(c.chars, c.maxLength);
        // The trace names the input, since the checks below would otherwise not tell which row
        // failed.
        SCOPED_TRACE(::testing::PrintToString(c.chars) + " / " + std::to_string(c.maxLength));
        EXPECT_EQ(encoded.inputIds, c.ids);
        EXPECT_EQ(encoded.attentionMask, c.mask);
        EXPECT_EQ(encoded.tokenTypeIds, std::vector<std::int32_t>(static_cast<std::size_t>(c.maxLength), 0));
        EXPECT_EQ(encoded.tokenPositionForChar, c.positions);
    }
}

TEST(MandarinBertTokenizerTest, CanonicallyEquivalentTextsAreOneToken) {
    // "é" decomposed in the file, composed in the text; the later of two equivalent lines wins.
    const BertTokenizer tokenizer = bertTokenizerFromText("[CLS]\n[SEP]\n[PAD]\n[UNK]\ne\xCC\x81\n\xC3\xA9\n\xEF\xA4\x80\n");
    EXPECT_EQ(tokenizer.idFor("\xC3\xA9"), 5);
    EXPECT_EQ(tokenizer.idFor("e\xCC\x81"), 5);
    // A compatibility ideograph is canonically its unified form 豈 (U+8C48).
    EXPECT_EQ(tokenizer.idFor("\xE8\xB1\x88"), 6);
    // Seven lines give six keys, as the two forms of é share one.
    EXPECT_EQ(tokenizer.vocab().size(), 6u);
}

TEST(MandarinBertTokenizerTest, DefaultLengthIsFiveHundredTwelve) {
    EXPECT_EQ(BertTokenizer::defaultMaxLength, 512);
    // Of 600 characters 512 - 2 = 510 are kept, at positions 1 to 510, which leaves index 511 for
    // [SEP], id 3 in this vocabulary.
    const auto encoded = bertSmallTokenizer().encode(std::vector<std::string>(600, "银"));
    EXPECT_EQ(encoded.inputIds.size(), 512u);
    EXPECT_EQ(encoded.tokenPositionForChar.size(), 510u);
    EXPECT_EQ(encoded.tokenPositionForChar.back(), 510);
    EXPECT_EQ(encoded.inputIds.back(), 3);
}

TEST(MandarinBertTokenizerDeathTest, LengthBelowTwoStopsTheProcess) {
    const BertTokenizer tokenizer = bertSmallTokenizer();
    // The statement runs in a child process, and the text is matched against what that process
    // wrote to stderr before it aborted.
    EXPECT_DEATH(tokenizer.encode({"银"}, 1), "maxLength must be at least 2");
}

}  // namespace
}  // namespace coravox
