/*
 * Tests the tokenizer against small tables written to a temporary folder. The base fixture writes
 * a table and either loads it or captures the error text that loading gives, and the first tests
 * use it to pin down the file format and the order of failures. The derived fixture loads one
 * fixed table for the encoding tests, which compare ids and, through a log tap, the exact
 * warnings.
 */
#include "engine/tts-luxtts/luxtts_tokenizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-luxtts/luxtts_constants.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

using testsupport::thrownBy;
using LuxTtsTokenMap = std::unordered_map<std::string, std::int64_t>;

class LuxTtsTokenizerTest : public ::testing::Test {
protected:
    // Lowering the level to debug keeps the tokenizer's warnings from being filtered out before a
    // tap sees them. The old level is saved first and put back by the destructor, so other tests
    // are not affected.
    LuxTtsTokenizerTest() : savedLevel(AppLogger::minimumLevel()) {
        AppLogger::setMinimumLevel(AppLogger::Level::debug);
    }
    ~LuxTtsTokenizerTest() override { AppLogger::setMinimumLevel(savedLevel); }

    // Each call in a test gives the same path, so a test can write repeatedly and still know the
    // path an error message will name.
    std::filesystem::path write(const std::string& content) {
        const std::filesystem::path file = dir.path() / "tokens.txt";
        testsupport::writeFile(file, content);
        return file;
    }
    // The file matters only during construction, as the tokenizer reads the whole table there and
    // keeps no path.
    LuxTtsTokenizer load(const std::string& content) { return LuxTtsTokenizer(write(content)); }
    // The description of the error that reading `content` fails with.
    std::string failure(const std::string& content) {
        // Written outside the lambda, so only the tokenizer's constructor runs under thrownBy.
        const std::filesystem::path file = write(content);
        // The braces matter: LuxTtsTokenizer(file); as a statement would declare a variable called
        // file instead of building a temporary from it.
        const LuxTtsError error = thrownBy<LuxTtsError>([&] { LuxTtsTokenizer{file}; });
        EXPECT_EQ(error.kind(), LuxTtsError::Kind::tokenizerFailed) << error.what();
        return error.errorDescription();
    }

    testsupport::TempDir dir;
    AppLogger::Level savedLevel;
};

TEST_F(LuxTtsTokenizerTest, ReadsThePadAndEveryToken) {
    const LuxTtsTokenizer tokenizer = load("_\t0\na\t1\nb\t2\n");
    EXPECT_EQ(tokenizer.padId(), 0);
    EXPECT_EQ(tokenizer.vocabSize(), 3);
    EXPECT_EQ(tokenizer.tokenToId(), (LuxTtsTokenMap{{"_", 0}, {"a", 1}, {"b", 2}}));
}

TEST_F(LuxTtsTokenizerTest, AcceptsEveryWellFormedLine) {
    // One table holds the accepted edge cases: blank lines, a plus sign, an empty token, a token
    // with a space, a negative pad id, both 64-bit limits, and a last line without a newline.
    // "012" is read as decimal 12, not as octal.
    const LuxTtsTokenizer tokenizer = load(
        "\n\na\t+5\n\n\t6\na b\t7\n_\t-3\nˈ\t9223372036854775807\n\n"
        "ɚ\t-9223372036854775808\nlast\t012");
    EXPECT_EQ(tokenizer.tokenToId(), (LuxTtsTokenMap{{"a", 5},
                                                     {"", 6},
                                                     {"a b", 7},
                                                     {"_", -3},
                                                     {"ˈ", 9223372036854775807},
                                                     {"ɚ", std::numeric_limits<std::int64_t>::min()},
                                                     {"last", 12}}));
    EXPECT_EQ(tokenizer.padId(), -3);
    EXPECT_EQ(tokenizer.vocabSize(), 7);
}

TEST_F(LuxTtsTokenizerTest, NamesTheWholeMalformedLine) {
    // The carriage return case means a table with CRLF line ends is refused. The last two numbers
    // lie one past the 64-bit limits.
    const std::vector<std::string> lines = {
        "a\t1\t2", "a\t",    "a 1",    "   ",     "a\t1x", "a\t+", "a\t-",
        "a\t+-1",  "a\t 1",  "a\t1 ",  "a\t1\r",  "a\t0x1F", "a\t9223372036854775808", "a\t-9223372036854775809",
    };
    for (const std::string& line : lines) {
        // The lines around the bad one are valid, so the error can come only from the line under
        // test.
        EXPECT_EQ(failure("_\t0\n" + line + "\nb\t2\n"),
                  "LuxTTS tokenizer failure: malformed tokens.txt line: " + line);
    }
}

TEST_F(LuxTtsTokenizerTest, StopsAtTheFirstFailure) {
    EXPECT_EQ(failure("_\t0\nab\t1\nc\t2\nab\t3\n"), "LuxTTS tokenizer failure: duplicate token: ab");
    // The empty token is a token like any other.
    EXPECT_EQ(failure("\t1\n_\t0\n\t2\n"), "LuxTTS tokenizer failure: duplicate token: ");
    // A duplicate before a malformed line, and either before the missing pad.
    EXPECT_EQ(failure("a\t1\na\t2\nbad\n"), "LuxTTS tokenizer failure: duplicate token: a");
    EXPECT_EQ(failure("a\t1\nbad\na\t2\n"), "LuxTTS tokenizer failure: malformed tokens.txt line: bad");
}

