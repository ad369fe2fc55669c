// libFuzzer harness of the PocketTTS voice-file reader: the input is a whole safetensors file. The
// reader must refuse it with a LoadError or return a snapshot of at least one layer (the floats of a
// layer are the bytes of its span; their count is checked by the snapshot's consumers); anything
// else (a read outside the input, an undefined cast, another exception) is a crash. Seeds: engine/tts-pocket/testdata/safetensors_writer.py FOLDER --small.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/tts-pocket/pocket_tts_safetensors.h"

namespace {

float sink = 0.0f;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using coravox::PocketTtsConstantsLoader;
    try {
        const auto snapshot = coravox::pocket_tts_safetensors::readVoiceSnapshot(std::span(data, size), "fuzz");
        if (snapshot.layers.empty()) std::abort();
        for (const auto& layer : snapshot.layers) {
            if (!layer.cache.empty()) sink += layer.cache.front() + layer.cache.back();
            sink += static_cast<float>(layer.offset);
        }
    } catch (const PocketTtsConstantsLoader::LoadError& error) {
        if (error.text().rfind("fuzz.safetensors: ", 0) != 0) std::abort();
    }
    return 0;
}
