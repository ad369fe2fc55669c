#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "core/wire/core_resources.h"
#include "platform/desktop/sound_player.h"

namespace velmar {

// The cue that marks the start and the end of a recording. Sounds are loaded once, at creation,
// and played without waiting for them to end; a cue whose sound is missing or could not be
// loaded is silent. Main thread only.
class SoundFeedback {
public:
    enum class Cue { start };

    // The resource name of the cue's sound.
    static std::string_view rawValue(Cue cue);
    static std::optional<Cue> cueFromRaw(std::string_view raw);

    explicit SoundFeedback(std::shared_ptr<platform::SoundPlayer> player,
                           const ResourceBundle& bundle = CoreResources::bundle());

    void play(Cue cue = Cue::start);

private:
    std::shared_ptr<platform::SoundPlayer> player_;
    std::map<Cue, platform::SoundID> sounds_;
};

}  // namespace velmar
