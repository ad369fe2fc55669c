/*
 * Builds the fixed diarizer configurations, looks them up by name and composes the texts of the
 * diarizer's errors. The monolithic presets are function-local statics, built on first use and
 * handed out by const reference, while preset returns a copy that its caller may change. The
 * split-graph presets have no static and are built anew on every lookup. An "-int8" suffix
 * resolves through recursion to its base preset and then rewrites the model file name alone.
 */
#include "engine/diarization-streaming/nemotron3_config.h"

#include <utility>

namespace coravox {

// In the initializer list the name before the parentheses is the member and the one inside is the
// parameter. The thresholds, rates and debugMode are not parameters and keep the defaults of the
// class.
Nemotron3Config::Nemotron3Config(std::int64_t chunkLen, std::int64_t chunkLeftContext,
                                 std::int64_t chunkRightContext, std::int64_t fifoLen, std::int64_t spkcacheLen,
                                 std::int64_t spkcacheUpdatePeriod, std::string modelFileName, bool splitGraph)
    : chunkLen(chunkLen),
      chunkLeftContext(chunkLeftContext),
      chunkRightContext(chunkRightContext),
      fifoLen(fifoLen),
      spkcacheLen(spkcacheLen),
      spkcacheUpdatePeriod(spkcacheUpdatePeriod),
      modelFileName(std::move(modelFileName)),
      splitGraph(splitGraph) {}

const Nemotron3Config& Nemotron3Config::offline() {
    static const Nemotron3Config config(340, 0, 40, 40, 264, 300, "Nemotron3Diarizer_offline.mlmodelc");
    return config;
}

// Same chunk as fast, 9 + 4 encoder frames or 1.04 s of latency, but with a fifo of 264 and an
// update period of 222 where fast has 40 for both, so packedFrames is 541 rather than 317.
const Nemotron3Config& Nemotron3Config::low() {
    static const Nemotron3Config config(9, 0, 4, 264, 264, 222, "Nemotron3Diarizer_low.mlmodelc");
    return config;
}

const Nemotron3Config& Nemotron3Config::veryLow() {
    static const Nemotron3Config config(6, 0, 2, 264, 264, 222, "Nemotron3Diarizer_verylow.mlmodelc");
    return config;
}

const Nemotron3Config& Nemotron3Config::ultraLow() {
    static const Nemotron3Config config(3, 0, 1, 264, 264, 222, "Nemotron3Diarizer_ultra.mlmodelc");
    return config;
}

const Nemotron3Config& Nemotron3Config::fast() {
    static const Nemotron3Config config(9, 0, 4, 40, 264, 40, "Nemotron3Diarizer_fast.mlmodelc");
    return config;
}

const Nemotron3Config& Nemotron3Config::efficient() {
    static const Nemotron3Config config(48, 0, 4, 264, 264, 222, "Nemotron3Diarizer_efficient.mlmodelc");
    return config;
}

const Nemotron3Config& Nemotron3Config::fast24() {
    static const Nemotron3Config config(24, 0, 4, 40, 264, 40, "Nemotron3Diarizer_fast24.mlmodelc");
    return config;
}

const Nemotron3Config& Nemotron3Config::fast32() {
    static const Nemotron3Config config(32, 0, 4, 40, 264, 40, "Nemotron3Diarizer_fast32.mlmodelc");
    return config;
}

const Nemotron3Config& Nemotron3Config::fast128() {
    static const Nemotron3Config config(128, 0, 4, 40, 264, 40, "Nemotron3Diarizer_fast128.mlmodelc");
    return config;
}

namespace {

Nemotron3Config nemotron3SplitConfig(std::int64_t chunkLen, std::string modelFileName) {
    return Nemotron3Config(chunkLen, 0, 4, 40, 264, 40, std::move(modelFileName), true);
}

// Scans left to right and resumes after each match in the source text, so inserted text is not
// searched again; that matters here, as "_int8.mlmodelc" itself contains ".mlmodelc". The pattern
// must not be empty, or start would never advance.
std::string nemotron3ReplacingAll(std::string text, std::string_view from, std::string_view to) {
    std::string result;
    std::size_t start = 0;
    for (std::size_t found = text.find(from); found != std::string::npos; found = text.find(from, start)) {
        result.append(text, start, found - start);
        result.append(to);
        start = found + from.size();
    }
    result.append(text, start, std::string::npos);
    return result;
}

}  // namespace

std::optional<Nemotron3Config> Nemotron3Config::preset(std::string_view name) {
    constexpr std::string_view int8Suffix = "-int8";
    if (name.ends_with(int8Suffix)) {
        // Each call strips one suffix: "fast-int8-int8" recurses down to "fast", and on the way
        // back the file name gains "_int8" twice. A bare "-int8" leaves an empty name, which
        // matches nothing.
        if (auto base = preset(name.substr(0, name.size() - int8Suffix.size()))) {
            // base holds a copy, so the static preset keeps its own file name.
            base->modelFileName = nemotron3ReplacingAll(std::move(base->modelFileName), ".mlmodelc", "_int8.mlmodelc");
            return base;
        }
        // The full name with its suffix is in no table below.
    }
    if (name == "offline") return offline();
    if (name == "low") return low();
    if (name == "verylow") return veryLow();
    if (name == "ultra") return ultraLow();
    if (name == "fast") return fast();
    if (name == "fast24") return fast24();
    if (name == "fast32") return fast32();
    if (name == "fast128") return fast128();
    if (name == "efficient") return efficient();
    if (name == "fast32-split") return nemotron3SplitConfig(32, "Nemotron3Diarizer_s32_split.mlmodelc");
    if (name == "fast32-split-w8a8") return nemotron3SplitConfig(32, "Nemotron3Diarizer_s32_split_w8a8.mlmodelc");
    if (name == "c128-split") return nemotron3SplitConfig(128, "Nemotron3Diarizer_c128_split.mlmodelc");
    if (name == "c128-split-w8a8") return nemotron3SplitConfig(128, "Nemotron3Diarizer_c128_split_w8a8.mlmodelc");
    if (name == "c192-split") return nemotron3SplitConfig(192, "Nemotron3Diarizer_c192_split.mlmodelc");
    if (name == "c256-split") return nemotron3SplitConfig(256, "Nemotron3Diarizer_c256_split.mlmodelc");
    return std::nullopt;
}

// The texts are built from message_, since the parameter has been moved from by then. description_
// is stored because what() returns a pointer into it.
Nemotron3Error::Nemotron3Error(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {
    switch (kind_) {
    case Kind::modelLoadFailed: description_ = "Failed to load Nemotron 3 diarization model: " + message_; break;
    case Kind::inferenceFailed: description_ = "Nemotron 3 diarization inference failed: " + message_; break;
    case Kind::invalidState: description_ = "Invalid Nemotron 3 diarization state: " + message_; break;
    }
}

}  // namespace coravox
