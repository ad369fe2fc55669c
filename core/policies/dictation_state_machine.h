#pragma once

#include <optional>
#include <string_view>

#include "core/raw_value.h"

namespace velmar {

// The states one dictation runs through, from arming the microphone to
// watching the field for the user's corrections.
enum class DictationState {
    idle,
    arming,
    recording,
    finalizingSTT,
    polishing,
    inserting,
    observingCorrections,
    success,
    error,
};

// Raw values are the case names; they are stored, so they never change.
std::string_view rawValue(DictationState state);
// The Czech status text shown in the overlay and the windows.
std::string_view label(DictationState state);
// True while a dictation is in progress (every state but idle, success, error).
bool isBusy(DictationState state);

// Exact match only: "Recording" is not "recording".
template <>
std::optional<DictationState> fromRaw<DictationState>(std::string_view raw);

// Holds the current state and refuses every change the dictation sequence
// does not allow; a refused change leaves the state as it was.
class DictationStateMachine {
public:
    DictationStateMachine() = default;

    DictationState state() const { return state_; }

    // Moves to `to` when the current state is an allowed source of it.
    bool transition(DictationState to);

private:
    DictationState state_ = DictationState::idle;
};

}  // namespace velmar
