/*
 * Finds stretches of a running stream that were loud enough to be speech but gave no lexical
 * token, and decodes each of them a second time. A chunk is decoded first, then its windows go to
 * a tracker that opens a span at a loud window and closes it after two quiet ones or at a flush. A
 * closed span without a nearby word is decoded again from a fresh model state, and its tokens are
 * merged into the transcript by start time. Both decodes share the manager's members, so the
 * stream's state is set aside before the second one and put back on success and failure alike. The
 * Locked methods run with mutex_ held.
 */
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/multilingual/multilingual_rms_gate.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "platform/text/text.h"

namespace coravox {

using platform::ml::MultiArray;

namespace {

// One window is one frame, so a window index doubles as a frame index: 0.08 s at 16 kHz is 1280
// samples.
constexpr std::int64_t kRescueWindowSamples = kRmsGateSamplesPerFrame;
constexpr double kRescueSecondsPerFrame = 0.08;
constexpr std::size_t kRescuePreRollCap = 3 * kRescueWindowSamples;
constexpr std::size_t kRescueSpanAudioCap = 240000;  // 15 s
// A single quiet window inside speech stays part of the span; only two in a row, 0.16 s, end it.
constexpr std::int64_t kRescueClosingRun = 2;
constexpr std::int64_t kRescueMinimumSpeechWindows = 2;
constexpr std::int64_t kRescueSearchFramesBefore = 1;
constexpr std::int64_t kRescueSearchFramesAfter = 5;
// Turns the configured chunk length into samples: 112 mel frames give 17920.
constexpr std::int64_t kRescueSamplesPerMelFrame = 160;
constexpr float kDefaultRescueRmsThreshold = 0.0025f;

struct BlankRescueSwitches {
    bool enabled = true;
    float rmsThreshold = kDefaultRescueRmsThreshold;
};

// Read together on first use; the reader is replaced only by the test hook.
struct BlankRescueSwitchState {
    std::mutex mutex;
    Environment environment = processEnvironment();
    // Empty until the first read. Once filled, later changes of the environment are not seen until
    // a reset empties it again.
    std::optional<BlankRescueSwitches> switches;
};

BlankRescueSwitchState& blankRescueSwitchState() {
    static BlankRescueSwitchState state;
    return state;
}

// Plain decimal notation with an optional sign and exponent, the whole text and nothing else;
// independent of the process locale. Infinities and NaN are no usable level.
std::optional<float> rescueThresholdNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // One sign is already gone here. from_chars takes a minus of its own, so without this test
    // "+-1" would pass as a number.
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The parse has to reach the end of the text, so "0.01x" is refused although its first part is
    // a number. from_chars also reads "nan" and "inf", hence the test for a finite value.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

BlankRescueSwitches readBlankRescueSwitches(const Environment& environment) {
    BlankRescueSwitches switches;
    if (const std::optional<std::string> disable = environment("CORAVOX_DISABLE_BLANK_RESCUE")) {
        const std::string value = platform::text::lowercased(*disable);
        // Setting the variable turns the rescue off unless its value is one of these three words
        // in any case: "FaLsE" leaves it on, "nope" turns it off.
        switches.enabled = value == "0" || value == "false" || value == "no";
    }
    if (const std::optional<std::string> threshold = environment("CORAVOX_RESCUE_RMS_THRESHOLD")) {
        // Text that is no number keeps the default. Zero and negative numbers are taken as they
        // are, and blankSpanWorkOn then reads them as off.
        if (const std::optional<float> number = rescueThresholdNumber(*threshold)) switches.rmsThreshold = *number;
    }
    return switches;
}

// Returns a copy made under the lock, so a caller's values stay consistent even if a reset comes
// right after.
BlankRescueSwitches blankRescueSwitches() {
    BlankRescueSwitchState& state = blankRescueSwitchState();
    std::lock_guard lock(state.mutex);
    if (!state.switches) state.switches = readBlankRescueSwitches(state.environment);
    return *state.switches;
}

// A threshold of zero or below counts as off: silence would reach it too, so every silent window
// would be speech and no quiet run could close a span.
bool blankSpanWorkOn() {
    const BlankRescueSwitches switches = blankRescueSwitches();
    return switches.enabled && switches.rmsThreshold > 0;
}

// "%.2f" without the process locale's decimal separator.
std::string rescueSeconds(double seconds) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 2);
    // to_chars writes no terminating zero, so result.ptr marks the end of the text.
    return std::string(text, result.ptr);
}

