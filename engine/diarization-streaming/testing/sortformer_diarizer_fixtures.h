#pragma once

// What the streaming Sortformer diarizer's tests share: a diarizer running the toy streaming model
// and readers of what it keeps (the speakers' names, the voices its cache and FIFO hold).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "engine/diarization-streaming/sortformer_config.h"
#include "engine/diarization-streaming/sortformer_diarizer.h"
#include "engine/diarization-streaming/sortformer_streaming_state.h"
#include "engine/diarization/timeline/diarizer_timeline.h"

namespace coravox::sortformertest {

// Initialized with the toy model of `config`, the timeline at the default settings for its speakers.
std::unique_ptr<SortformerDiarizer> toyDiarizer(const SortformerConfig& config = SortformerConfig::default_());

// Index → name of every speaker on the timeline.
std::map<std::int64_t, std::optional<std::string>> speakerNames(const DiarizerTimeline& timeline);

// Slot → (finalized segment count, finalized speech seconds) of every speaker on the timeline.
std::map<std::int64_t, std::pair<std::int64_t, float>> speechBySlot(const DiarizerTimeline& timeline);

// The toy voices of `slots` in turn, `turnSamples` each.
std::vector<float> voicesInTurn(std::initializer_list<std::int64_t> slots, std::int64_t turnSamples);

// The band groups (voices) that the cached and queued embeddings of `state` speak for.
std::set<std::int64_t> voicesInState(const SortformerStreamingState& state, std::int64_t width);

}  // namespace coravox::sortformertest
