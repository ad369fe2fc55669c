#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/asr-extra/canary/canary_config.h"
#include "engine/asr-extra/canary/canary_models.h"
#include "engine/foundation/text/common_run_splice.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// Transcribes 16 kHz mono audio with a Canary model set: preprocessor, encoder and a greedy
// decoder run over the whole token sequence at every step, in windows of at most 15 s whose
// token sequences are joined at the seams. One transcription at a time per manager.
class CanaryManager {
public:
    // One window [start, end) of the audio.
    struct Window {
        std::int64_t start = 0;
        std::int64_t end = 0;
        friend bool operator==(const Window&, const Window&) = default;
    };

    static constexpr std::size_t mergeWindow = 32;
    // Of those, as many as the 3 s the windows share can hold.
    static constexpr std::size_t mergeSearchTokens =
        spliceWindowForOverlap(CanaryConfig::chunkOverlapSeconds, mergeWindow);
    static constexpr std::size_t mergeMinimumOverlap = 4;
    // The longest decoder sequence a model may declare: eight times the usual 128.
    static constexpr std::int64_t maxDecoderSequenceLength = 1024;

    // std::invalid_argument for an empty prompt: the decoder reads the hidden state of the
    // position before the first free one, so it needs one.
    CanaryManager(CanaryModels models, std::vector<std::int32_t> prompt);

    // The model set through CanaryModels::downloadAndLoad, with the English prompt.
    static std::unique_ptr<CanaryManager> load(CanaryPrecision precision, const ProgressHandler& progressHandler = {},
                                               const ModelHub::TransferContext& context = {});

    const CanaryModels& models() const { return models_; }
    const std::vector<std::int32_t>& prompt() const { return prompt_; }

    // The file read whole and converted to 16 kHz mono; conversion errors pass on.
    std::string transcribe(const std::filesystem::path& audioURL);
    std::string transcribe(std::span<const float> audio);

    // The windows of `sampleCount` samples: one for up to 15 s, else 15 s windows every 12 s,
    // the last the first that reaches the end.
    static std::vector<Window> windows(std::int64_t sampleCount);
    // `previous` up to the end of a run both share within `mergeSearchTokens` tokens of the
    // seam, then `next` after that run: of the runs of at least `mergeMinimumOverlap` tokens the
    // one that drops the fewest tokens (see spliceAtCommonRun); else the two whole.
    static std::vector<std::int64_t> mergeTokens(const std::vector<std::int64_t>& previous,
                                                 const std::vector<std::int64_t>& next);
    // The sequence's text without control tokens.
    std::string detokenize(const std::vector<std::int64_t>& tokens) const;
    // The tokens the decoder generates for one window of at most 15 s.
    std::vector<std::int64_t> transcribeWindow(std::span<const float> samples) const;

    // The decoder's sequence length: the last dimension it declares for "input_ids", else 128.
    // A declared length above maxDecoderSequenceLength is ASRError::processingFailed.
    static std::int64_t decoderSequenceLength(const platform::ml::Model& decoder);
    // The first index of the greatest finite value; 0 when none wins.
    static std::int64_t argmax(const platform::ml::MultiArray& logits);

private:
    std::vector<std::int64_t> greedyDecode(const platform::ml::MultiArray& encoderEmbeddings,
                                           const platform::ml::MultiArray& encoderMask) const;

    std::mutex mutex_;  // one transcription at a time
    CanaryModels models_;
    std::vector<std::int32_t> prompt_;
};

}  // namespace coravox
