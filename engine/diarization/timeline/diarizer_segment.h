#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "platform/json/uuid.h"

namespace coravox {

// One slot's half-open stretch [startFrame, endFrame) of timeline frames.
// Equality and order look at the frames and the slot only, never at the
// identity, the flag or the activity.
struct DiarizerSegment {
    std::int64_t speakerIndex = 0;
    std::int64_t startFrame = 0;
    std::int64_t endFrame = 0;
    bool isFinalized = false;
    float activity = 0.0f;

    // A new random id.
    DiarizerSegment(std::int64_t speakerIndex, std::int64_t startFrame, std::int64_t endFrame, bool finalized,
                    float frameDurationSeconds, float activity = 0.0f);
    // Times in seconds, converted with diarizerFramesFromSeconds (halves away
    // from zero; NaN gives frame 0, out-of-range quotients saturate).
    static DiarizerSegment fromTimes(std::int64_t speakerIndex, float startTime, float endTime, bool finalized,
                                     float frameDurationSeconds, float activity = 0.0f);

    const platform::Uuid& id() const { return id_; }
    float frameDurationSeconds() const { return frameDurationSeconds_; }

    float startTime() const;
    float endTime() const;
    // endFrame - startFrame, saturated at the 64-bit bounds.
    std::int64_t length() const;
    float duration() const;
    // "Speaker " and the slot.
    std::string speakerLabel() const;

    // Inclusive: segments that only touch overlap. Slots are not compared.
    bool overlaps(const DiarizerSegment& other) const;
    // Takes in the other's frames (and any gap between), the activity becoming
    // the length-weighted mean; id, slot, flag and frame duration stay.
    void absorb(const DiarizerSegment& other);
    void extendEnd(std::int64_t toFrame);
    void extendStart(std::int64_t toFrame);

    friend bool operator==(const DiarizerSegment& a, const DiarizerSegment& b) {
        return a.startFrame == b.startFrame && a.endFrame == b.endFrame && a.speakerIndex == b.speakerIndex;
    }
    friend std::strong_ordering operator<=>(const DiarizerSegment& a, const DiarizerSegment& b) {
        if (auto c = a.startFrame <=> b.startFrame; c != 0) return c;
        if (auto c = a.endFrame <=> b.endFrame; c != 0) return c;
        return a.speakerIndex <=> b.speakerIndex;
    }

private:
    platform::Uuid id_;
    float frameDurationSeconds_ = 0.0f;
};

}  // namespace coravox
