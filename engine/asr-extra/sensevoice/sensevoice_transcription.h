#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace coravox {

// What SenseVoice heard: the text without its tags, the spoken language and every tag.
struct SenseVoiceTranscription {
    std::string text;                     // all tags removed, white space trimmed at both ends
    std::optional<std::string> language;  // see fromRawText
    std::vector<std::string> tags;        // the contents of every "<|…|>", in order

    // The model's decoded text split: each "<|name|>" (a name without "|", possibly empty) is a
    // tag wherever it stands. The language is the first tag that is one of "zh", "en", "yue",
    // "ja", "ko", "nospeech", else the first tag, else none. Line breaks and inner runs of spaces
    // stay in the text.
    static SenseVoiceTranscription fromRawText(std::string_view raw);

    friend bool operator==(const SenseVoiceTranscription&, const SenseVoiceTranscription&) = default;
};

}  // namespace coravox
