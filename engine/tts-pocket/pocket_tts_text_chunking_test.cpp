#include "engine/tts-pocket/pocket_tts_text_chunking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <span>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "engine/tts-frontend/testing/sentencepiece_model_writer.h"
#include "platform/desktop/process/child_process.h"
#include "platform/files/file_access.h"
#include "platform/text/text.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace PocketTtsSynthesizer {
void PrintTo(const TextChunk& chunk, std::ostream* out) {
    *out << '{' << '"' << chunk.text << "\", " << (chunk.isMidSentence ? "mid" : "whole") << '}';
}
}  // namespace PocketTtsSynthesizer

namespace {

using PocketTtsSynthesizer::TextChunk;
using Strings = std::vector<std::string>;

// One piece per printable ASCII character and "▁", no longer pieces, so a text of n ASCII
// characters always costs n + 1 tokens (the leading "▁"): the budgets below are counted by hand.
const SentencePieceTokenizer& characterTokenizer() {
    static const SentencePieceTokenizer tokenizer = [] {
        std::vector<spmtest::ModelPiece> pieces{{"<unk>", 0.0f, 2}, {"\u2581", -1.0f, 1}};
        for (char c = '!'; c <= '~'; ++c) pieces.push_back({std::string(1, c), -1.0f, 1});
        for (auto& piece : spmtest::allBytePieces()) pieces.push_back(piece);
        return SentencePieceTokenizer(spmtest::modelBytes(pieces));
    }();
    return tokenizer;
}

constexpr auto kEnglish = PocketTtsLanguage::english;
constexpr auto kFrench = PocketTtsLanguage::french24L;
const std::string kPad(8, ' ');

TEST(PocketTtsTextChunkingTest, TokenCountPutsABlankPieceInFront) {
    EXPECT_EQ(PocketTtsSynthesizer::tokenCount("", characterTokenizer()), 0);
    EXPECT_EQ(PocketTtsSynthesizer::tokenCount("ab c.", characterTokenizer()), 6);
    EXPECT_EQ(PocketTtsSynthesizer::tokenCount("        Hi.", characterTokenizer()), 12);
}

TEST(PocketTtsTextChunkingTest, SentenceEnds) {
    struct Case {
        std::string text;
        PocketTtsLanguage language;
        Strings sentences;
    };
    const std::vector<Case> cases{
        {"Dr. Smith came. He left.", kEnglish, {"Dr. Smith came.", "He left."}},
        {"I met MR. Jones and st. Ives, etc. today.", kEnglish, {"I met MR. Jones and st. Ives, etc. today."}},
        {"J. R. Tolkien wrote. Yes", kEnglish, {"J. R. Tolkien wrote.", "Yes"}},
        {"It costs 3.50 now. Ok.", kEnglish, {"It costs 3.50 now.", "Ok."}},
        {"Wait... what?! ", kEnglish, {"Wait.", ".", ".", "what?", "!"}},
        {"Mme. Dupont est là. Oui.", kFrench, {"Mme. Dupont est là.", "Oui."}},
        {"Mme. Dupont est là. Oui.", kEnglish, {"Mme.", "Dupont est là.", "Oui."}},
        {"Mme. Dupont est là. Oui.", PocketTtsLanguage::german24L, {"Mme.", "Dupont est là.", "Oui."}},
        {"M. Dupont vint.", kEnglish, {"M. Dupont vint."}},
        {"m. dupont vint. mlle. Roy", kFrench, {"m. dupont vint.", "mlle. Roy"}},
        {"m. dupont vint.", kEnglish, {"m.", "dupont vint."}},
        {"Mr. Smith, sen. Dr. Who.", kFrench, {"Mr.", "Smith, sen.", "Dr. Who."}},
        {"", kEnglish, {}},
        {"  ", kEnglish, {}},
        {"  .", kEnglish, {"."}},
        // The word before a period is the last one between blanks, leading white space of the
        // sentence left out.
        {"\tA. B.", kEnglish, {"A. B."}},
        {"x \tA. B.", kEnglish, {"x \tA.", "B."}},
        {"Hi    Dr.  Who.", kEnglish, {"Hi    Dr.  Who."}},
        {"Hi Dr . Yo.", kEnglish, {"Hi Dr . Yo."}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PocketTtsSynthesizer::splitSentences(c.text, c.language), c.sentences) << c.text;
    }
}

// Periods that end no sentence, thousands of them: still one sentence, read in one pass (a
// rescan of the sentence at each period took seconds here).
TEST(PocketTtsTextChunkingTest, ManyPeriodsThatEndNoSentenceStayOneSentence) {
    struct Case {
        std::string unit;
        std::string last;
    };
    for (const Case& c : std::vector<Case>{{"A. ", "A."}, {"v1.5 ", "v1.5"}, {"Dr. ", "Dr."}}) {
        std::string text;
        for (int i = 0; i < 20000; ++i) text += c.unit;
        const Strings sentences = PocketTtsSynthesizer::splitSentences(text, kEnglish);
        ASSERT_EQ(sentences.size(), 1u) << c.unit;
        EXPECT_EQ(sentences.front().size(), text.size() - 1) << c.unit;
        EXPECT_TRUE(sentences.front().ends_with(" " + c.last)) << c.unit;
    }
}

TEST(PocketTtsTextChunkingTest, ClauseEnds) {
    const std::vector<std::pair<std::string, Strings>> cases{
        {"We paid 1,000 dollars, then left; ok: fine",
         {"We paid 1,000 dollars,", "then left;", "ok:", "fine"}},
        {"1, 2,3", {"1,", "2,3"}},
        {",a,", {",", "a,"}},
        {"", {}},
        // No clause mark: one trimmed clause, nothing for blanks; ill-formed bytes read as U+FFFD.
        {"  no marks at all\t ", {"no marks at all"}},
        {" \t ", {}},
        {"caf\u00E9 \xC3 ok", {"caf\u00E9 \uFFFD ok"}},
    };
    for (const auto& [text, clauses] : cases) EXPECT_EQ(PocketTtsSynthesizer::splitClauses(text), clauses) << text;
}

TEST(PocketTtsTextChunkingTest, PrepareText) {
    struct Case {
        std::string text;
        bool isMidSentence;
        PocketTtsLanguage language;
        std::string prepared;
        std::int64_t extraFrames;
    };
    const std::vector<Case> cases{
        {"two words,", false, kEnglish, kPad + "Two words.", 3},
        {"two words,", true, kEnglish, "two words,", 1},
        {" \n two \t words,\n", true, kEnglish, "two words,", 1},
        {"  one two   three four five  ", false, kEnglish, "One two three four five.", 1},
        {"one two three four five;:,", false, kEnglish, "One two three four five.", 1},
        // Blank text stays blank: no padding for a model to speak.
        {"", false, kEnglish, "", 1},
        {" \n\t ", false, kEnglish, "", 1},
        {"", true, kEnglish, "", 1},
        {"Really?", false, kEnglish, kPad + "Really?", 3},
        {"end ;", false, kEnglish, kPad + "End.", 3},
        {"\u201Chi\u201D said \u2018x\u2019", false, kEnglish, kPad + "\"hi\" said 'x'.", 3},
        {"ça va", false, kEnglish, kPad + "Ça va.", 3},
        {"ßx y", false, kEnglish, kPad + "SSx y.", 3},
        {"\u00ABoui\u00BB\u202Fdit-il", false, kFrench, kPad + "\"oui\" dit-il.", 3},
        // Outside the French pack guillemets stay; the narrow space is still white space.
        {"\u00ABoui\u00BB\u202Fdit-il", false, kEnglish, kPad + "\u00ABoui\u00BB dit-il.", 3},
    };
    for (const Case& c : cases) {
        const auto [prepared, extra] = PocketTtsSynthesizer::prepareText(c.text, c.isMidSentence, c.language);
        EXPECT_EQ(prepared, c.prepared) << c.text;
        EXPECT_EQ(extra, c.extraFrames) << c.text;
    }
}

TEST(PocketTtsTextChunkingTest, CollapseWhitespaceKeepsTheEnds) {
    EXPECT_EQ(PocketTtsSynthesizer::collapseWhitespace("\t a \n\u00A0\u2003b  "), " a b ");
}

TEST(PocketTtsTextChunkingTest, FrameEstimates) {
    struct Case {
        std::string text;
        std::int64_t estimated;
        std::int64_t limit;
    };
    const std::vector<Case> cases{
        {"", 25, 25},
        {"one", 32, 37},
        {"two words", 38, 50},
        {"a b c", 44, 62},
        // Only blanks separate the limit's words; any white space separates the estimate's.
        {"a\tb", 38, 37},
        {"  a  ", 32, 37},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PocketTtsSynthesizer::estimatedFrames(c.text), c.estimated) << c.text;
        EXPECT_EQ(PocketTtsSynthesizer::frameLimit(c.text), c.limit) << c.text;
    }
}

