/*
 * Scans the source tree for string literals a user may read and fails when one of them names a
 * macOS term. stringLiterals() cuts a source into literals, each with its line and the code in
 * front of it; visibleTexts() runs it over the tree and drops log arguments and the entries of
 * kNotShown; macosTermsIn() matches a text against macosTerms(). The first two tests check the
 * scanner and the matcher on fixed samples. The last two apply them to the real sources, one
 * looking for forbidden terms, the other for the Linux wordings of the table.
 */
#include "app/support/linux_wording.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

namespace velmar {
namespace {

namespace fs = std::filesystem;

enum class Language { cpp, qml };

struct Literal {
    int line = 0;
    std::string text;
    // The statement's code before the literal: tells a log call from a text the user reads.
    std::string lead;
};

// The string literals of a source, adjacent ones joined as the compiler joins them, with comments
// skipped. QML also quotes with '; in C++ that is a character literal, skipped whole.
std::vector<Literal> stringLiterals(const std::string& source, Language language) {
    std::vector<Literal> out;
    // Offset just after the last ;, { or } seen in code; a literal's lead runs from here to its
    // opening quote.
    std::size_t statementStart = 0;
    bool joinable = false;  // only white space or comments since the last literal ended
    int line = 1;
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return k < source.size() ? source[k] : '\0'; };
    while (i < source.size()) {
        const char c = source[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (c == '/' && at(i + 1) == '/') {
            while (i < source.size() && source[i] != '\n') ++i;
            // The newline is left for the next turn, which counts it. joinable stays as it was, so
            // a comment between two adjacent literals does not part them.
            continue;
        }
        if (c == '/' && at(i + 1) == '*') {
            i += 2;
            while (i < source.size() && !(source[i] == '*' && at(i + 1) == '/')) line += source[i++] == '\n';
            i += 2;
            continue;
        }
        const bool raw = language == Language::cpp && c == 'R' && at(i + 1) == '"' &&
                         (i == 0 || !(std::isalnum(static_cast<unsigned char>(source[i - 1])) || source[i - 1] == '_'));
        if (raw) {
            const std::size_t open = source.find('(', i + 2);
            // The closing mark repeats the delimiter: for R"cpp( it is )cpp", so a plain )" inside
            // the text does not end it.
            const std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = source.find(close, open);
            std::string text = source.substr(open + 1, end - open - 1);
            const int startLine = line;
            for (char t : text) line += t == '\n';
            // A continuation only adds to the text; the line and lead of the first piece stand for
            // the whole, so a term split over two pieces is still found.
            if (joinable && !out.empty()) out.back().text += text;
            else out.push_back({startLine, text, source.substr(statementStart, i - statementStart)});
            i = end + close.size();
            joinable = true;
            continue;
        }
        if (c == '"' || (c == '\'' && language == Language::qml)) {
            std::string text;
            const int startLine = line;
            std::size_t k = i + 1;
            while (k < source.size() && source[k] != c && source[k] != '\n') {
                if (source[k] == '\\' && k + 1 < source.size()) {
                    const char escaped = source[k + 1];
                    // An escaped quote is taken together with its backslash, so it goes into the
                    // text and does not end the literal.
                    text += escaped == 'n' ? '\n' : escaped;
                    k += 2;
                    continue;
                }
                text += source[k++];
            }
            if (joinable && !out.empty()) out.back().text += text;
            else out.push_back({startLine, text, source.substr(statementStart, i - statementStart)});
            i = k + 1;
            // Adjacent C++ literals form one text; QML has no such joining, so there the next
            // literal starts its own entry.
            joinable = language == Language::cpp;
            continue;
        }
        if (c == '\'' && language == Language::cpp) {
            // A character literal, or a digit separator inside a number.
            if (i > 0 && std::isxdigit(static_cast<unsigned char>(source[i - 1])) &&
                std::isxdigit(static_cast<unsigned char>(at(i + 1))) && at(i + 2) != '\'') {
                // In 1'000 the mark stands between two hex digits and the second character after
                // it is no quote, so it is passed over as part of the number. In 'a' that second
                // character is the closing quote, which makes it a literal.
                ++i;
                continue;
            }
            // A backslash takes its next character with it, so '\'' ends at the third quote.
            // Skipping the literal whole also keeps '"' from opening a string.
            std::size_t k = i + 1;
            while (k < source.size() && source[k] != '\'' && source[k] != '\n') k += source[k] == '\\' ? 2 : 1;
            i = k + 1;
            joinable = false;
            continue;
        }
        // Literals and comments are consumed above, so a brace inside them, as in %{public}s, does
        // not cut off the lead of a later argument in the same log call.
        if (c == ';' || c == '{' || c == '}') statementStart = i + 1;
        if (!std::isspace(static_cast<unsigned char>(c))) joinable = false;
        ++i;
    }
    return out;
}

// Needs a name starting with log, as in log_ or logger(), then . or -> and a level name with its
// parenthesis. controller.error( does not match, so its text counts as shown.
bool isLogCall(const std::string& lead) {
    static const QRegularExpression call(
        QStringLiteral(R"(\blog\w*(\(\))?\s*(\.|->)\s*(debug|info|notice|warning|error|fault)\s*\()"),
        QRegularExpression::CaseInsensitiveOption);
    return call.match(QString::fromStdString(lead)).hasMatch();
}

// The macOS terms a text names: whole words, the key glyphs anywhere.
std::vector<std::string> macosTermsIn(const std::string& text) {
    // Compiled once, on the first call, and kept in the order of macosTerms(), which is also the
    // order of the result.
    static const auto patterns = [] {
        std::vector<std::pair<std::string, QRegularExpression>> out;
        for (std::string_view term : macosTerms()) {
            const QString quoted = QRegularExpression::escape(QString::fromUtf8(term.data(), qsizetype(term.size())));
            // ⌘ is three bytes in UTF-8, the first 0xE2, so it counts as a glyph; a longer term
            // that begins with an accented letter stays a word. front() and back() need the term
            // to be non-empty.
            const bool glyph = static_cast<unsigned char>(term.front()) >= 0x80 && term.size() <= 3;
            // A term that ends in a dot is the start of an identifier ("com.apple.").
            const bool prefix = term.back() == '.';
            // The lookarounds use \p{L} so that accented letters also count as part of a word. A
            // prefix has no lookahead, because the identifier goes on after its dot, and it also
            // refuses a dot before it, which keeps com.apple. from matching in org.com.apple.x.
            out.emplace_back(std::string(term),
                             QRegularExpression(glyph    ? quoted
                                                : prefix ? QStringLiteral("(?<![\\p{L}\\p{N}_.])") + quoted
                                                         : QStringLiteral("(?<![\\p{L}\\p{N}_])") + quoted +
                                                               QStringLiteral("(?![\\p{L}\\p{N}_])"),
                                                QRegularExpression::UseUnicodePropertiesOption));
        }
        return out;
    }();
    std::vector<std::string> found;
    const QString subject = QString::fromStdString(text);
    for (const auto& [term, pattern] : patterns)
        if (pattern.match(subject).hasMatch()) found.push_back(term);
    return found;
}

struct VisibleText {
    std::string where;
    std::string text;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Literals the app never shows a user, with why. Log lines are recognised by their call.
const std::set<std::pair<std::string, std::string>> kNotShown{
    // Applications' macOS identifiers, matched against the frontmost application; they follow the
    // Linux ones in a rule's list, for rules that come from a Mac.
    {"core/policies/style_rule.cpp", "com.readdle.smartemail-Mac"},
    {"core/policies/style_rule.cpp", "com.apple.mail"},
    {"core/policies/style_rule.cpp", "com.apple.MobileSMS"},
    {"core/policies/style_rule.cpp", "com.apple.dt.Xcode"},
    {"core/policies/style_rule.cpp", "com.apple.Terminal"},
    {"app/controller/app_controller_notices.cpp", "com.apple.FaceTime"},
    // Players' and terminals' identifiers, matched and mapped, never shown.
    {"app/companions/levels/music_levels.cpp", "com.apple.Music"},
    {"app/companions/nowplaying/now_playing.cpp", "com.apple.Music"},
    {"app/companions/agents/agent_window_focus.cpp", "com.apple.Terminal"},
};

// Every text the app can show: the string literals of the views and of the C++ sources of the
// application, its core, the speech services and the awake helper, without tests, test support and log lines.
std::vector<VisibleText> visibleTexts(const fs::path& root, int& qmlFiles, int& cppFiles) {
    std::vector<VisibleText> texts;
    qmlFiles = cppFiles = 0;
    for (const char* folder : {"app", "core", "speech", "awake"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file()) continue;
            const fs::path& path = entry.path();
            const std::string relative = fs::relative(path, root).generic_string();
            const std::string name = path.filename().string();
            const std::string extension = path.extension().string();
            if (extension != ".qml" && extension != ".cpp" && extension != ".h") continue;
            // The path is relative and has forward slashes, so a testing folder is matched at any
            // depth below the four roots.
            if (name.find("_test.") != std::string::npos || relative.find("/testing/") != std::string::npos) continue;
            // The table itself names the macOS words it replaces.
            if (relative == "app/support/linux_wording.cpp") continue;
            const Language language = extension == ".qml" ? Language::qml : Language::cpp;
            ++(language == Language::qml ? qmlFiles : cppFiles);
            for (const Literal& literal : stringLiterals(readFile(path), language)) {
                if (language == Language::cpp && isLogCall(literal.lead)) continue;
                // Path and whole joined literal must both match, so the same identifier in another
                // file is still checked.
                if (kNotShown.contains({relative, literal.text})) continue;
                texts.push_back({relative + ":" + std::to_string(literal.line), literal.text});
            }
        }
    }
    return texts;
}

TEST(LinuxWording, TheScannerFindsTheTextsAUserReadsAndSkipsCommentsLogsAndKeys) {
    const std::string cpp = R"cpp(
// "Pravý Option ⌥" in a comment
/* "Mac" in a block */
const char kTitle[] = "Pravý "
                      "Option ⌥";
void f() { log_.notice("trying ⌘V-to-pid %{public}s", "Mac"); }
auto key = "rightOption"; char quote = '"'; int big = 1'000;
auto shown = controller.error("Tento Mac");
)cpp";
    std::vector<std::string> flagged;
    for (const Literal& literal : stringLiterals(cpp, Language::cpp)) {
        if (isLogCall(literal.lead) || macosTermsIn(literal.text).empty()) continue;
        flagged.push_back(std::to_string(literal.line) + " " + literal.text);
    }
    EXPECT_EQ(flagged, (std::vector<std::string>{"4 Pravý Option ⌥", "8 Tento Mac"}));

