#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/policies/dictation_state_machine.h"

namespace velmar::workspace {

// The pill kinds of the overview's status pills.
enum class PillKind { record, processing, done, cancel };

// The card of the dictation that is running; none while no dictation is busy.
struct LiveDictationCard {
    PillKind pill;
    std::string pillLabel;
    std::string hint;
    bool showsCancel;

    bool operator==(const LiveDictationCard&) const = default;
};
std::optional<LiveDictationCard> liveDictationCard(DictationState state);

// The first-dictation hint of an empty history, naming the chosen hotkey.
std::string firstDictationDetail(std::string_view hotkeyTitle);

}  // namespace velmar::workspace
