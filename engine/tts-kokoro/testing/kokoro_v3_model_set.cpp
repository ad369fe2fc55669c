#include "engine/tts-kokoro/testing/kokoro_v3_model_set.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "platform/crypto/digest_hasher.h"
#include "platform/crypto/sha256.h"

namespace coravox::kokorotest {

namespace {

namespace Assets = KokoroAneV3Assets;

// The cast to unsigned char keeps bytes above 127 from being sign-extended where char is signed,
// so a path gives the same seed on every platform. The product wraps modulo 2^32, which is defined
// for unsigned arithmetic.
std::uint32_t modelSetSeed(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// The path prefix makes contents differ between paths even if two seeds were to collide. It also
// counts towards the size: the result is the path length plus 1 plus 64 bytes, or plus 4096 for
// weights.
std::string modelSetContent(const std::string& path) {
    const std::size_t length = path.ends_with("weight.bin") ? 4096 : 64;
    std::string content = path + ":";
    const std::uint32_t seed = modelSetSeed(path);
    // The shift stays below 24, so at least 8 seed bits remain to fill the low byte; the cast then
    // drops everything above that byte.
    for (std::size_t i = 0; i < length; ++i) content.push_back(static_cast<char>((seed >> (i % 24)) + i * 31));
    return content;
}

std::string modelSetSha256(std::string_view bytes) { return Assets::hexString(platform::sha256(bytes)); }

std::string modelSetBlobId(std::string_view bytes) {
    platform::DigestHasher hasher(platform::DigestKind::sha1);
    hasher.update("blob " + std::to_string(bytes.size()));
    // Git hashes a NUL between the header and the content. The explicit length of 1 is needed,
    // since a view built from the bare literal would be empty and the id would come out different.
    hasher.update(std::string_view("\0", 1));
    hasher.update(bytes);
    return Assets::hexString(hasher.finish());
}

// A symbol table of exactly `size` bytes.
std::string modelSetVocab(std::size_t size, std::string_view salt) {
    std::string text = "{\"salt\":\"" + std::string(salt) + "\"";
    // An entry with a three-digit id takes 11 bytes, so the margin of 16 leaves room for it, the
    // padding and the closing brace. With size 1416 and salt "en" the loop stops after s146 at
    // 1402 bytes; 13 spaces and the brace complete the size. The size must exceed the opening salt
    // member, or the unsigned subtraction below would wrap.
    for (int id = 1; text.size() + 16 < size; ++id) text += ",\"s" + std::to_string(id) + "\":" + std::to_string(id);
    text.append(size - text.size() - 1, ' ');
    text += "}";
    return text;
}

// The order of the parts matters: it becomes the order of the manifest entries and of the recorded
// base files.
const char* const kPackageParts[] = {"Manifest.json", "Data/com.apple.CoreML/model.mlmodel",
                                      "Data/com.apple.CoreML/weights/weight.bin"};
const char* const kCompiledParts[] = {"coremldata.bin", "model.mil", "weights/weight.bin", "metadata.json"};

struct BasePackage {
    const char* name;
    bool compiled;
};

std::vector<BasePackage> basePackages(std::string_view baseDirectory) {
    // Only the noise stage differs by language: Mandarin gets it compiled, the others as a
    // package. The flag must agree with the suffix, because it selects which list of parts is
    // published.
    const bool mandarin = baseDirectory == "ANE-zh";
    return {{"KokoroAlbert.mlpackage", false},      {"KokoroPostAlbert.mlpackage", false},
            {"KokoroAlignment.mlpackage", false},   {"KokoroProsody_v2.mlmodelc", true},
            {mandarin ? "KokoroNoise_v2.mlmodelc" : "KokoroNoise_v2.mlpackage", mandarin},
            {"KokoroVocoder.mlpackage", false},     {"KokoroTail_v2.mlmodelc", true}};
}

void publishAsset(testsupport::LoopbackModelHub& hub, const std::string& path, std::string content) {
    hub.addFile(Assets::repositoryId, Assets::assetRevision, testsupport::HubFile::of(path, std::move(content)));
}

void publishBase(testsupport::LoopbackModelHub& hub, const std::string& path, const std::string& content,
                 std::optional<std::string> lfsOid) {
    testsupport::HubFile file = testsupport::HubFile::of(path, content);
    // The blob id is computed from the same bytes as the tree entry's id in the caller, so the
    // hub's listing and the recorded entry agree.
    file.blobOid = modelSetBlobId(content);
    file.lfsOid = std::move(lfsOid);
    hub.addFile(Assets::repositoryId, Assets::baseRevision, std::move(file));
}

void appendLittleEndianFloat(std::string& out, float value) {
    // Copying the bits and shifting them out lowest byte first makes the result independent of the
    // host's byte order: 1.0 is 0x3f800000 and is written as 00 00 80 3f.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xff));
}

// For example, row 1, column 0 with seed 0.25 gives 256 mod 97 = 62, then 62 / 64 + 0.25 =
// 1.21875.
float voiceValue(int row, int column, float seed) {
    return static_cast<float>((row * 256 + column) % 97) / 64.0f + seed;
}

}  // namespace

std::string kokoroV3VoicePack(float seed) {
    std::string bytes;
    bytes.reserve(510 * 256 * 4);
    for (int row = 0; row < 510; ++row) {
        for (int column = 0; column < 256; ++column) appendLittleEndianFloat(bytes, voiceValue(row, column, seed));
    }
    return bytes;
}

std::string kokoroV3VoicePackJSON(float seed) {
    nlohmann::json document = nlohmann::json::object();
    for (int row = 0; row < 510; ++row) {
        nlohmann::json values = nlohmann::json::array();
        for (int column = 0; column < 256; ++column) values.push_back(static_cast<double>(voiceValue(row, column, seed)));
        // Keys count from 1 while rows count from 0. The object sorts its keys as text, so "10" is
        // written before "2", and a reader has to find a row by its key and not by its position.
        document[std::to_string(row + 1)] = std::move(values);
    }
    document["511"] = nlohmann::json::array({1.0, 2.0});  // members past the rows are ignored
    return document.dump();
}

KokoroV3ModelSet publishKokoroV3ModelSet(testsupport::LoopbackModelHub& hub, KokoroAneVariant variant,
                                         const KokoroV3ModelSetOptions& options) {
    const std::optional<std::string_view> baseDirectory = Assets::expectedBaseDirectory(variant);
    // This check comes before anything is published, so a rejected variant leaves the hub
    // unchanged.
    if (!baseDirectory) throw std::invalid_argument("no V3 model set for this variant");
    KokoroV3ModelSet set;
    set.variant = variant;
    const std::string remote = Assets::remoteDirectory(variant);
    const std::string base(*baseDirectory);

    // The language's own files.
    std::vector<std::pair<std::string, std::string>> assets;
    assets.emplace_back("fast/native-source.json", R"({"sample_rate":24000,"harmonics":9,"language":")" +
                                                       std::string(Assets::languageCode(variant)) + "\"}");
    for (const char* package : {"fast/KokoroAlbert_32", "fast/KokoroAlbert_64", "fast/KokoroSourceGenerator",
                                "decoder/KokoroDecoderPre_120", "decoder/KokoroDecoderPre_200",
                                "decoder/KokoroDecoderPost"}) {
        for (const char* part : kPackageParts) {
            const std::string path = std::string(package) + ".mlpackage/" + part;
            // The content is seeded by the full repository path but recorded under the path
            // relative to the language directory, which is the form the manifest lists.
            assets.emplace_back(path, modelSetContent(remote + "/" + path));
        }
    }
    // English has no vocabulary among its own files; its symbol table is the one published in the
    // base revision further down.
    if (variant != KokoroAneVariant::english) {
        assets.emplace_back("vocab.json", modelSetVocab(900, Assets::languageCode(variant)));
    }
    for (const auto& extra : options.extraAssetFiles) assets.push_back(extra);

