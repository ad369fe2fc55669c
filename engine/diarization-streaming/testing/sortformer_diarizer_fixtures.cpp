/*
 * Sets up a diarizer on the toy model and reduces what it produces to plain maps and sets that a
 * test can compare in one expression. Audio from voicesInTurn goes in, speakerNames and
 * speechBySlot read the timeline afterwards, and voicesInState reads the embeddings kept in the
 * streaming state.
 */
#include "engine/diarization-streaming/testing/sortformer_diarizer_fixtures.h"

#include <span>
#include <vector>

#include "engine/diarization-streaming/sortformer_models.h"
#include "engine/diarization-streaming/testing/sortformer_toy_voices.h"
#include "engine/diarization-streaming/testing/toy_sortformer_model.h"
#include "engine/diarization/timeline/diarizer_timeline_config.h"

namespace coravox::sortformertest {

std::unique_ptr<SortformerDiarizer> toyDiarizer(const SortformerConfig& config) {
    // One config feeds the diarizer, its timeline and the toy model, so the speaker count and
    // frame duration agree among the three.
    auto diarizer = std::make_unique<SortformerDiarizer>(
        config, DiarizerTimelineConfig::defaults(config.numSpeakers, config.frameDurationSeconds()));
    diarizer->initialize(SortformerModels(config, makeToySortformerModel(config), 0.0));
    return diarizer;
}

std::map<std::int64_t, std::optional<std::string>> speakerNames(const DiarizerTimeline& timeline) {
    std::map<std::int64_t, std::optional<std::string>> names;
    for (const auto& [index, speaker] : timeline.speakers()) names.emplace(index, speaker->name());
    return names;
}

std::map<std::int64_t, std::pair<std::int64_t, float>> speechBySlot(const DiarizerTimeline& timeline) {
    std::map<std::int64_t, std::pair<std::int64_t, float>> speech;
    for (const auto& [index, speaker] : timeline.speakers())
        speech.emplace(index, std::pair{speaker->finalizedSegmentCount(), speaker->finalizedSpeechDuration()});
    return speech;
}

std::vector<float> voicesInTurn(std::initializer_list<std::int64_t> slots, std::int64_t turnSamples) {
    std::vector<float> audio;
    for (const std::int64_t slot : slots) {
        const std::vector<float> turn = voice(slot, turnSamples);
        audio.insert(audio.end(), turn.begin(), turn.end());
    }
    return audio;
}

std::set<std::int64_t> voicesInState(const SortformerStreamingState& state, std::int64_t width) {
    std::set<std::int64_t> groups;
    const auto scan = [&](const std::vector<float>& rows, std::int64_t count) {
        // The second condition stops at the last whole row, so a count larger than what is stored
        // cannot read past the vector: with width 512 and 1000 values, only row 0 is scanned.
        for (std::int64_t r = 0; r < count && (r + 1) * width <= static_cast<std::int64_t>(rows.size()); ++r) {
            const std::span<const float> row(rows.data() + r * width, static_cast<std::size_t>(width));
            // A quiet row has no loudest group and adds nothing to the set.
            if (auto group = loudestBandGroup(row)) groups.insert(*group);
        }
    };
    scan(state.spkcache, state.spkcacheLength);
    scan(state.fifo, state.fifoLength);
    return groups;
}

}  // namespace coravox::sortformertest