// Swapping with an empty vector gives the memory back, which clear() does not promise; span audio
// can reach 240000 floats.
void releaseSamples(std::vector<float>& samples) { std::vector<float>().swap(samples); }

}  // namespace

bool StreamingNemotronMultilingualAsrManager::blankRescueEnabled() { return blankRescueSwitches().enabled; }

float StreamingNemotronMultilingualAsrManager::rescueRmsThreshold() { return blankRescueSwitches().rmsThreshold; }

void StreamingNemotronMultilingualAsrManager::resetBlankRescueSwitchesForTesting(const Environment& environment) {
    BlankRescueSwitchState& state = blankRescueSwitchState();
    std::lock_guard lock(state.mutex);
    state.environment = environment;
    state.switches.reset();
}

// Tests the Unicode general category of each scalar as a bit against the letter, mark and number
// groups. One hit is enough: ",7" counts, while a lone comma, a currency sign or the "▁" word
// marker does not.
bool StreamingNemotronMultilingualAsrManager::containsLexicalContent(std::string_view text) {
    for (const char32_t scalar : platform::text::scalars(text)) {
        if ((U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0) {
            return true;
        }
    }
    return false;
}

void StreamingNemotronMultilingualAsrManager::processChunk(std::span<const float> samples,
                                                           std::optional<std::span<const float>> nextChunkSamples) {
    // The decoder and the tracker both read the samples from this object and not from the caller's
    // span, so the level test judges the audio that was decoded.
    const FiniteChunk finite(samples, nextChunkSamples);
    std::lock_guard lock(mutex_);
    processChunkLocked(finite.samples, finite.nextSamples);
}

void StreamingNemotronMultilingualAsrManager::processChunkLocked(
    std::span<const float> samples, std::optional<std::span<const float>> nextChunkSamples) {
    // On this path chunks are decoded only: the frame cursor and any open span stay as they are.
    if (!blankSpanWorkOn() || inBlankRescue_) {
        decodeChunkLocked(samples, nextChunkSamples);
        return;
    }
    const std::int64_t startFrame = rescueFrameCursor_;
    // Decoded first, so that the chunk's tokens are there when a span ending in it is judged.
    decodeChunkLocked(samples, nextChunkSamples);
    // Advanced only after the decode has succeeded, so a chunk that threw leaves the cursor in
    // place. The division drops a partial window: 2000 samples advance it by one, and the last 720
    // are never tracked.
    rescueFrameCursor_ += static_cast<std::int64_t>(samples.size()) / kRescueWindowSamples;
    trackBlankSpansLocked(samples, startFrame);
}

// The span lives in members, so it can run on across chunks. With loud windows at frames 0 and 1
// and quiet ones at 2 and 3, it opens at 0, notes 1 as the last speech frame and closes at 3 with
// four windows of audio, 5120 samples.
void StreamingNemotronMultilingualAsrManager::trackBlankSpansLocked(std::span<const float> samples,
                                                                    std::int64_t startFrame) {
    const float threshold = rescueRmsThreshold();
    const std::int64_t windows = static_cast<std::int64_t>(samples.size()) / kRescueWindowSamples;
    for (std::int64_t w = 0; w < windows; ++w) {
        const std::span<const float> window = samples.subspan(static_cast<std::size_t>(w * kRescueWindowSamples),
                                                              static_cast<std::size_t>(kRescueWindowSamples));
        // A level equal to the threshold is speech; one that is no number is not.
        const bool speech = rmsLevel(window) >= threshold;
        const std::int64_t frame = startFrame + w;

        if (rescueSpanOpen_) {
            if (speech) {
                // Speech restarts the count, so only consecutive quiet windows close a span.
                rescueSilentWindowRun_ = 0;
                rescueSpanLastSpeechFrame_ = frame;
                ++rescueSpanSpeechWindows_;
            } else {
                ++rescueSilentWindowRun_;
            }
        } else if (speech) {
            rescueSpanOpen_ = true;
            rescueSpanStartFrame_ = frame;
            rescueSpanLastSpeechFrame_ = frame;
            rescueSpanSpeechWindows_ = 1;
            rescueSilentWindowRun_ = 0;
            rescueSpanAudio_ = rescuePreRollTail_;
            // The span's audio begins this many frames before its start frame. Speech from frame
            // 12 on with three windows of pre-roll has audio from frame 9.
            rescueSpanPreRollFrames_ = static_cast<std::int64_t>(rescuePreRollTail_.size()) / kRescueWindowSamples;
            rescueSpanOverflowed_ = false;
        } else {
            rescuePreRollTail_.insert(rescuePreRollTail_.end(), window.begin(), window.end());
            if (rescuePreRollTail_.size() > kRescuePreRollCap) {
                // Keeps the newest three windows, so the second decode hears up to 0.24 s before
                // the onset.
                rescuePreRollTail_.erase(rescuePreRollTail_.begin(),
                                         rescuePreRollTail_.end() - static_cast<std::ptrdiff_t>(kRescuePreRollCap));
            }
            // A quiet window outside a span belongs to the pre-roll alone and must not reach the
            // span audio below.
            continue;
        }

        if (!rescueSpanOverflowed_) {
            // Takes the window that opened the span as well as the quiet ones within and after the
            // speech.
            rescueSpanAudio_.insert(rescueSpanAudio_.end(), window.begin(), window.end());
            // Pre-roll counts too: 187 windows (239360 samples) fit, and the 188th overflows.
            if (rescueSpanAudio_.size() > kRescueSpanAudioCap) {
                // Too long to decode again inline; the span goes on counting windows only.
                rescueSpanOverflowed_ = true;
                releaseSamples(rescueSpanAudio_);
            }
        }
        // Closing resets the run, so the remaining windows of the same chunk can open another
        // span.
        if (rescueSilentWindowRun_ >= kRescueClosingRun) closeBlankSpanLocked();
    }
}

// Copies the span into locals and resets the tracker before judging anything, so each way out,
// early return or failed rescue, leaves it ready for the next span.
void StreamingNemotronMultilingualAsrManager::closeBlankSpanLocked() {
    std::vector<float> audio = std::move(rescueSpanAudio_);
    const std::int64_t startFrame = rescueSpanStartFrame_;
    const std::int64_t lastSpeechFrame = rescueSpanLastSpeechFrame_;
    const std::int64_t speechWindows = rescueSpanSpeechWindows_;
    const std::int64_t preRollFrames = rescueSpanPreRollFrames_;
    const bool overflowed = rescueSpanOverflowed_;

    rescueSpanOpen_ = false;
    releaseSamples(rescueSpanAudio_);
    rescueSpanSpeechWindows_ = 0;
    rescueSilentWindowRun_ = 0;
    rescueSpanOverflowed_ = false;
    // The next span's pre-roll collects only windows after this one, so no audio is decoded again
    // for two spans.
    releaseSamples(rescuePreRollTail_);

    // An overflowed span has no audio left to decode, and a single loud window is too little to be
    // taken for speech. Neither is counted as detected.
    if (overflowed || speechWindows < kRescueMinimumSpeechWindows) return;

    // The range is measured from the speech, not from the pre-roll. Speech on frames 2 and 3 gives
    // 0.08 s to 0.64 s, which leaves room for tokens that come out late.
    const double low = static_cast<double>(startFrame - kRescueSearchFramesBefore) * kRescueSecondsPerFrame;
    const double high = static_cast<double>(lastSpeechFrame + kRescueSearchFramesAfter) * kRescueSecondsPerFrame;
    // Searches the whole transcript, since the span may have begun chunks ago. One word in range
    // settles the matter; a comma there does not.
    for (const TokenTiming& timing : accumulatedTokenTimings_) {
        if (timing.startTime >= low && timing.startTime <= high && containsLexicalContent(timing.token)) return;
    }

    ++detectedBlankSpanCount_;
    // The chunk that closed the span is decoded and committed by now: a failure here must not
    // reach the caller, whose retry would decode that chunk a second time. The rescue has put
    // the stream back; the span keeps what the stream itself decoded.
    try {
        // The first frame is where the audio begins, pre-roll included; the last is the end of the
        // last speech window. Speech on 12 and 13 after three windows of pre-roll passes 9 and 14.
        rescueBlankSpanLocked(audio, startFrame - preRollFrames, lastSpeechFrame + 1);
    } catch (...) {
        logger_.warning("Blank-span rescue of the span at frame " + std::to_string(startFrame) +
                        " failed: " + describeError(std::current_exception()) + "; the span is left as decoded");
    }
}

void StreamingNemotronMultilingualAsrManager::flushBlankSpan() {
    std::lock_guard lock(mutex_);
    flushBlankSpanLocked();
}

// Also known as the blank-rescue finish: a span the utterance's end cut off, even one that ended
// on speech, is judged like any other.
void StreamingNemotronMultilingualAsrManager::flushBlankSpanLocked() {
    if (blankSpanWorkOn() && rescueSpanOpen_) closeBlankSpanLocked();
}

StreamingNemotronMultilingualAsrManager::MergedTokens StreamingNemotronMultilingualAsrManager::mergeRescuedTokens(
    const std::vector<std::int64_t>& ids, const std::vector<TokenTiming>& timings,
    const std::vector<std::int64_t>& newIds, const std::vector<TokenTiming>& newTimings,
    const std::set<std::int64_t>& untimedIds, double fallbackTime) {
    // Only the first new start time decides. The new tokens go in as one block and are not
    // interleaved with existing ones.
    const double t0 = newTimings.empty() ? fallbackTime : newTimings.front().startTime;
    // Records are in time order: a tie places the new tokens after the existing ones.
    std::size_t p = 0;
    while (p < timings.size() && !(timings[p].startTime > t0)) ++p;

    // Stays at the end, and so appends, when no timed id follows the insertion point.
    std::size_t q = ids.size();
    std::size_t timed = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const bool untimed = untimedIds.contains(ids[i]);
        // A language tag at the insertion point is passed over, so the new ids follow it.
        if (timed == p && (!untimed || untimedIds.empty())) {
            q = i;
            break;
        }
        if (!untimed) ++timed;
    }

    MergedTokens merged;
    merged.ids.reserve(ids.size() + newIds.size());
    merged.ids.insert(merged.ids.end(), ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(q));
    merged.ids.insert(merged.ids.end(), newIds.begin(), newIds.end());
    merged.ids.insert(merged.ids.end(), ids.begin() + static_cast<std::ptrdiff_t>(q), ids.end());
    merged.timings.reserve(timings.size() + newTimings.size());
    merged.timings.insert(merged.timings.end(), timings.begin(), timings.begin() + static_cast<std::ptrdiff_t>(p));
    merged.timings.insert(merged.timings.end(), newTimings.begin(), newTimings.end());
    merged.timings.insert(merged.timings.end(), timings.begin() + static_cast<std::ptrdiff_t>(p), timings.end());
    return merged;
}