    nlohmann::json files = nlohmann::json::array();
    for (const auto& [path, content] : assets) {
        // Size and digest are taken from the very bytes that are published. Extra files pass
        // through here too, so they are listed with matching values unless the manifest is edited
        // afterwards.
        const Assets::File file{path, static_cast<std::int64_t>(content.size()), modelSetSha256(content)};
        files.push_back(file);
        set.assetFiles.push_back(file);
        set.assetContents[path] = content;
        publishAsset(hub, remote + "/" + path, content);
    }
    nlohmann::json models = nlohmann::json::array();
    for (const char* model : {"KokoroAlbert", "KokoroPostAlbert", "KokoroAlignment", "KokoroProsody",
                              "KokoroNoise_v2", "KokoroVocoder", "KokoroTail"}) {
        models.push_back(model);
    }
    nlohmann::json manifest = {{"schema_version", 1},
                               {"language", Assets::languageCode(variant)},
                               {"base",
                                {{"repo_id", Assets::repositoryId},
                                 {"revision", Assets::baseRevision},
                                 {"directory", base},
                                 {"models", models},
                                 {"notes", "unknown members are ignored"}}},
                               {"files", files},
                               {"generator", "fixture"}};
    // The edit has to run before the dump, so that the published text and the pinned digest below
    // both reflect it. It changes the document only: the recorded asset files and the published
    // contents keep their original values.
    if (options.editManifest) options.editManifest(manifest);
    set.manifest = manifest.dump(2);
    set.manifestPath = remote + "/manifest.json";
    publishAsset(hub, set.manifestPath, set.manifest);

