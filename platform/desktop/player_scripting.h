#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The largest cover picture taken from a player or the network: a cover is a few hundred
// kilobytes, and anything far larger is not one.
inline constexpr std::size_t maxArtworkBytes = 5 * 1024 * 1024;

// The music players as the music companions drive them: by the application names and script
// texts of the players' scripting ("tell application "Spotify" to next track"), whatever carries
// them to the player on this platform. Safe to use from any thread; each call is synchronous and
// bounded.
class PlayerScripting {
public:
    virtual ~PlayerScripting() = default;

    // Whether the player named `application` ("Spotify", "Music") runs now; false for a name
    // this platform does not know.
    virtual bool isRunning(std::string_view application) = 0;

    // Runs the script `source`: the raw data of its result (empty for a command), or none when
    // the script could not be made into a request to a player or its run reported an error. A
    // cover is at most maxArtworkBytes; a larger one is none.
    virtual std::optional<std::string> run(std::string_view source) = 0;
};

}  // namespace platform
