#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/audio/pcm_buffer.h"

namespace coravox {

// Called with the whole transcript so far; may be called from any thread (the
// engine calls it on its own executor, from inside the operation that produced
// the text).
using PartialTranscriptCallback = std::function<void(const std::string&)>;

// The interface every streaming engine shares, so that a caller can hold one
// engine per audio source without knowing its model family. A conformer is an
// actor-style object: every operation is safe from any thread and runs one at a
// time on the engine's own serial executor (or under its own lock).
//
// Calling order: loadModels(); optionally setPartialTranscriptCallback; rounds
// of appendAudio + processBufferedAudio; finish() for the final text; reset()
// before an unrelated stream; cleanup() when the engine is dropped.
class StreamingAsrManager {
public:
    virtual ~StreamingAsrManager() = default;

    // A human-readable name of the engine and its variant, for log lines.
    virtual std::string displayName() const = 0;

    // Downloads the model repository when it is missing from the cache, then
    // loads the models with the configuration given at construction. Throws the
    // download or load error.
    virtual void loadModels() = 0;

    // Converts the buffer to 16 kHz mono float and appends the samples to the
    // pending audio; runs no model. On a conversion error nothing is appended.
    virtual void appendAudio(const platform::PcmBuffer& buffer) = 0;

    // Runs the models over the pending audio as far as the windowing allows;
    // partial text goes to the callback.
    virtual void processBufferedAudio() = 0;

    // Processes what is still pending and returns the final transcript of the
    // audio since the last reset or finish.
    virtual std::string finish() = 0;

    // Forgets pending audio, tokens, transcripts and model state; loaded models
    // stay. Only the unified engines can throw here.
    virtual void reset() = 0;

    // Resets and releases the models and tokenizer; never throws. loadModels()
    // is needed again afterwards.
    virtual void cleanup() noexcept = 0;

    // Keeps at most one callback; a new one replaces the old.
    virtual void setPartialTranscriptCallback(PartialTranscriptCallback callback) = 0;

    // The current transcript without running a model ("" when nothing was
    // recognised or the tokenizer is not loaded).
    virtual std::string getPartialTranscript() const = 0;
};

// Start time in ms of every token since the last reset or finish.
class StreamingAsrTokenTimestampProvider {
public:
    virtual ~StreamingAsrTokenTimestampProvider() = default;
    virtual std::vector<int> getTokenTimestampsMs() const = 0;
};

// The raw vocabulary piece of every such token (word-boundary marks kept).
class StreamingAsrRawTokenProvider {
public:
    virtual ~StreamingAsrRawTokenProvider() = default;
    virtual std::vector<std::string> getRawTokenStrings() const = 0;
};

// The time in ms of every confirmed utterance end since the last reset or finish.
class StreamingAsrEouProvider {
public:
    virtual ~StreamingAsrEouProvider() = default;
    virtual std::vector<int> getEouTimestampsMs() const = 0;
};

}  // namespace coravox