TEST(PocketTtsTextChunkingTest, WordPacking) {
    struct Case {
        std::string text;
        std::int64_t maxTokens;
        Strings pieces;
    };
    // At 25 tokens six three-letter words fit (24 characters with the period) and so do four
    // padded ones (8 blanks + 16).
    const std::vector<Case> cases{
        {"aaa bbb ccc ddd eee fff ggg hhh iii jjj.", 25, {"aaa bbb ccc ddd eee fff", "ggg hhh iii jjj."}},
        // The lone last word borrows one.
        {"aaa bbb ccc ddd eee fff ggg.", 25, {"aaa bbb ccc ddd eee", "fff ggg."}},
        // Borrowing would push the tail past the budget.
        {"aaa bbb ccc ddd eee fff ggggggggggggggg.", 25, {"aaa bbb ccc ddd eee fff", "ggggggggggggggg."}},
        // A word that fits nowhere is a piece of its own.
        {"aaa bbbbbbbbbbbbbbbbbbbbbbbbb ccc", 25, {"aaa", "bbbbbbbbbbbbbbbbbbbbbbbbb", "ccc"}},
        {"supercalifragilistic", 5, {"supercalifragilistic"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PocketTtsSynthesizer::splitAtWords(c.text, characterTokenizer(), c.maxTokens, 0, kEnglish), c.pieces)
            << c.text;
    }
}

// The packing with the whole check: every candidate piece joined, prepared and counted anew.
Strings packedWithTheWholeCheck(const std::string& text, const SentencePieceTokenizer& tokenizer,
                                std::int64_t maxTokens, std::int64_t voicePosition, PocketTtsLanguage language) {
    namespace synth = PocketTtsSynthesizer;
    const auto fits = [&](const Strings& words) {
        std::string joined;
        for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
        const std::string prepared = synth::prepareText(joined, false, language).first;
        const std::int64_t tokens = synth::tokenCount(prepared, tokenizer);
        return tokens <= maxTokens && tokens + voicePosition + synth::estimatedFrames(prepared) <= 512;
    };
    Strings words;
    std::stringstream in(text);
    for (std::string word; std::getline(in, word, ' ');) {
        if (!word.empty()) words.push_back(word);
    }
    if (words.size() < 2) return {text};
    std::vector<Strings> pieces;
    Strings current;
    for (const std::string& word : words) {
        Strings candidate = current;
        candidate.push_back(word);
        if (current.empty() || fits(candidate)) {
            current = candidate;
        } else {
            pieces.push_back(current);
            current = {word};
        }
    }
    pieces.push_back(current);
    if (pieces.size() >= 2 && pieces.back().size() == 1 && pieces[pieces.size() - 2].size() >= 2) {
        Strings head = pieces[pieces.size() - 2];
        const Strings tail{head.back(), pieces.back().front()};
        head.pop_back();
        if (fits(head) && fits(tail)) {
            pieces[pieces.size() - 2] = head;
            pieces.back() = tail;
        }
    }
    Strings joined;
    for (const Strings& piece : pieces) {
        std::string line;
        for (const std::string& word : piece) line += (line.empty() ? "" : " ") + word;
        joined.push_back(line);
    }
    return joined;
}

// Pieces longer than a character, some across the word marks, so counts are not additive per word.
const SentencePieceTokenizer& joiningTokenizer() {
    static const SentencePieceTokenizer tokenizer = [] {
        std::vector<spmtest::ModelPiece> pieces{{"<unk>", 0.0f, 2}, {"\u2581", -1.0f, 1}};
        for (char c = '!'; c <= '~'; ++c) pieces.push_back({std::string(1, c), -1.0f, 1});
        for (const char* piece : {"\u2581\u2581\u2581\u2581", "A.", "\u2581A", ".\u2581A", "v1", ".5\u2581", "5.",
                                  "he", "\u2581the", "e\u2581q", "og.", "Th"}) {
            pieces.push_back({piece, -1.2f, 1});
        }
        for (auto& piece : spmtest::allBytePieces()) pieces.push_back(piece);
        return SentencePieceTokenizer(spmtest::modelBytes(pieces));
    }();
    return tokenizer;
}

// The packing keeps its count word by word; at every word it must say what the whole check says,
// whatever the words: runs that make one long sentence, texts under the padding threshold, words
// that normalising, clause marks or capitalising change, words longer than any budget.
TEST(PocketTtsTextChunkingTest, WordPackingCutsWhereTheWholeCheckCuts) {
    const auto repeated = [](std::string_view unit, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += unit;
        return text;
    };
    const Strings texts{
        repeated("the quick brown fox jumps over the lazy dog. ", 12),
        repeated("A. ", 150),
        repeated("v1.5 ", 120),
        "a b c",
        "hi there",
        "one two three four",
        "one two three four five",
        repeated("supercalifragilisticexpialidocious ", 12) + "end",
        "x " + std::string(300, 'y') + " z w v u t",
        repeated("\u00E9t\u00E9 caf\u00E9, na\u00EFve; \u00BBguillemets\u00AB \u2018quoted\u2019 ", 8),
        repeated("word ,,, ;: next: clause, ", 10),
        repeated("tab\there nbsp\u00A0here \u00C0 la ligne ", 8),
        "\u00C9cole " + repeated("des beaux arts ", 12),
        repeated("Mr. Smith met Dr. Jones at 3.14 p.m.! Really? Yes ", 6),
        "lowercase start " + repeated("with many words after it ", 8) + "and a lone",
        repeated("\u0301accent first ", 12),
    };
    const std::vector<std::int64_t> budgets{12, 25, 40, 80, 200};
    const std::vector<std::int64_t> voicePositions{0, 126, 300};
    int split = 0;
    for (const SentencePieceTokenizer* tokenizer : {&characterTokenizer(), &joiningTokenizer()}) {
        for (const PocketTtsLanguage language : {kEnglish, kFrench}) {
            for (const std::string& text : texts) {
                for (const std::int64_t budget : budgets) {
                    for (const std::int64_t voice : voicePositions) {
                        const Strings expected = packedWithTheWholeCheck(text, *tokenizer, budget, voice, language);
                        ASSERT_EQ(PocketTtsSynthesizer::splitAtWords(text, *tokenizer, budget, voice, language), expected)
                            << text << " | budget " << budget << ", voice " << voice;
                        if (expected.size() > 2) ++split;
                    }
                }
            }
        }
    }
    // The table must reach long pieces, not only texts that stay whole.
    EXPECT_GT(split, 200);
}

TEST(PocketTtsTextChunkingTest, ChunkPlans) {
    // Three five-word clauses of 19 characters: each fits 30 tokens, no two together do.
    const std::string longSentence = "aaa bbb ccc ddd eee, fff ggg hhh iii jjj, kkk lll mmm nnn ooo.";
    struct Case {
        std::string text;
        std::int64_t maxTokens;
        std::int64_t voiceCachePosition;
        PocketTtsLanguage language;
        std::vector<TextChunk> chunks;
    };
    const std::vector<Case> cases{
        // Blank text has nothing to generate.
        {"", 50, 100, kEnglish, {}},
        {" \n\t  ", 50, 100, kEnglish, {}},
        {"\u00A0\u2003", 50, 100, kEnglish, {}},
        {"  Hi.\n\nYo   there. ", 50, 100, kEnglish, {{"Hi. Yo there.", false}}},
        {"\u00ABOui\u00BB, dit-il.", 50, 100, kFrench, {{"\"Oui\", dit-il.", false}}},
        {longSentence,
         30,
         0,
         kEnglish,
         {{"aaa bbb ccc ddd eee,", false}, {"fff ggg hhh iii jjj,", true}, {"kkk lll mmm nnn ooo.", true}}},
        // A whole sentence joins the first piece of a split one; a mid-sentence piece never joins
        // the whole sentence after it.
        {"Hi. " + longSentence + " Ok.",
         30,
         0,
         kEnglish,
         {{"Hi. aaa bbb ccc ddd eee,", false},
          {"fff ggg hhh iii jjj,", true},
          {"kkk lll mmm nnn ooo.", true},
          {"Ok.", false}}},
        // No clause punctuation: the sentence is packed by words at the budget.
        {"aaa bbb ccc ddd eee fff ggg hhh iii jjj.",
         25,
         0,
         kEnglish,
         {{"aaa bbb ccc ddd eee fff", false}, {"ggg hhh iii jjj.", true}}},
        {"supercalifragilistic", 5, 0, kEnglish, {{"supercalifragilistic", false}}},
        // Sentences that fit alone but not together are not merged past the preferred size.
        {"aaa bbb ccc ddd eee. fff ggg hhh iii jjj.",
         30,
         0,
         kEnglish,
         {{"aaa bbb ccc ddd eee.", false}, {"fff ggg hhh iii jjj.", false}}},
        // "        Hi. Yo." costs 16 tokens and 38 frames: with the voice at 458 that is 512.
        {"Hi. Yo.", 50, 458, kEnglish, {{"Hi. Yo.", false}}},
        {"Hi. Yo.", 50, 459, kEnglish, {{"Hi.", false}, {"Yo.", false}}},
        // A voice position at the end of the 64-bit range leaves no room at all, without overflow.
        {"Hi. Yo.", 50, std::numeric_limits<std::int64_t>::max(), kEnglish, {{"Hi.", false}, {"Yo.", false}}},
    };
    for (const Case& c : cases) {
        const auto chunks = PocketTtsSynthesizer::chunkText(c.text, characterTokenizer(), c.maxTokens,
                                                            std::min<std::int64_t>(c.maxTokens, 50),
                                                            c.voiceCachePosition, c.language);
        EXPECT_EQ(chunks, c.chunks) << c.text;
    }
}

TEST(PocketTtsTextChunkingTest, PreferredSizeIsTheMergeTarget) {
    struct Case {
        std::string text;
        std::int64_t preferredTokens;
        std::vector<TextChunk> chunks;
    };
    const std::vector<Case> cases{
        // Well inside the 100-token ceiling, but past the preferred 12 when whole or merged.
        {"Hi there. Yo there.", 12, {{"Hi there.", false}, {"Yo there.", false}}},
        {"Hi there. Yo there.", 20, {{"Hi there. Yo there.", false}}},
        // The three periods split apart and merge back with blanks.
        {"Wait... go", 10, {{"Wait. . .", false}, {"go", false}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PocketTtsSynthesizer::chunkText(c.text, characterTokenizer(), 100, c.preferredTokens, 0, kEnglish),
                  c.chunks)
            << c.text << " at " << c.preferredTokens;
    }
}

// A model trained by the SentencePiece tools (installed by scripts/install-deps) has pieces of
// many lengths: the plan still keeps every chunk within the budget, loses no word, and counts
// the tokens the tools' own encoder gives.
TEST(PocketTtsTextChunkingTest, TrainedModelPlanStaysWithinTheBudget) {
    testsupport::TempDir folder;
    const auto file = [&](const std::string& name) { return (folder.path() / name).string(); };
    const auto run = [](const std::vector<std::string>& arguments) {
        ASSERT_EQ(platform::runToExit(arguments), 0) << arguments[0] << " did not run";
    };
    testsupport::writeFile(file("corpus.txt"),
                           "the quick brown fox jumps over the lazy dog\n"
                           "a tokenizer splits text into pieces\n"
                           "pieces with high scores are preferred\n"
                           "the model reads its vocabulary from bytes\n"
                           "simple words make simple pieces\n");
    ASSERT_NO_FATAL_FAILURE(run({"spm_train", "--input=" + file("corpus.txt"), "--model_prefix=" + file("m"),
                                 "--model_type=unigram", "--byte_fallback=true", "--vocab_size=300",
                                 "--hard_vocab_limit=false", "--normalization_rule_name=identity",
                                 "--remove_extra_whitespaces=false", "--minloglevel=2"}));
    const std::string modelBytes = platform::readFile(file("m.model"));
    const SentencePieceTokenizer tokenizer(
        std::span(reinterpret_cast<const std::uint8_t*>(modelBytes.data()), modelBytes.size()));

    const std::string text =
        "The quick brown fox jumps over the lazy dog, and then it reads the text; the model reads its "
        "vocabulary from bytes. Simple words make simple pieces! Dr. Smith paid 1,000 dollars for 3.5 "
        "pieces, which is a lot of money for a tokenizer that splits text into pieces with high scores.";
    constexpr std::int64_t maxTokens = 24;
    constexpr std::int64_t voiceCachePosition = 300;
    const auto chunks = PocketTtsSynthesizer::chunkText(text, tokenizer, maxTokens, 20, voiceCachePosition, kEnglish);
    ASSERT_GT(chunks.size(), 3u);
    EXPECT_FALSE(chunks.front().isMidSentence);
    EXPECT_TRUE(std::any_of(chunks.begin(), chunks.end(), [](const TextChunk& c) { return c.isMidSentence; }));

    std::vector<std::string> words;
    std::string prepared;
    std::vector<std::int64_t> counts;
    for (const TextChunk& chunk : chunks) {
        for (auto& word : platform::text::words(chunk.text)) words.push_back(word);
        const std::string p = PocketTtsSynthesizer::prepareText(chunk.text, chunk.isMidSentence, kEnglish).first;
        const std::int64_t tokens = PocketTtsSynthesizer::tokenCount(p, tokenizer);
        EXPECT_LE(tokens, maxTokens) << p;
        EXPECT_LE(tokens + voiceCachePosition + PocketTtsSynthesizer::estimatedFrames(p), 512) << p;
        prepared += p + "\n";
        counts.push_back(tokens);
    }
    EXPECT_EQ(words, platform::text::words(text));

    testsupport::writeFile(file("prepared.txt"), prepared);
    ASSERT_NO_FATAL_FAILURE(run({"spm_encode", "--model=" + file("m.model"), "--output_format=id",
                                 "--output=" + file("ids.txt"), "--minloglevel=2", file("prepared.txt")}));
    std::istringstream ids(platform::readFile(file("ids.txt")));
    std::vector<std::int64_t> toolCounts;
    for (std::string line; std::getline(ids, line);) {
        std::istringstream idsOfLine(line);
        std::int64_t count = 0;
        for (std::string id; idsOfLine >> id;) ++count;
        toolCounts.push_back(count);
    }
    EXPECT_EQ(toolCounts, counts);
}

}  // namespace
}  // namespace coravox
