/*
 * Enrolls a speaker by running a voice sample through the normal chunk pipeline and giving the
 * name to the slot that spoke the most. EnrollmentTally adds up the frames per slot from the
 * updates and picks the winner. The sample's frames and extra slots are then removed from the
 * timeline, while the speaker cache and FIFO in state_ keep what the sample left there, which is
 * how later audio of that voice finds the same slot. The lock is held from the model check to the
 * end, and EnrollmentCleanupGuard clears the feature stream and the counters on every way out
 * after it is set up.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/diarization-streaming/sortformer_diarizer.h"
#include "engine/foundation/text/number_text.h"

namespace coravox {
namespace {

// How the log lines speak of the name being enrolled.
std::string enrollmentNameDescription(const std::optional<std::string>& name) {
    return name ? "named '" + *name + "'" : std::string("(no name)");
}

// Frames per slot, in the order the slots were first met: that order settles equal totals.
struct EnrollmentTally {
    // A vector and not a map, because a map would sort by slot and lose the order of first
    // appearance.
    std::vector<std::pair<std::int64_t, std::int64_t>> framesBySlot;

    void add(const std::vector<DiarizerSegment>& segments) {
        for (const DiarizerSegment& segment : segments) {
            const std::int64_t frames = segment.endFrame - segment.startFrame;
            bool found = false;
            for (auto& [slot, total] : framesBySlot) {
                if (slot == segment.speakerIndex) {
                    total += frames;
                    found = true;
                    break;
                }
            }
            if (!found) framesBySlot.emplace_back(segment.speakerIndex, frames);
        }
    }

    // The slot with the most frames, none unless that total is above 0.
    std::optional<std::int64_t> winner() const {
        const std::pair<std::int64_t, std::int64_t>* best = nullptr;
        for (const auto& entry : framesBySlot)
            if (!best || entry.second > best->second) best = &entry;
        if (!best || best->second <= 0) return std::nullopt;
        return best->first;
    }
};

// Runs the session cleanup of an enrollment however it ends, an error included.
template <typename Cleanup>
class EnrollmentCleanupGuard {
public:
    explicit EnrollmentCleanupGuard(Cleanup cleanup) : cleanup_(std::move(cleanup)) {}
    // Destructors are noexcept by default, so a cleanup that threw would end the program. It must
    // not throw.
    ~EnrollmentCleanupGuard() { cleanup_(); }
    // A copy would run the cleanup a second time.
    EnrollmentCleanupGuard(const EnrollmentCleanupGuard&) = delete;
    EnrollmentCleanupGuard& operator=(const EnrollmentCleanupGuard&) = delete;

private:
    Cleanup cleanup_;
};

}  // namespace

std::shared_ptr<DiarizerSpeaker> SortformerDiarizer::enrollSpeaker(std::span<const float> audio,
                                                                   std::optional<double> sourceSampleRate,
                                                                   std::optional<std::string> named,
                                                                   bool overwritingAssignedSpeakerName) {
    return enrollSpeaker(std::vector<float>(audio.begin(), audio.end()), sourceSampleRate, std::move(named),
                         overwritingAssignedSpeakerName);
}

std::shared_ptr<DiarizerSpeaker> SortformerDiarizer::enrollSpeaker(const std::vector<float>& audio,
                                                                   std::optional<double> sourceSampleRate,
                                                                   std::optional<std::string> named,
                                                                   bool overwritingAssignedSpeakerName) {
    const std::string description = enrollmentNameDescription(named);
    // Checked before the lock and the model, so an empty sample gets a warning and null even from
    // a diarizer that was never initialized.
    if (audio.empty()) {
        logger_.warning("Failed to enroll speaker " + description + " because no speech detected");
        return nullptr;
    }
    // Done before the lock is taken, so a long conversion does not hold up other threads.
    const std::vector<float> samples = resampleIfNeeded(audio, sourceSampleRate);

    const auto guard = lockForCall();
    if (!models_) throw SortformerError::notInitialized();
    if (timeline_->hasSegments()) {
        logger_.warning("Trying to enroll a speaker while timeline has segments; timeline will be reset");
    }
    timeline_->reset(true);
    // The slots known before the sample runs. prune() drops the others, so a second voice or noise
    // in the sample leaves no speaker behind; the winner is added once it is accepted.
    std::set<std::int64_t> keep;
    for (const auto& [index, speaker] : timeline_->speakers()) keep.insert(index);
    auto prune = [&] {
        timeline_->reset([&keep](const DiarizerSpeaker& speaker) { return keep.contains(speaker.index()); });
    };

    // The sample runs on top of the current cache and FIFO, as the first chunks of a session.
    const EnrollmentCleanupGuard cleanup([this] {
        resetFeatureStream();
        diarizerChunkIndex_ = 0;
        numFramesProcessed_ = 0;
    });
    // Audio still buffered from streaming must not be mixed into the sample.
    resetFeatureStream();
    diarizerChunkIndex_ = 0;
    realSamplesReceived_ = static_cast<std::int64_t>(samples.size());
    audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
    flushAudioInput();

    EnrollmentTally tally;
    std::optional<DiarizerTimelineUpdate> last;
    while (auto update = processPendingChunks(true)) {
        // Only finalized segments are added here. The tentative ones cover look-ahead that the
        // next chunk predicts again, so counting them each time would count frames twice; the last
        // update's are added after the loop.
        tally.add(update->finalizedSegments);
        last = std::move(update);
    }
    if (!last) {
        // One core plus its look-ahead, the least that fills a first chunk: 0.08 s * (6 + 7) =
        // 1.04 s with the default preset.
        const float minimumSeconds =
            config_.frameDurationSeconds() * static_cast<float>(config_.chunkLen + config_.chunkRightContext);
        logger_.warning("Failed to enroll speaker " + description + ": not enough audio was provided. " +
                        "Please provide at least " + fixedText(static_cast<double>(minimumSeconds), 2) +
                        " seconds of speech.");
        return nullptr;
    }
    tally.add(last->tentativeSegments);

    std::shared_ptr<DiarizerSpeaker> enrolled;
    if (const std::optional<std::int64_t> index = tally.winner()) {
        const auto speakers = timeline_->speakers();
        const auto existing = speakers.find(*index);
        // Also empty for a slot that exists without a name, so such a slot can be named without
        // the overwrite flag.
        const std::optional<std::string> oldName =
            existing != speakers.end() ? existing->second->name() : std::nullopt;
        if (oldName) {
            if (!overwritingAssignedSpeakerName) {
                logger_.warning("Failed to enroll speaker " + description + ": diarizer matched existing speaker '" +
                                *oldName + "' " + "at index " + std::to_string(*index) +
                                " and overwritingAssignedSpeakerName=false");
                prune();
                return nullptr;
            }
            logger_.warning("Newly-enrolled speaker " + description + " will overwrite the old one named " +
                            *oldName + " at index " + std::to_string(*index));
        }
        enrolled = timeline_->upsertSpeaker(named, *index);
        // Has to happen before prune(), which would otherwise remove a slot that this sample
        // opened.
        if (enrolled) keep.insert(*index);
    } else {
        logger_.warning("Failed to enroll speaker " + description + " because no speech detected");
    }

    prune();
    if (enrolled) {
        // samples is already at the model's rate, so the length is right whatever the source rate
        // was: 32000 / 16000 = 2.0 s.
        const float seconds = static_cast<float>(samples.size()) / static_cast<float>(config_.sampleRate);
        logger_.info("Enrolled speaker " + description + " with " + std::to_string(samples.size()) + " samples (" +
                     fixedText(static_cast<double>(seconds), 1) + "s), " +
                     "spkcache=" + std::to_string(state_.spkcacheLength) +
                     ", fifo=" + std::to_string(state_.fifoLength));
    }
    return enrolled;
}

}  // namespace coravox
