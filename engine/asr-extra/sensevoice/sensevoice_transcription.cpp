/*
 * Turns raw decoder text into tags, language and clean text. One pattern captures the name inside
 * a tag, so the names can be collected; the other has no group and deletes whole tags. The
 * language is then picked from the collected names.
 */
#include "engine/asr-extra/sensevoice/sensevoice_transcription.h"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>

#include "platform/regex/regex.h"
#include "platform/text/text.h"
#include "platform/text/utf16_range.h"

namespace coravox {
namespace {

// The patterns are constants: a failure to compile them is the platform's fault.
std::shared_ptr<const platform::Regex> compileSenseVoicePattern(std::string_view pattern) {
    std::string error;
    std::shared_ptr<const platform::Regex> compiled = platform::Regex::compile(pattern, platform::RegexOptions::none, &error);
    if (!compiled) throw std::runtime_error("cannot compile the SenseVoice tag pattern: " + error);
    return compiled;
}

const platform::Regex& senseVoiceTagCapture() {
    // Compiled on the first call and kept; if compiling throws, the static stays uninitialised and
    // the next call tries again.
    static const std::shared_ptr<const platform::Regex> regex = compileSenseVoicePattern(R"(<\|([^|]*)\|>)");
    return *regex;
}

const platform::Regex& senseVoiceTag() {
    static const std::shared_ptr<const platform::Regex> regex = compileSenseVoicePattern(R"(<\|[^|]*\|>)");
    return *regex;
}

constexpr std::array<std::string_view, 6> kSenseVoiceLanguageCodes{"zh", "en", "yue", "ja", "ko", "nospeech"};

}  // namespace

SenseVoiceTranscription SenseVoiceTranscription::fromRawText(std::string_view raw) {
    SenseVoiceTranscription result;
    const std::u16string utf16 = platform::toUtf16(raw);
    for (const platform::RegexMatch& match : senseVoiceTagCapture().matches(std::u16string_view(utf16))) {
        // Group 1 is cut out of the same UTF-16 string that was searched, so that string has to
        // outlive the loop.
        result.tags.push_back(match.groupUtf8(utf16, 1));
    }
    result.text = platform::text::trimmingWhitespace(senseVoiceTag().replacing(raw, ""));
    const auto code = std::find_if(result.tags.begin(), result.tags.end(), [](const std::string& tag) {
        return std::find(kSenseVoiceLanguageCodes.begin(), kSenseVoiceLanguageCodes.end(), tag) !=
               kSenseVoiceLanguageCodes.end();
    });
    // Tags "HAPPY", "en" give "en"; "HAPPY" alone gives "HAPPY"; no tags leave the language empty.
    if (code != result.tags.end()) {
        result.language = *code;
    } else if (!result.tags.empty()) {
        result.language = result.tags.front();
    }
    return result;
}

}  // namespace coravox
