/*
 * Names the dictation states and decides which changes between them are allowed. One table
 * supplies the stored name and the status text, and fromRaw searches that same table backwards, so
 * writing and parsing a name cannot drift apart. The machine judges a change from the wanted
 * target and the current state alone, and relies on isBusy to tell whether a new dictation may
 * start. There is no locking here, so callers on several threads must order their calls
 * themselves.
 */
#include "core/policies/dictation_state_machine.h"

#include <array>
#include <utility>

namespace velmar {

namespace {

struct StateInfo {
    DictationState state;
    std::string_view raw;
    std::string_view label;
};

// Rows must stand in the order of the enum, because info uses the state's value as the index:
// polishing has value 4 and must be the fifth row. A new state needs its row at the matching
// place.
constexpr std::array<StateInfo, 9> kStates{{
    {DictationState::idle, "idle", "Připraveno"},
    {DictationState::arming, "arming", "Spouštím mikrofon"},
    {DictationState::recording, "recording", "Poslouchám"},
    {DictationState::finalizingSTT, "finalizingSTT", "Dokončuji přepis"},
    {DictationState::polishing, "polishing", "Upravuji text"},
    {DictationState::inserting, "inserting", "Vkládám text"},
    {DictationState::observingCorrections, "observingCorrections", "Sleduji opravy"},
    {DictationState::success, "success", "Vloženo"},
    {DictationState::error, "error", "Diktování přerušeno"},
}};

const StateInfo& info(DictationState state) {
    return kStates[static_cast<std::size_t>(state)];
}

}  // namespace

std::string_view rawValue(DictationState state) { return info(state).raw; }

std::string_view label(DictationState state) { return info(state).label; }

bool isBusy(DictationState state) {
    switch (state) {
        case DictationState::idle:
        case DictationState::success:
        case DictationState::error:
            return false;
        // A state added later counts as busy until it is listed above.
        default:
            return true;
    }
}

template <>
std::optional<DictationState> fromRaw<DictationState>(std::string_view raw) {
    for (const auto& entry : kStates) {
        if (entry.raw == raw) return entry.state;
    }
    return std::nullopt;
}

bool DictationStateMachine::transition(DictationState to) {
    using S = DictationState;
    const S from = state_;
    bool allowed = false;
    // A target without a case leaves allowed false, so it is refused.
    switch (to) {
        case S::idle:
        case S::error:
            // A dictation may always be reset or fail, whatever it was doing.
            allowed = true;
            break;
        case S::arming:
            // A second start during a running dictation is refused, while success and error need
            // no reset to idle first.
            allowed = !isBusy(from);
            break;
        case S::recording:
            allowed = from == S::arming;
            break;
        case S::finalizingSTT:
            // The key may go up before the recognition session is ready.
            allowed = from == S::arming || from == S::recording;
            break;
        case S::polishing:
            allowed = from == S::finalizingSTT;
            break;
        case S::inserting:
            // Re-inserting the last dictation is allowed whenever none runs.
            allowed = from == S::polishing || !isBusy(from);
            break;
        case S::observingCorrections:
            allowed = from == S::inserting;
            break;
        case S::success:
            allowed = from == S::inserting || from == S::observingCorrections;
            break;
    }
    if (allowed) state_ = to;
    return allowed;
}

}  // namespace velmar