// Runs the span through the stream's own decoder, then cuts the new tokens off the end of the
// accumulated lists and merges them at their place in time. Token lists and counters aside, the
// stream continues as if the second decode had not happened.
void StreamingNemotronMultilingualAsrManager::rescueBlankSpanLocked(std::span<const float> audio,
                                                                    std::int64_t startFrame, std::int64_t endFrame) {
    const std::int64_t chunk = config_.chunkMelFrames * kRescueSamplesPerMelFrame;
    // Checked before anything is saved or reset, so leaving here changes nothing.
    if (!encoder_ || chunk <= 0 || !tokenizer_) return;

    // Whatever stream member the second decode alters has to be both here and in restore, or the
    // stream would go on with the span's value. The token lists are absent because the marks below
    // take care of them.
    struct Saved {
        std::optional<MultiArray> cacheChannel, cacheTime, cacheLen;
        std::shared_ptr<platform::ml::ModelState> encoderState;
        std::optional<MultiArray> melCache, hState, cState;
        std::int32_t lastToken;
        std::optional<MultiArray> prefetchedEncoded, prefetchedEncoderProj;
        std::int64_t absoluteFrameBase, chunkCount, processedChunks, vadConsecutiveLowChunks;
        PartialCallback partialCallback;
    };
    // Arrays are replaced, never written in place, so holding the handles keeps their contents;
    // a stateful encoder gets a new state for the second decode and keeps the old one here.
    Saved saved{cacheChannel_,         cacheTime_,      cacheLen_,         encoderState_,
                melCache_,             hState_,         cState_,           lastToken_,
                prefetchedEncoded_,    prefetchedEncoderProj_, absoluteFrameBase_, chunkCount_,
                processedChunks_,      vadConsecutiveLowChunks_, std::move(partialCallback_)};
    // A moved-from callback need not be empty, so it is cleared outright; this keeps partial
    // transcripts of the second decode from going out.
    partialCallback_ = nullptr;
    inBlankRescue_ = true;
    // Moves out of saved, so it may run only once; each path below calls it a single time, as its
    // last use of saved.
    const auto restore = [&] {
        cacheChannel_ = std::move(saved.cacheChannel);
        cacheTime_ = std::move(saved.cacheTime);
        cacheLen_ = std::move(saved.cacheLen);
        encoderState_ = std::move(saved.encoderState);
        melCache_ = std::move(saved.melCache);
        hState_ = std::move(saved.hState);
        cState_ = std::move(saved.cState);
        lastToken_ = saved.lastToken;
        prefetchedEncoded_ = std::move(saved.prefetchedEncoded);
        prefetchedEncoderProj_ = std::move(saved.prefetchedEncoderProj);
        absoluteFrameBase_ = saved.absoluteFrameBase;
        chunkCount_ = saved.chunkCount;
        processedChunks_ = saved.processedChunks;
        vadConsecutiveLowChunks_ = saved.vadConsecutiveLowChunks;
        partialCallback_ = std::move(saved.partialCallback);
        inBlankRescue_ = false;
    };

    // Everything past these two marks comes from the second decode.
    const std::size_t idMark = accumulatedTokenIds_.size();
    const std::size_t timingMark = accumulatedTokenTimings_.size();
    try {
        resetModelStateLocked();
        seedForcedPrefixLocked();
        // The second decode stamps its tokens with the span's own times.
        absoluteFrameBase_ = std::max<std::int64_t>(startFrame, 0);

        // Whole chunks, the last of them silence.
        std::vector<float> padded(audio.begin(), audio.end());
        const auto c = static_cast<std::size_t>(chunk);
        // 5120 samples get 12800 zeros to fill a chunk of 17920, and the chunk of silence makes it
        // two decodes. Without the test, audio that already fits would gain a needless chunk.
        if (padded.size() % c != 0) padded.resize(padded.size() + (c - padded.size() % c), 0.0f);
        padded.resize(padded.size() + c, 0.0f);
        for (std::size_t offset = 0; offset < padded.size(); offset += c) {
            decodeChunkLocked(std::span<const float>(padded).subspan(offset, c), std::nullopt);
        }
    } catch (...) {
        // The chunks decoded before the failure appended tokens that belong to an earlier time
        // than the stream's last ones: they go, with the rest of the second decode.
        accumulatedTokenIds_.resize(std::min(idMark, accumulatedTokenIds_.size()));
        // The minimum keeps resize from growing a list that is shorter than its mark.
        accumulatedTokenTimings_.resize(std::min(timingMark, accumulatedTokenTimings_.size()));
        restore();
        throw;
    }

    std::vector<std::int64_t> rescuedIds;
    for (std::size_t i = idMark; i < accumulatedTokenIds_.size(); ++i) {
        // Tags from the second decode are left out; the transcript keeps those the stream set.
        if (!config_.langTagTokenIds.contains(accumulatedTokenIds_[i])) rescuedIds.push_back(accumulatedTokenIds_[i]);
    }
    std::vector<TokenTiming> rescuedTimings(accumulatedTokenTimings_.begin() + static_cast<std::ptrdiff_t>(timingMark),
                                            accumulatedTokenTimings_.end());
    // With endFrame 5 the end is 0.40 s, so a comma stamped 0.56 s becomes 0.40 to 0.48 s. Capping
    // at one common value keeps the start times in order.
    const double spanEnd = static_cast<double>(endFrame) * kRescueSecondsPerFrame;
    for (TokenTiming& timing : rescuedTimings) {
        // Nothing rescued lies after the span: later stamps come from its closing silence or the fill.
        if (timing.startTime > spanEnd) {
            timing.startTime = spanEnd;
            timing.endTime = spanEnd + kRescueSecondsPerFrame;
        }
    }
    // Taken off the end in either case: the tokens are then merged at their proper place or
    // dropped.
    accumulatedTokenIds_.resize(idMark);
    accumulatedTokenTimings_.resize(timingMark);

    const std::string duration = rescueSeconds(static_cast<double>(audio.size()) / 16000.0);
    const std::string frame = std::to_string(startFrame);
    // An id without a raw token counts as no content. Punctuation alone is not worth merging.
    const bool lexical = std::any_of(rescuedIds.begin(), rescuedIds.end(), [&](std::int64_t id) {
        return containsLexicalContent(tokenizer_->rawToken(id).value_or(""));
    });
    if (!lexical) {
        logger_.info("Blank-span rescue found no lexical content in a " + duration + "s span at frame " + frame);
        restore();
        return;
    }

    MergedTokens merged =
        mergeRescuedTokens(accumulatedTokenIds_, accumulatedTokenTimings_, rescuedIds, rescuedTimings,
                           config_.langTagTokenIds, static_cast<double>(std::max<std::int64_t>(startFrame, 0)) *
                                                        kRescueSecondsPerFrame);
    accumulatedTokenIds_ = std::move(merged.ids);
    accumulatedTokenTimings_ = std::move(merged.timings);
    // Counts merged rescues only, so it can lag behind detectedBlankSpanCount_.
    ++blankRescueCount_;
    logger_.info("Blank-span rescue recovered " + std::to_string(rescuedIds.size()) + " token(s) from a " + duration +
                 "s span at frame " + frame);
    // The callback still sits in saved, so this comes before restore. It gets the whole
    // transcript, once per rescue.
    if (saved.partialCallback) {
        try {
            saved.partialCallback(tokenizer_->decode(accumulatedTokenIds_).text);
        } catch (...) {
            // An exception must not get past here: the merge is done, and restore still has to
            // run.
            logger_.error("Partial transcript callback failed: " + describeError(std::current_exception()));
        }
    }
    restore();
}

}  // namespace coravox