    // The base revision: the packages, a legacy bundle and loose files the set does not use.
    for (const BasePackage& package : basePackages(base)) {
        const std::string prefix = base + "/" + package.name + "/";
        const auto publishPart = [&](const std::string& part) {
            const std::string path = prefix + part;
            // An omitted file is skipped before it is recorded, so it is absent from the result as
            // well as from the hub. Only package parts are checked here; loose files, the
            // vocabulary and voices cannot be omitted this way.
            if (options.omittedBaseFiles.contains(path)) return;
            const std::string content = modelSetContent(path);
            const bool lfs = part.ends_with("weight.bin");
            Assets::TreeFile entry;
            entry.type = "file";
            entry.path = path;
            entry.size = static_cast<std::int64_t>(content.size());
            entry.oid = modelSetBlobId(content);
            if (lfs) entry.lfs = Assets::TreeFile::LFS{modelSetSha256(content)};
            publishBase(hub, path, content, entry.lfs ? std::optional<std::string>(entry.lfs->oid) : std::nullopt);
            set.baseFiles.push_back(entry);
            set.baseContents[path] = content;
        };
        if (package.compiled) {
            for (const char* part : kCompiledParts) publishPart(part);
        } else {
            for (const char* part : kPackageParts) publishPart(part);
        }
    }
    // These paths share the base directory and even the name stems of needed packages, so
    // selecting by directory or by a loose name prefix would pick them up.
    for (const std::string& loose : {base + "/KokoroAlbert.mlmodelc/coremldata.bin", base + "/README.md",
                                     base + "/KokoroVocoder_v1.mlpackage/Manifest.json"}) {
        publishBase(hub, loose, modelSetContent(loose), std::nullopt);
        set.unselectedBaseFiles.push_back(loose);
    }

    set.englishVocab = modelSetVocab(1416, "en");
    publishBase(hub, "ANE/vocab.json", set.englishVocab, std::nullopt);
    // The recorded path is relative, while the file is published below "ANE/" for every variant.
    // The size must equal the one passed to modelSetVocab above.
    set.digests.englishVocab = Assets::File{"vocab.json", 1416, modelSetSha256(set.englishVocab)};

    const auto publishVoice = [&](const std::string& name, const std::string& path, float seed, bool json) {
        // The record holds the binary form even when the hub serves JSON, so a converted pack can
        // be compared with it byte for byte.
        set.voices[name] = kokoroV3VoicePack(seed);
        set.voicePaths[name] = path;
        publishBase(hub, path, json ? kokoroV3VoicePackJSON(seed) : set.voices[name], std::nullopt);
    };
    switch (variant) {
        case KokoroAneVariant::english:
            publishVoice("af_heart", "ANE/af_heart.bin", 0.25f, false);
            publishVoice("af_bella", "voices/af_bella.json", 0.5f, true);
            publishVoice("bm_lewis", "voices/bm_lewis.json", -0.75f, true);
            set.digests.englishManifest = modelSetSha256(set.manifest);
            break;
        case KokoroAneVariant::mandarin:
            publishVoice("zf_001", "ANE-zh/voices/zf_001.bin", 0.125f, false);
            publishVoice("zm_010", "ANE-zh/voices/zm_010.bin", 1.0f, false);
            set.digests.mandarinManifest = modelSetSha256(set.manifest);
            break;
        case KokoroAneVariant::japanese:
            publishVoice("jf_alpha", "ANE-ja/voices/jf_alpha.bin", 0.375f, false);
            set.digests.japaneseManifest = modelSetSha256(set.manifest);
            break;
        case KokoroAneVariant::spanish:
        case KokoroAneVariant::french: break;
    }
    return set;
}

}  // namespace coravox::kokorotest
