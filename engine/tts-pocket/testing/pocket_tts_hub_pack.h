#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "tests/support/loopback_model_hub.h"

// A PocketTTS repository for a loopback hub. Every bundle is a folder with "coremldata.bin",
// "model.mil" and "weights/weight.bin", whose bytes name the bundle and file (nothing loads them). Every voice
// file is a real safetensors file: per layer i a cache tensor "transformer.layers.<i>.self_attn/
// cache" of F32 [2, 1, L, 16, 64] whose value at flat index j is i + j / 65536, and an offset
// tensor ".../offset" of I64 [1] holding L; the header is padded with blanks to a chosen size.
// The plain constant files hold their own names.
namespace coravox::pockettest {

inline constexpr std::string_view kRepository = "Quarnel/pocket-tts-coreml";

// The bytes of a voice file of `layers` layers at position capacity `seqLen`, `totalBytes` long
// when that is larger than the unpadded file.
std::string voiceFile(int layers, int seqLen, std::size_t totalBytes = 0);

struct PackContents {
    // Publish "pocket_state.mlmodelc" (the real hub does not).
    bool stateBundle = false;
    // Publish the pack's own "mimi_encoderv3.mlmodelc".
    bool packEncoder = true;
    // The built-in voice published as constants_bin/alba.safetensors.
    std::string albaVoice = voiceFile(2, 1);
};

// Every bundle of every placement and precision, "constants_bin" (with "bos_before_voice.bin",
// "speaker_proj_weight.bin" for the 24-layer packs, "alba.safetensors"), and the litter a pack
// download must leave alone: a "constants" folder, "verify.wav", ".DS_Store", an uncompiled
// package. Returns the repository paths published.
std::vector<std::string> publishPack(testsupport::LoopbackModelHub& hub, PocketTtsLanguage language,
                                     const PackContents& contents = {});

// The shared "mimi_encoderv2.mlmodelc" and "encoder_recover_pinv.bin" at the repository top.
std::vector<std::string> publishShared(testsupport::LoopbackModelHub& hub);

// The files of a published bundle folder, as paths that begin with the bundle's name.
std::vector<std::string> bundleFiles(std::string_view bundle);

}  // namespace coravox::pockettest
