/*
 * Checks the state names, labels and busy flags, then the complete set of transitions. The
 * transition tests get their starting point from machineIn, which walks a fresh machine along the
 * normal sequence instead of setting a state directly. A broken step in that sequence therefore
 * shows up in several tests at once.
 */
#include "core/policies/dictation_state_machine.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace velmar {
namespace {

using S = DictationState;

// The loops below cover just the states listed here, so a new state must be added by hand, along
// with the array size.
constexpr std::array<S, 9> kAll{S::idle,      S::arming,    S::recording,
                                S::finalizingSTT, S::polishing, S::inserting,
                                S::observingCorrections, S::success, S::error};

// Puts a machine into `state` through allowed transitions only.
DictationStateMachine machineIn(S state) {
    DictationStateMachine machine;
    // The normal order of a dictation. Idle is missing because a new machine starts there, and
    // error because it is reached by a direct jump.
    const std::array<S, 7> path{S::arming,    S::recording, S::finalizingSTT, S::polishing,
                                S::inserting, S::observingCorrections, S::success};
    if (state == S::error) {
        EXPECT_TRUE(machine.transition(S::error));
        return machine;
    }
    // The state is compared before each step, so idle leaves the loop without a move. For
    // polishing, four steps are taken and the fifth round breaks; success uses up the whole path.
    for (S step : path) {
        if (machine.state() == state) break;
        EXPECT_TRUE(machine.transition(step)) << rawValue(step);
    }
    // Catches a state that the path does not contain, which would otherwise be returned as
    // success.
    EXPECT_EQ(machine.state(), state);
    return machine;
}

TEST(DictationStateTest, RawValuesLabelsAndBusy) {
    struct Row {
        S state;
        const char* raw;
        const char* label;
        bool busy;
    };
    const Row rows[] = {
        {S::idle, "idle", "Připraveno", false},
        {S::arming, "arming", "Spouštím mikrofon", true},
        {S::recording, "recording", "Poslouchám", true},
        {S::finalizingSTT, "finalizingSTT", "Dokončuji přepis", true},
        {S::polishing, "polishing", "Upravuji text", true},
        {S::inserting, "inserting", "Vkládám text", true},
        {S::observingCorrections, "observingCorrections", "Sleduji opravy", true},
        {S::success, "success", "Vloženo", false},
        {S::error, "error", "Diktování přerušeno", false},
    };
    // Each row is also parsed back from its raw name, which proves the round trip for the nine
    // states.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rawValue(row.state), row.raw);
        EXPECT_EQ(label(row.state), row.label);
        EXPECT_EQ(isBusy(row.state), row.busy);
        EXPECT_EQ(fromRaw<DictationState>(row.raw), row.state);
    }
}

TEST(DictationStateTest, UnknownRawValuesYieldNothing) {
    // Near misses: wrong case, an empty string, a trailing space, and a word that is no state
    // name.
    for (const char* raw : {"Recording", "IDLE", "", "finalizingstt", "idle ", "busy"}) {
        EXPECT_EQ(fromRaw<DictationState>(raw), std::nullopt) << '"' << raw << '"';
    }
}

TEST(DictationStateMachineTest, StartsIdleAndRefusesRecordingFromThere) {
    DictationStateMachine machine;
    EXPECT_EQ(machine.state(), S::idle);
    EXPECT_FALSE(machine.transition(S::recording));
    EXPECT_EQ(machine.state(), S::idle);
}

TEST(DictationStateMachineTest, FullSequenceThenArmingAgain) {
    DictationStateMachine machine;
    // The last step starts a second dictation straight from success, without passing through idle.
    for (S step : {S::arming, S::recording, S::finalizingSTT, S::polishing, S::inserting,
                   S::observingCorrections, S::success, S::arming}) {
        EXPECT_TRUE(machine.transition(step)) << rawValue(step);
        EXPECT_EQ(machine.state(), step);
    }
}

// Every (source, target) pair against the table of allowed sources.
TEST(DictationStateMachineTest, TransitionTable) {
    const std::set<S> anyState(kAll.begin(), kAll.end());
    // Keyed by target, like the switch in transition, with the set of sources that may lead there.
    // Sources left out of a set are expected to be refused.
    const std::array<std::pair<S, std::set<S>>, 9> allowed{{
        {S::idle, anyState},
        {S::arming, {S::idle, S::success, S::error}},
        {S::recording, {S::arming}},
        {S::finalizingSTT, {S::arming, S::recording}},
        {S::polishing, {S::finalizingSTT}},
        {S::inserting, {S::idle, S::polishing, S::success, S::error}},
        {S::observingCorrections, {S::inserting}},
        {S::success, {S::inserting, S::observingCorrections}},
        {S::error, anyState},
    }};
    // Nine targets times nine sources give 81 pairs, so both the allowed and the refused moves are
    // checked.
    for (const auto& [target, sources] : allowed) {
        for (S source : kAll) {
            SCOPED_TRACE(std::string(rawValue(source)) + " -> " + std::string(rawValue(target)));
            // A new machine for each pair, since an accepted move changes the state and would
            // spoil the next source.
            DictationStateMachine machine = machineIn(source);
            const bool expected = sources.count(source) > 0;
            EXPECT_EQ(machine.transition(target), expected);
            // A refused move must leave the source state untouched, not merely return false.
            EXPECT_EQ(machine.state(), expected ? target : source);
        }
    }
}

// Moving to the current state is no silent success: arming while arming returns false, which tells
// the caller that nothing was started.
TEST(DictationStateMachineTest, RepeatedMoveRefusedExceptIdleAndError) {
    for (S state : kAll) {
        DictationStateMachine machine = machineIn(state);
        const bool expected = state == S::idle || state == S::error;
        EXPECT_EQ(machine.transition(state), expected) << rawValue(state);
        EXPECT_EQ(machine.state(), state);
    }
}

}  // namespace
}  // namespace velmar
