/*
 * Holds the data of a synthesis run and the arithmetic on it. Each chunk's run fills one result,
 * and merged folds a list of them into a single result for the whole text. Durations and total
 * times are computed on demand from the stored fields, so they stay right after merging. Nothing
 * here keeps shared state.
 */
#include "engine/tts-kokoro/kokoro_ane_synthesis_result.h"

#include <utility>

namespace coravox {

// The views point at string literals, so they stay valid for the whole program.
std::string_view bundleName(KokoroAneStage stage) {
    switch (stage) {
        case KokoroAneStage::albert: return "KokoroAlbert.mlmodelc";
        case KokoroAneStage::postAlbert: return "KokoroPostAlbert.mlmodelc";
        case KokoroAneStage::alignment: return "KokoroAlignment.mlmodelc";
        case KokoroAneStage::prosody: return "KokoroProsody_v2.mlmodelc";
        case KokoroAneStage::noise: return "KokoroNoise_v2.mlmodelc";
        case KokoroAneStage::vocoder: return "KokoroVocoder.mlmodelc";
        case KokoroAneStage::tail: return "KokoroTail_v2.mlmodelc";
    }
    // A value that matches no case gives an empty view.
    return {};
}

double KokoroAneStageTimings::totalMs() const {
    return albert + postAlbert + alignment + prosody + noise + vocoder + tail + nativeSource + decoder + generator;
}

// Members are initialized in declaration order, so timings is set after phonemes although it
// arrives fifth. The parameters hide the members of the same name, so code added to the body would
// read moved-from vectors and strings.
KokoroAneSynthesisResult::KokoroAneSynthesisResult(std::vector<float> samples, int sampleRate, int encoderTokens,
                                                   int acousticFrames, KokoroAneStageTimings timings,
                                                   std::vector<std::int32_t> inputIds,
                                                   std::vector<std::int32_t> predictedDurations,
                                                   std::optional<std::string> normalizedText, std::string phonemes,
                                                   bool usedFastVocoder)
    : samples(std::move(samples)),
      sampleRate(sampleRate),
      encoderTokens(encoderTokens),
      acousticFrames(acousticFrames),
      inputIds(std::move(inputIds)),
      predictedDurations(std::move(predictedDurations)),
      normalizedText(std::move(normalizedText)),
      phonemes(std::move(phonemes)),
      timings(timings),
      usedFastVocoder(usedFastVocoder) {}

// Each element counts as one sample: 48000 samples at 24000 give 2.0 seconds. The rate must be
// non-zero.
double KokoroAneSynthesisResult::durationSeconds() const {
    return static_cast<double>(samples.size()) / static_cast<double>(sampleRate);
}

KokoroAneSynthesisResult KokoroAneSynthesisResult::merged(const std::vector<KokoroAneSynthesisResult>& results) {
    KokoroAneSynthesisResult out;
    // Samples are joined without resampling, so all chunks must share the first one's rate.
    out.sampleRate = results.empty() ? 24000 : results.front().sampleRate;
    // Sizes are summed first so that the appends below never reallocate.
    std::size_t sampleCount = 0, idCount = 0, durationCount = 0;
    for (const auto& r : results) {
        sampleCount += r.samples.size();
        idCount += r.inputIds.size();
        durationCount += r.predictedDurations.size();
    }
    out.samples.reserve(sampleCount);
    out.inputIds.reserve(idCount);
    out.predictedDurations.reserve(durationCount);
    // Starting from true for an empty list would report a fast vocoder that never ran.
    bool allFast = !results.empty();
    for (const auto& r : results) {
        out.samples.insert(out.samples.end(), r.samples.begin(), r.samples.end());
        out.encoderTokens += r.encoderTokens;
        out.acousticFrames += r.acousticFrames;
        out.inputIds.insert(out.inputIds.end(), r.inputIds.begin(), r.inputIds.end());
        out.predictedDurations.insert(out.predictedDurations.end(), r.predictedDurations.begin(),
                                      r.predictedDurations.end());
        // Fields are added by hand, so a new stage time must be added both here and in totalMs.
        KokoroAneStageTimings& t = out.timings;
        const KokoroAneStageTimings& c = r.timings;
        t.albert += c.albert;
        t.postAlbert += c.postAlbert;
        t.alignment += c.alignment;
        t.prosody += c.prosody;
        t.noise += c.noise;
        t.vocoder += c.vocoder;
        t.tail += c.tail;
        t.nativeSource += c.nativeSource;
        t.decoder += c.decoder;
        t.generator += c.generator;
        allFast = allFast && r.usedFastVocoder;
    }
    out.usedFastVocoder = allFast;
    return out;
}

}  // namespace coravox
