/*
 * Fills a loopback hub with a PocketTTS pack or the shared files, and builds the safetensors bytes
 * of the voice that goes into the pack. The publishers give most files their own name as content,
 * add them under "main" and return the paths in publishing order. A voice file is built in one
 * pass over the layers, because the offsets in its header must match the bytes appended to the
 * data.
 */
#include "engine/tts-pocket/testing/pocket_tts_hub_pack.h"

#include <cstdint>
#include <cstring>

namespace coravox::pockettest {

namespace {

// Takes the low byte first by shifting, so the result does not depend on the host's byte order:
// value 258 in 2 bytes is appended as 2, 1.
void appendLittleEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
}

// Gives the language's raw value if it ends in "_24l" and an empty string otherwise; publishPack
// only tests for empty.
std::string deep(PocketTtsLanguage language) {
    const std::string raw(rawValue(language));
    return raw.ends_with("_24l") ? raw : std::string();
}

}  // namespace

std::string voiceFile(int layers, int seqLen, std::size_t totalBytes) {
    // Widened before multiplying so the product is computed in size_t; a seqLen of 1 gives 2048
    // floats, which is 8192 bytes.
    const std::size_t cacheFloats = static_cast<std::size_t>(2) * static_cast<std::size_t>(seqLen) * 16 * 64;
    std::string header = "{\"__metadata__\":{\"format\":\"pt\"}";
    std::string data;
    for (int layer = 0; layer < layers; ++layer) {
        const std::string name = "transformer.layers." + std::to_string(layer) + ".self_attn/";
        const std::size_t cacheBegin = data.size();
        for (std::size_t j = 0; j < cacheFloats; ++j) {
            const float value = static_cast<float>(layer) + static_cast<float>(j) / 65536.0f;
            std::uint32_t bits = 0;
            std::memcpy(&bits, &value, sizeof bits);
            appendLittleEndian(data, bits, 4);
        }
        // The end of the cache is also the start of the offset tensor. Offsets count from the
        // start of the data, not of the file: at seqLen 1 layer 0 has its cache at 0 to 8192 and
        // its offset at 8192 to 8200, where layer 1 begins.
        const std::size_t offsetBegin = data.size();
        appendLittleEndian(data, static_cast<std::uint64_t>(seqLen), 8);
        header += ",\"" + name + "cache\":{\"dtype\":\"F32\",\"shape\":[2,1," + std::to_string(seqLen) +
                  ",16,64],\"data_offsets\":[" + std::to_string(cacheBegin) + "," + std::to_string(offsetBegin) +
                  "]}";
        header += ",\"" + name + "offset\":{\"dtype\":\"I64\",\"shape\":[1],\"data_offsets\":[" +
                  std::to_string(offsetBegin) + "," + std::to_string(data.size()) + "]}";
    }
    header += "}";
    const std::size_t unpadded = 8 + header.size() + data.size();
    // The blanks go inside the header, before its length is written, so the length prefix covers
    // them and the data offsets stay valid.
    if (totalBytes > unpadded) header.append(totalBytes - unpadded, ' ');
    std::string file;
    appendLittleEndian(file, header.size(), 8);
    return file + header + data;
}

std::vector<std::string> bundleFiles(std::string_view bundle) {
    const std::string name(bundle);
    return {name + "/coremldata.bin", name + "/model.mil", name + "/weights/weight.bin"};
}

std::vector<std::string> publishPack(testsupport::LoopbackModelHub& hub, PocketTtsLanguage language,
                                     const PackContents& contents) {
    const std::string pack = "v2.1/" + std::string(rawValue(language)) + "/";
    std::vector<std::string> published;
    const auto add = [&](const std::string& path, std::string content) {
        hub.addFile(kRepository, "main", testsupport::HubFile::of(pack + path, std::move(content)));
        published.push_back(pack + path);
    };
    std::vector<std::string> bundles = {"cond_prefill.mlmodelc",     "flowlm_step.mlmodelc",
                                        "flowlm_stepv2.mlmodelc",    "cond_prefill_ane.mlmodelc",
                                        "flowlm_step_ane.mlmodelc",  "flow_decoder_fused.mlmodelc",
                                        "mimi_decoder.mlmodelc"};
    if (contents.stateBundle) bundles.emplace_back("pocket_state.mlmodelc");
    if (contents.packEncoder) bundles.emplace_back("mimi_encoderv3.mlmodelc");
    for (const std::string& bundle : bundles) {
        for (const std::string& file : bundleFiles(bundle)) add(file, file);
    }
    for (const char* file : {"bos_emb.bin", "text_embed_table.bin", "tokenizer.model", "bos_before_voice.bin"}) {
        add(std::string("constants_bin/") + file, file);
    }
    // The projection file goes only into packs whose language ends in "_24l".
    if (!deep(language).empty()) add("constants_bin/speaker_proj_weight.bin", "speaker_proj_weight.bin");
    add("constants_bin/alba.safetensors", contents.albaVoice);
    add("constants/alba.safetensors", "an older layout");
    add("verify.wav", "RIFF");
    add(".DS_Store", "litter");
    add("flowlm_step.mlpackage/Manifest.json", "{}");
    return published;
}

std::vector<std::string> publishShared(testsupport::LoopbackModelHub& hub) {
    std::vector<std::string> published = bundleFiles("mimi_encoderv2.mlmodelc");
    published.emplace_back("encoder_recover_pinv.bin");
    for (const std::string& path : published) hub.addFile(kRepository, "main", testsupport::HubFile::of(path, path));
    return published;
}

}  // namespace coravox::pockettest
