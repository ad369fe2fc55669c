/*
 * Turns a cue into a resource name, loads its sound at construction and plays it later by the
 * stored id. A cue whose file is not found or whose sound is not created gets no map entry, and
 * play() then does nothing.
 */
#include "app/controller/sound_feedback.h"

namespace velmar {

std::string_view SoundFeedback::rawValue(Cue cue) {
    switch (cue) {
        case Cue::start:
            return "dictation-start";
    }
    return {};
}

std::optional<SoundFeedback::Cue> SoundFeedback::cueFromRaw(std::string_view raw) {
    if (raw == rawValue(Cue::start)) {
        return Cue::start;
    }
    return std::nullopt;
}

SoundFeedback::SoundFeedback(std::shared_ptr<platform::SoundPlayer> player, const ResourceBundle& bundle)
    : player_(std::move(player)) {
    for (Cue cue : {Cue::start}) {
        if (auto file = bundle.url(rawValue(cue), "wav")) {
            if (auto sound = player_->createSound(*file)) {
                sounds_[cue] = *sound;
            }
        }
    }
}

void SoundFeedback::play(Cue cue) {
    auto found = sounds_.find(cue);
    if (found != sounds_.end()) {
        player_->play(found->second);
    }
}

}  // namespace velmar
