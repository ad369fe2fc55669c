#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmar {

// One Deepgram server message; members the transcript does not read are
// ignored.
struct DeepgramMessage {
    struct Alternative {
        std::string transcript;

        bool operator==(const Alternative&) const = default;
    };
    struct Channel {
        std::vector<Alternative> alternatives;

        bool operator==(const Channel&) const = default;
    };

    std::string type;               // "type", required
    std::optional<bool> isFinal;    // "is_final"
    std::optional<double> start;    // "start", seconds from the start of the stream
    std::optional<double> duration; // "duration", seconds
    // "channel", read for "Results" only: the other messages (SpeechStarted,
    // UtteranceEnd) carry an array of channel indices under the same key. A
    // channel that is not an object counts as absent.
    std::optional<Channel> channel;

    // Throws nlohmann::json::exception when the bytes are no JSON object or a
    // member has the wrong type.
    static DeepgramMessage decode(std::string_view bytes);

    bool operator==(const DeepgramMessage&) const = default;
};

}  // namespace velmar