TEST_F(LuxTtsTokenizerTest, NeedsThePadToken) {
    // "__" shows that the pad must match the whole token. The empty content and the blank lines
    // parse without error and fail only at the pad lookup.
    for (const std::string& content : {std::string("a\t1\nb\t2\n"), std::string(), std::string("\n\n"),
                                       std::string("__\t0\n")}) {
        EXPECT_EQ(failure(content), "LuxTTS tokenizer failure: tokens.txt has no pad token '_'") << content;
    }
}

TEST_F(LuxTtsTokenizerTest, SaysWhyTheFileCannotBeRead) {
    // The parent folder does not exist either. The expected reasons here are the system's own
    // error texts, so they hold for platforms that word them this way.
    const std::filesystem::path missing = dir.path() / "absent" / "tokens.txt";
    EXPECT_EQ(thrownBy<LuxTtsError>([&] { LuxTtsTokenizer{missing}; }).errorDescription(),
              "LuxTTS tokenizer failure: cannot read " + missing.string() + ": No such file or directory");
    EXPECT_EQ(thrownBy<LuxTtsError>([&] { LuxTtsTokenizer{dir.path()}; }).errorDescription(),
              "LuxTTS tokenizer failure: cannot read " + dir.path().string() + ": Is a directory");
    // The byte e9 opens a three-byte UTF-8 sequence, but a tab follows it. This write only
    // supplies the path for the expected message; failure() writes the same content there again.
    const std::filesystem::path latin1 = write("_\t0\n\xe9\t1\n");
    EXPECT_EQ(failure("_\t0\n\xe9\t1\n"),
              "LuxTTS tokenizer failure: cannot read " + latin1.string() + ": the file is not valid UTF-8 text");
}

// The base class is constructed first, so the temporary folder and the log level are ready when
// load() runs in the initialiser list.
class LuxTtsTokenizerEncodingTest : public LuxTtsTokenizerTest {
protected:
    // a b e, the acute accent as a combining mark, a stress mark, and one token of two scalars.
    LuxTtsTokenizerEncodingTest() : tokenizer(load("_\t0\na\t1\nb\t2\ne\t3\n\u0301\t4\nˈ\t5\nab\t6\n")) {}

    LuxTtsTokenizer tokenizer;
};

TEST_F(LuxTtsTokenizerEncodingTest, EncodesOneScalarAtATime) {
    ScopedAppLogTap tap("LuxTtsTokenizer");
    // The a and b give 1 and 2, not the 6 of the token "ab", because the text is looked up scalar
    // by scalar. The pad symbol in the text is encoded like any other.
    EXPECT_EQ(tokenizer.tokenIds("ˈab_"), (std::vector<std::int64_t>{5, 1, 2, 0}));
    // A base letter and its combining mark are looked up on their own.
    EXPECT_EQ(tokenizer.tokenIds("be\u0301a"), (std::vector<std::int64_t>{2, 3, 4, 1}));
    EXPECT_TRUE(tokenizer.tokenIds("").empty());
    EXPECT_TRUE(tap.lines().empty());
}

TEST_F(LuxTtsTokenizerEncodingTest, WarnsOnceAboutASymbolMissingTwice) {
    ScopedAppLogTap tap("LuxTtsTokenizer");
    // Both x's are dropped from the ids, leaving a and b as 1 and 2, but the warning names x once.
    EXPECT_EQ(tokenizer.tokenIds("axbx"), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(tap.lines(), (std::vector<ScopedAppLogTap::Line>{
                               {AppLogger::Level::warning, "Skipped OOV phoneme tokens: x"}}));
}

TEST_F(LuxTtsTokenizerEncodingTest, ListsTheMissingSymbolsSortedWhateverTheirOrder) {
    ScopedAppLogTap tap("LuxTtsTokenizer");
    // The precomposed é is not the table's e with its mark.
    EXPECT_EQ(tokenizer.tokenIds("\u00e9ʒaq ʒ"), (std::vector<std::int64_t>{1}));
    EXPECT_TRUE(tokenizer.tokenIds("zy").empty());
    // The three spaces in the first message are the prefix's own, the missing space symbol itself,
    // and the separator before q. The order is by UTF-8 bytes: space 20, q 71, é c3 a9, ʒ ca 92.
    EXPECT_EQ(tap.messages(AppLogger::Level::warning),
              (std::vector<std::string>{"Skipped OOV phoneme tokens:   q \u00e9 ʒ",
                                        "Skipped OOV phoneme tokens: y z"}));
    // Two calls give two lines in total: warnings are gathered per call, and nothing is logged at
    // another level.
    EXPECT_EQ(tap.lines().size(), 2u);
}

TEST_F(LuxTtsTokenizerEncodingTest, EncodesAListOfTokensSilently) {
    ScopedAppLogTap tap("LuxTtsTokenizer");
    // Here "ab" matches as a whole and gives 6. "abc" is skipped, not split into the parts the
    // table does hold, and the empty string has no entry in this table.
    EXPECT_EQ(tokenizer.tokenIds(std::vector<std::string>{"ab", "x", "ˈ", "", "a", "abc"}),
              (std::vector<std::int64_t>{6, 5, 1}));
    EXPECT_TRUE(tokenizer.tokenIds(std::vector<std::string>{}).empty());
    EXPECT_TRUE(tap.lines().empty());
}

TEST_F(LuxTtsTokenizerEncodingTest, CopiesEncodeAlike) {
    // The copy is the point of the test, so it must not become a reference, which would compare
    // the tokenizer with itself.
    const LuxTtsTokenizer copy = tokenizer;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(copy.tokenToId(), tokenizer.tokenToId());
    EXPECT_EQ(copy.padId(), tokenizer.padId());
    EXPECT_EQ(copy.tokenIds("bea"), tokenizer.tokenIds("bea"));
}

}  // namespace
}  // namespace coravox