    const std::string qml = "Text { text: 'Uložit do Keychainu' } // \"tccutil\"\nText { text: \"Levý Ctrl\" }\n";
    std::vector<std::string> texts;
    for (const Literal& literal : stringLiterals(qml, Language::qml)) texts.push_back(literal.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Uložit do Keychainu", "Levý Ctrl"}));
    EXPECT_EQ(macosTermsIn(texts[0]), std::vector<std::string>{"Keychainu"});
}

TEST(LinuxWording, TermsAreWholeWordsAndTheKeyGlyphsCountAnywhere) {
    // The expected terms follow the order of macosTerms(), not that of the text: ⌃⌥␣ gives ⌥
    // first. Inflected forms such as Macu are terms of their own, since the whole-word rule
    // refuses Mac there.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"controlOptionSpace", {}},
        {"rightCommand", {}},
        {"na tomto Macu.", {"Macu"}},
        {"Macintosh", {}},
        {"Pravý Alt", {}},
        {"(⌘V)", {"⌘"}},
        {"⌃⌥␣", {"⌥", "⌃"}},
        {"macOS 15", {"macOS"}},
        {"Otevřete Nastavení systému", {"Nastavení systému"}},
        {"osascript -e 'id of app \"Slack\"'", {"osascript"}},
        {"Bundle ID: x", {"Bundle ID"}},
        {"Zoom nebo FaceTime", {"FaceTime"}},
        {"com.apple.mail", {"com.apple."}},
        {"org.com.apple.x", {}},
        {"v Soukromí a zabezpečení", {"Soukromí a zabezpečení"}},
    };
    for (const auto& [text, terms] : cases) EXPECT_EQ(macosTermsIn(text), terms) << text;
}

TEST(LinuxWording, NoTextTheAppShowsNamesAMacosKeyServiceOrPlace) {
    int qmlFiles = 0;
    int cppFiles = 0;
    const auto texts = visibleTexts(VELMAR_SOURCE_DIR, qmlFiles, cppFiles);
    // A scan that found nothing would pass for nothing.
    ASSERT_GT(qmlFiles, 100);
    ASSERT_GT(cppFiles, 300);
    for (const VisibleText& text : texts) {
        for (const std::string& term : macosTermsIn(text.text))
            ADD_FAILURE() << text.where << ": \"" << text.text << "\" names " << term;
    }
}

TEST(LinuxWording, EveryLinuxWordingOfTheTableIsOneTheAppShows) {
    int qmlFiles = 0;
    int cppFiles = 0;
    const auto texts = visibleTexts(VELMAR_SOURCE_DIR, qmlFiles, cppFiles);
    for (const LinuxWording& wording : linuxWordings()) {
        EXPECT_TRUE(macosTermsIn(std::string(wording.onLinux)).empty()) << wording.onLinux;
        // A wording may be part of a longer text. visibleTexts() leaves out the table's own file,
        // so an entry has to occur somewhere else to pass.
        const bool shown = std::ranges::any_of(
            texts, [&](const VisibleText& text) { return text.text.find(wording.onLinux) != std::string::npos; });
        EXPECT_TRUE(shown) << "\"" << wording.onLinux << "\" (for \"" << wording.macos << "\") is in no text";
    }
}

}  // namespace
}  // namespace velmar
