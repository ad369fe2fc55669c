/*
 * Adds voice cloning to the store: it loads a Mimi encoder, finds the speaker projection that goes
 * with it and passes both to the cloner. The encoder comes from the language pack if there is one,
 * else from the shared bundle, and a flag stored with it decides whether a projection is looked up
 * at all. loadMimiEncoderIfNeeded must run before cloneVoice. The projection files are found
 * through the folder recorded by loadIfNeeded, so without that call the shared encoder clones with
 * no projection.
 */
#include "engine/tts-pocket/pocket_tts_model_store.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include "engine/hub/models/model_cache.h"
#include "engine/hub/models/model_names.h"
#include "engine/tts-pocket/pocket_tts_resource_downloader.h"
#include "platform/ml/model_loader.h"

namespace coravox {

namespace fs = std::filesystem;

namespace {

namespace PocketCloningNames = ModelNames::PocketTTS;
constexpr std::string_view pocketCloningPackEncoder = PocketCloningNames::mimiEncoderV3File;
constexpr std::string_view pocketCloningSharedEncoder = PocketCloningNames::mimiEncoderFile;
constexpr std::string_view pocketCloningRecoverPinv = PocketCloningNames::encoderRecoverPinvFile;
constexpr std::string_view pocketCloningSpeakerProj = PocketCloningNames::speakerProjWeightFile;

// The repository folder holds the packs under "v2.1/<language>".
fs::path pocketCloningRepoFolder(const fs::path& languageRoot) { return languageRoot.parent_path().parent_path(); }

// Decides only which warning loadSpeakerProjection logs; it does not affect which encoder is
// loaded.
bool pocketCloningIsSixLayerPack(PocketTtsLanguage language) {
    return language == PocketTtsLanguage::german || language == PocketTtsLanguage::italian ||
           language == PocketTtsLanguage::portuguese || language == PocketTtsLanguage::spanish;
}

}  // namespace

void PocketTtsModelStore::loadMimiEncoderIfNeeded(const ModelHub::TransferContext& context) {
    {
        std::lock_guard lock(mutex_);
        if (mimiEncoderModel) return;
    }
    platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = computeUnits_.resolvedMimiEncoder();

    // Loads before taking the lock, so a failed load leaves the encoder and its flag untouched and
    // getters are not blocked meanwhile. The time is measured before the lock too, so waiting for
    // the mutex is not counted.
    const auto loadTimed = [&](const fs::path& bundle, bool packLocal) {
        const auto start = std::chrono::steady_clock::now();
        ModelPtr model = platform::ml::loadModel(bundle, configuration);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", elapsed.count());
        std::lock_guard lock(mutex_);
        // The model and its flag are set under one lock, since speakerProjection relies on the
        // flag to describe the stored encoder.
        mimiEncoderModel = std::move(model);
        mimiEncoderIsPackLocal = packLocal;
        logger_.info(std::string("Mimi encoder loaded in ") + seconds + "s");
    };

    // The downloads run without the lock.
    if (language_ != PocketTtsLanguage::english) {
        // An empty result means falling through to the shared encoder. An exception does not: it
        // leaves the function and the shared encoder is not tried.
        if (const std::optional<fs::path> packEncoder =
                PocketTtsResourceDownloader::ensurePackMimiEncoder(language_, directory_, context)) {
            logger_.info("Loading pack-local Mimi encoder (" + std::string(rawValue(language_)) + ")...");
            loadTimed(*packEncoder, true);
            return;
        }
    }
    const fs::path shared = PocketTtsResourceDownloader::ensureMimiEncoder(directory_, context);
    logger_.info("Loading Mimi encoder for voice cloning...");
    loadTimed(shared, false);
}

PocketTtsModelStore::ModelPtr PocketTtsModelStore::mimiEncoder() const {
    std::lock_guard lock(mutex_);
    if (!mimiEncoderModel) {
        throw PocketTTSError::modelNotFound("Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first.");
    }
    return mimiEncoderModel;
}

// Copies the folder and releases the lock before looking at the disk, so a slow file check does
// not hold up other callers.
bool PocketTtsModelStore::isMimiEncoderAvailable() const {
    std::optional<fs::path> root;
    {
        std::lock_guard lock(mutex_);
        root = languageRootDirectory_;
    }
    if (!root) return false;
    // Only a whole bundle can be loaded: one cut short during its download does not count.
    if (!ModelHub::needsDownload(pocketCloningPackEncoder, *root)) return true;
    // The shared encoder lies two levels above the pack: for a root of "repo/v2.1/german" the
    // check runs in "repo".
    return !ModelHub::needsDownload(pocketCloningSharedEncoder, pocketCloningRepoFolder(*root));
}

// The local shared_ptr keeps the encoder alive through the whole clone, which runs without the
// lock. Asking for the encoder first makes a missing one fail before the audio file is opened.
PocketTtsVoiceData PocketTtsModelStore::cloneVoice(const fs::path& audioFile) {
    const ModelPtr encoder = mimiEncoder();
    const std::optional<PocketTtsVoiceCloner::SpeakerProjection> projection = speakerProjection();
    return PocketTtsVoiceCloner::cloneVoice(PocketTtsVoiceCloner::loadAudioSamples(audioFile), *encoder, projection);
}

PocketTtsVoiceData PocketTtsModelStore::cloneVoice(const std::vector<float>& samples) {
    const ModelPtr encoder = mimiEncoder();
    const std::optional<PocketTtsVoiceCloner::SpeakerProjection> projection = speakerProjection();
    return PocketTtsVoiceCloner::cloneVoice(samples, *encoder, projection);
}

// The inner scope releases the mutex before loadSpeakerProjection takes it again; holding it
// across that call would deadlock.
std::optional<PocketTtsVoiceCloner::SpeakerProjection> PocketTtsModelStore::speakerProjection() {
    {
        std::lock_guard lock(mutex_);
        if (mimiEncoderIsPackLocal) return std::nullopt;
    }
    return loadSpeakerProjection();
}

std::optional<PocketTtsVoiceCloner::SpeakerProjection> PocketTtsModelStore::loadSpeakerProjection() {
    fs::path root;
    {
        std::lock_guard lock(mutex_);
        if (speakerProjectionCache) return speakerProjectionCache;
        // With no folder known there is nowhere to look, so the result is none and no warning is
        // logged.
        if (!languageRootDirectory_) return std::nullopt;
        root = *languageRootDirectory_;
    }
    using PocketTtsVoiceCloner::projectionFloats;
    // This file sits in the repository folder common to the packs, while the second matrix comes
    // from the pack's own constants folder. The second is not read if the first is unusable, as a
    // projection needs both.
    std::optional<std::vector<float>> recoverPinv =
        readProjectionFile(pocketCloningRepoFolder(root) / std::string(pocketCloningRecoverPinv), projectionFloats);
    std::optional<std::vector<float>> targetProj;
    if (recoverPinv) {
        targetProj = readProjectionFile(root / std::string(PocketCloningNames::constantsBinDir) / std::string(pocketCloningSpeakerProj), projectionFloats);
    }
    if (recoverPinv && targetProj) {
        PocketTtsVoiceCloner::SpeakerProjection projection(std::move(*recoverPinv), std::move(*targetProj));
        std::lock_guard lock(mutex_);
        // The cache gets a copy and the caller gets the local object. Later calls return the
        // cached one without touching the disk.
        speakerProjectionCache = projection;
        return projection;
    }

    // Not cached: the next clone reads both files again.
    const std::string raw(rawValue(language_));
    // English reaches the return below without either warning; the other languages get exactly one
    // of the two.
    if (pocketCloningIsSixLayerPack(language_)) {
        logger_.warning("PocketTTS live voice cloning for the " + raw + " (6-layer) pack requires the pack-local " +
                        std::string(pocketCloningPackEncoder) +
                        ", which is unavailable — the shared-encoder fallback produces garbled/truncated output "
                        "for this pack. Retry once the encoder can be downloaded, or use the 24-layer variant (" +
                        raw + "_24l) (#793).");
    } else if (language_ != PocketTtsLanguage::english) {
        logger_.warning("PocketTTS speaker projection assets missing for " + raw +
                        " (need encoder_recover_pinv.bin at repo root and speaker_proj_weight.bin in "
                        "constants_bin). Live voice cloning will not place the voice correctly until they are "
                        "available (#793).");
    }
    return std::nullopt;
}

std::optional<std::vector<float>> PocketTtsModelStore::readProjectionFile(const fs::path& file,
                                                                          std::int64_t expectedFloats) const {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // Reads the whole file into memory first, so the size check sees the real byte count before
    // any float is decoded.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    // Each float takes four bytes, so 1024 expected floats mean exactly 4096 bytes. A longer file
    // is rejected just like a shorter one.
    const std::int64_t expectedBytes = expectedFloats * 4;
    if (static_cast<std::int64_t>(bytes.size()) != expectedBytes) {
        logger_.warning("PocketTTS projection file " + file.filename().string() + " has " +
                        std::to_string(bytes.size()) + " bytes, expected " + std::to_string(expectedBytes) +
                        "; ignoring.");
        return std::nullopt;
    }
    std::vector<float> floats(static_cast<std::size_t>(expectedFloats));
    for (std::size_t i = 0; i < floats.size(); ++i) {
        // The step through unsigned char matters where char is signed: a byte of 0x80 would
        // otherwise widen to 0xFFFFFF80 and overwrite the higher bytes in the OR below.
        const auto byte = [&](std::size_t k) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[4 * i + k]));
        };
        // Assembles the value with the lowest byte first, so the file reads the same on a host of
        // either byte order. The bytes 00 00 80 3F become 0x3F800000, which is 1.0f.
        const std::uint32_t bits = byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
        // Copies the bit pattern unchanged; a cast would convert the integer's numeric value, and
        // reading it through a float pointer would break the aliasing rules.
        std::memcpy(&floats[i], &bits, sizeof bits);
    }
    return floats;
}

}  // namespace coravox
