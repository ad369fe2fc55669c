/*
 * Cuts a greeting off the front of a text and a sign-off off its end, then joins them to the
 * remaining body with blank lines. The cutting works on a UTF-16 copy, since matches are measured
 * in those units, and what is left of it becomes the body. A long body without blank lines is
 * divided into paragraphs by sentence and word counts.
 */
#include "core/text/email_layout.h"

#include <optional>
#include <vector>

#include "core/text/paragraph_splitter.h"
#include "core/text/regex_cache.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace velmar::EmailLayout {
namespace text = platform::text;

namespace {

// Group 1 is a single word, and a comma or period must follow it: ‹ahoj Petře posílám› is no
// greeting.
constexpr std::string_view kGreeting = "(?i)^ahoj,?\\s+((?-i:\\p{L}){2,30})[.,]\\s*";
// Group 1 keeps the wish as spoken and group 2 is the name. A joining ‹a› before it is removed as
// well.
constexpr std::string_view kWishSignOff =
    "(?i)(?:\\s+a)?\\s+s přáním ((?:hezkého|klidného|pěkného|krásného) dne):\\s*((?-i:\\p{L}){2,30})\\.?\\s*$";
constexpr std::string_view kRegardsSignOff = "(?i)\\s+s pozdravem,?\\s+((?-i:\\p{L}){2,30})\\.?\\s*$";

// A body of at least four sentences and no paragraphs of its own.
constexpr std::size_t kLeastSentences = 4;
constexpr std::size_t kParagraphWords = 44;

std::string upperFirst(std::string_view name) {
    return text::isLowercase(text::firstGrapheme(name)) ? text::capitalizedFirst(name) : std::string(name);
}

// The first match of the pattern, removed from `working`; the groups of the
// match, or nothing when it did not match (or did not compile).
std::optional<std::vector<std::string>> take(std::u16string& working, std::string_view pattern) {
    auto re = RegexCache::shared().regex(pattern);
    if (!re) return std::nullopt;
    auto match = re->firstMatch(working);
    if (!match) return std::nullopt;
    std::vector<std::string> groups;
    // The groups are copied before the erase, because their offsets refer to the text as it was
    // matched.
    for (std::size_t g = 0; g < match->groups.size(); ++g) groups.push_back(match->groupUtf8(working, g));
    const platform::Utf16Range range = match->range();
    working.erase(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
    return groups;
}

std::string bodyParagraphs(const std::string& body) {
    const std::vector<std::string> sentences = ParagraphSplitter::splitSentences(body);
    if (sentences.size() < kLeastSentences) return body;
    std::vector<std::string> paragraphs;
    std::string current;
    std::size_t count = 0;
    std::size_t words = 0;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        // With sentences of 20 words, two make 40, which is not above 44; three make 60, so the
        // fourth opens a new paragraph.
        if (i + 1 < sentences.size() && count >= 2 && words > kParagraphWords) {
            paragraphs.push_back(std::move(current));
            current.clear();
            count = 0;
            words = 0;
        }
        if (count > 0) current += " ";
        current += sentences[i];
        ++count;
        words += text::words(sentences[i]).size();
    }
    if (count > 0) paragraphs.push_back(std::move(current));
    std::string out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0) out += "\n\n";
        out += paragraphs[i];
    }
    return out;
}

}  // namespace

std::string apply(std::string_view raw) {
    const std::string input = text::wellFormedUtf8(raw);
    const std::string trimmed = text::trimmingWhitespaceAndNewlines(input);
    // The greeting and sign-off count as sentences here. This return keeps the outer blanks that a
    // laid-out text loses.
    if (ParagraphSplitter::splitSentences(trimmed).size() < 3) return input;
    std::u16string working = platform::toUtf16(trimmed);

    std::optional<std::string> greeting;
    if (auto groups = take(working, kGreeting)) greeting = "Ahoj " + upperFirst((*groups)[1]) + ",";

    std::optional<std::string> signOff;
    if (auto groups = take(working, kWishSignOff)) {
        signOff = "S přáním " + (*groups)[1] + "\n" + upperFirst((*groups)[2]);
    } else if (auto regards = take(working, kRegardsSignOff)) {
        signOff = "S pozdravem\n" + upperFirst((*regards)[1]);
    }

    std::string body = text::trimmingWhitespaceAndNewlines(platform::toUtf8(working));
    // A sign-off may be cut out of a running sentence, which leaves the body without an end mark.
    if (signOff && !body.empty()) {
        const std::string last = text::lastGrapheme(body);
        if (last != "." && last != "!" && last != "?" && last != "…") body += ".";
    }
    if (body.find("\n\n") == std::string::npos) body = bodyParagraphs(body);

    std::string out;
    for (const std::optional<std::string>& part : {greeting, std::optional<std::string>(body), signOff}) {
        if (!part || part->empty()) continue;
        if (!out.empty()) out += "\n\n";
        out += *part;
    }
    return out;
}

}  // namespace velmar::EmailLayout
