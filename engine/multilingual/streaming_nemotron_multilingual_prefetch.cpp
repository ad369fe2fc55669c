#include <utility>

#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"

namespace coravox {

std::optional<StreamingNemotronMultilingualAsrManager::EncoderStageOutput>
StreamingNemotronMultilingualAsrManager::prefetchEncoderStage(const PrefetchInputs& inputs,
                                                              const Environment& environment, std::stop_token stop) {
    // Read at every chunk, so that switching it takes effect at the next one; any value counts.
    const bool disabled = environment && environment("CORAVOX_DISABLE_TRIPLE_STAGE").has_value();
    if (!inputs.nextChunkSamples || disabled || inputs.encoderIsStateful) return std::nullopt;
    if (!inputs.cacheChannel || !inputs.cacheTime || !inputs.cacheLen || !inputs.melExtractor || !inputs.encoder)
        return std::nullopt;
    // A chunk that failed or ended meanwhile has no use for the encoder run.
    if (stop.stop_requested()) return std::nullopt;
    return runEncoderStage(*inputs.nextChunkSamples, inputs.melCache, *inputs.cacheChannel, *inputs.cacheTime,
                           *inputs.cacheLen, inputs.promptId, inputs.totalMelFrames, inputs.melFeatures,
                           inputs.preEncodeCache, *inputs.melExtractor, *inputs.encoder);
}

StreamingNemotronMultilingualAsrManager::PrefetchTask::PrefetchTask(PrefetchInputs inputs, Environment environment)
    : worker_([this, inputs = std::move(inputs), environment = std::move(environment)](std::stop_token stop) {
          // The worker owns its inputs until it ends, so the arrays it reads outlive any replacement.
          try {
              result_ = prefetchEncoderStage(inputs, environment, stop);
          } catch (...) {
              error_ = std::current_exception();
          }
      }) {}

StreamingNemotronMultilingualAsrManager::PrefetchTask::~PrefetchTask() {
    cancelAndWait();
}

std::optional<StreamingNemotronMultilingualAsrManager::EncoderStageOutput>
StreamingNemotronMultilingualAsrManager::PrefetchTask::get() {
    if (worker_.joinable()) worker_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    return std::exchange(result_, std::nullopt);
}

void StreamingNemotronMultilingualAsrManager::PrefetchTask::cancelAndWait() noexcept {
    worker_.request_stop();
    if (worker_.joinable()) {
        try {
            worker_.join();
        } catch (...) {
            // Only a join from the worker itself fails; there is nothing left to wait for then.
        }
    }
    result_.reset();
    error_ = nullptr;
}

}  // namespace coravox
