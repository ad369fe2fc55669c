/*
 * Tests how a model store loads a Mimi encoder and clones voices with it, using toy encoders and
 * files in a temporary folder. loadedStore writes a toy pack, puts the wanted encoder bundles on
 * disk and in the registry, and returns a store whose pack is loaded but whose encoder is not; a
 * test then calls loadMimiEncoderIfNeeded before cloneVoice. Results are compared with the toy
 * encoder's own conditioning, with or without the speaker projection applied. Load counts,
 * prediction counts and captured log lines show which encoder ran and which files were read.
 */
#include "engine/tts-pocket/pocket_tts_model_store.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_resource_downloader.h"
#include "engine/tts-pocket/pocket_tts_voice_cloner.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_mimi_encoder.h"
#include "engine/tts-pocket/testing/pocket_tts_toy_pack.h"
#include "platform/ml/ml_error.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
namespace Cloner = PocketTtsVoiceCloner;
using Language = PocketTtsLanguage;
using Level = AppLogger::Level;
using testsupport::thrownBy;

constexpr const char* pocketCloningNotLoaded = "Mimi encoder not loaded. Call loadMimiEncoderIfNeeded() first.";

// Repeats after 97 values and rises from -0.25 in steps of scale / 97: with scale 0.4, index 0 and
// index 97 both give -0.25, and index 96 gives about 0.146. The values are the same on each run,
// so prompts can be compared exactly.
std::vector<float> pocketCloningRamp(std::size_t count, float scale) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = scale * static_cast<float>(i % 97) / 97.0f - 0.25f;
    return values;
}

// Copies the floats in the host's byte order, four bytes each with no header, so the file size
// alone gives the count: 32768 values make 131072 bytes.
void pocketCloningWriteFloats(const fs::path& file, const std::vector<float>& values) {
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    testsupport::writeFile(file, bytes);
}

// A toy pack under a models root (no request reaches the loopback hub for it), with the shared
// and/or the pack's encoder bundle written and served by toy encoders.
class PocketTtsStoreCloningTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
protected:
    // Which bundles loadedStore provides. Plain {} gives the shared encoder alone. A bundle left
    // out is on neither the disk nor the hub, so the store cannot download it either.
    struct Encoders {
        bool shared = true;
        bool packLocal = false;
    };

    // Loads the pack's models but not the encoder, which each test asks for itself. A bundle has
    // to exist twice: as files, which the availability check looks at, and as a registry entry,
    // which serves the load.
    std::shared_ptr<PocketTtsModelStore> loadedStore(Language language, Encoders encoders,
                                                     PocketTtsComputeUnits units = PocketTtsComputeUnits::defaultUnits()) {
        // Assigned before the rest because packEncoder and speakerProjFile build their paths from
        // toy.languageRoot.
        toy = pockettest::makeToyPack(registry, temp.path(), {.language = language});
        if (encoders.shared) {
            testsupport::SyntheticModelRegistry::writeBundle(repository(), "mimi_encoderv2.mlmodelc");
            registry.add(sharedEncoder(), pockettest::toyMimiEncoderFactory({.log = sharedLog}));
        }
        if (encoders.packLocal) {
            testsupport::SyntheticModelRegistry::writeBundle(toy.languageRoot, "mimi_encoderv3.mlmodelc");
            registry.add(packEncoder(), pockettest::toyMimiEncoderFactory({.log = packLog}));
        }
        auto store = std::make_shared<PocketTtsModelStore>(language, temp.path(), PocketTtsPrecision::fp16,
                                                           PocketTtsModelPlacement::gpu, units);
        store->loadIfNeeded(context);
        return store;
    }

    fs::path repository() const { return PocketTtsResourceDownloader::repoFolder(temp.path()); }
    fs::path sharedEncoder() const { return repository() / "mimi_encoderv2.mlmodelc"; }
    fs::path packEncoder() const { return toy.languageRoot / "mimi_encoderv3.mlmodelc"; }
    fs::path recoverPinvFile() const { return repository() / "encoder_recover_pinv.bin"; }
    fs::path speakerProjFile() const { return toy.languageRoot / "constants_bin" / "speaker_proj_weight.bin"; }

    // Projection files of this test's own values (the toy 24-layer packs come with a ramp).
    Cloner::SpeakerProjection writeProjection() {
        // 32768 floats are the count the store expects of each file. The scales differ, so the two
        // files hold different values.
        const Cloner::SpeakerProjection projection(pocketCloningRamp(32768, 0.5f), pocketCloningRamp(32768, 0.75f));
        pocketCloningWriteFloats(recoverPinvFile(), projection.encoderRecoverPinv);
        pocketCloningWriteFloats(speakerProjFile(), projection.targetProj);
        return projection;
    }

    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    pockettest::ToyPack toy;
    std::shared_ptr<pockettest::ToyMimiEncoderLog> sharedLog = std::make_shared<pockettest::ToyMimiEncoderLog>();
    std::shared_ptr<pockettest::ToyMimiEncoderLog> packLog = std::make_shared<pockettest::ToyMimiEncoderLog>();
    const std::vector<float> samples = pocketCloningRamp(48000, 0.4f);
};

// What a clone returns when no projection is applied: the toy encoder's rows for the padded or cut
// samples, 1024 values per frame, so 25 frames make 25600 floats.
std::vector<float> pocketCloningUnprojected(const std::vector<float>& samples, std::int64_t frames) {
    return pockettest::toyMimiConditioning(Cloner::padOrTruncate(samples), frames, 1024);
}

TEST_F(PocketTtsStoreCloningTest, NothingClonesBeforeTheEncoderIsLoaded) {
    // The empty braces still provide the shared encoder on disk, so the errors below come from the
    // load that was not asked for and not from a missing file.
    const auto store = loadedStore(Language::english, {});
    const auto notFound = [](const std::function<void()>& call) {
        const auto error = thrownBy<PocketTTSError>(call);
        EXPECT_EQ(error.kind(), PocketTTSError::Kind::modelNotFound);
        return error.message();
    };
    EXPECT_EQ(notFound([&] { store->mimiEncoder(); }), pocketCloningNotLoaded);
    // A file that does not exist: the audio error would be processingFailed.
    EXPECT_EQ(notFound([&] { store->cloneVoice(temp.path() / "absent.wav"); }), pocketCloningNotLoaded);
    EXPECT_EQ(notFound([&] { store->cloneVoice(samples); }), pocketCloningNotLoaded);
}

TEST_F(PocketTtsStoreCloningTest, EncoderAvailabilityLooksOnlyAtTheDisk) {
    const PocketTtsModelStore unloaded(Language::english, temp.path(), PocketTtsPrecision::fp16,
                                       PocketTtsModelPlacement::gpu, PocketTtsComputeUnits::defaultUnits());
    testsupport::SyntheticModelRegistry::writeBundle(repository(), "mimi_encoderv2.mlmodelc");
    EXPECT_FALSE(unloaded.isMimiEncoderAvailable());  // no pack folder yet

    const auto shared = loadedStore(Language::english, {.shared = true});
    EXPECT_TRUE(shared->isMimiEncoderAvailable());
    // A bundle whose download stopped before its weights cannot be loaded: no encoder.
    fs::remove(sharedEncoder() / "weights" / "weight.bin");
    EXPECT_FALSE(shared->isMimiEncoderAvailable());
    fs::remove_all(sharedEncoder());
    EXPECT_FALSE(shared->isMimiEncoderAvailable());
    // With the shared bundle gone, a complete pack-local one is enough, for English as well.
    const fs::path pack = testsupport::SyntheticModelRegistry::writeBundle(toy.languageRoot, "mimi_encoderv3.mlmodelc");
    EXPECT_TRUE(shared->isMimiEncoderAvailable());
    // A leftover partial file marks the bundle as incomplete even though weight.bin itself is
    // there.
    testsupport::writeFile(pack / "weights" / "weight.bin.partial", "half");
    EXPECT_FALSE(shared->isMimiEncoderAvailable());
    fs::remove(pack / "weights" / "weight.bin.partial");
    EXPECT_EQ(registry.loadCount(sharedEncoder()), 0u);
    EXPECT_EQ(hub.hubRequests().size() + hub.contentRequests().size(), 0u);
}

TEST_F(PocketTtsStoreCloningTest, EnglishLoadsTheSharedEncoderOnceAndClonesWithoutAWarning) {
    const auto store = loadedStore(Language::english, {.shared = true});
    // Opened after the pack is loaded, so the two info lines counted below belong to the encoder
    // alone.
    ScopedAppLogTap tap("PocketTtsModelStore");
    store->loadMimiEncoderIfNeeded(context);
    store->loadMimiEncoderIfNeeded(context);
    EXPECT_EQ(registry.loadCount(sharedEncoder()), 1u);
    EXPECT_EQ(registry.lastConfiguration(sharedEncoder())->computeUnits, platform::ml::ComputeUnits::cpuAndGPU);
    const std::vector<std::string> info = tap.messages(Level::info);
    // Two lines for two calls: the second call finds the encoder and logs nothing. ASSERT stops
    // the test here if the count is wrong, since the lines are indexed next.
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0], "Loading Mimi encoder for voice cloning...");
    EXPECT_TRUE(std::regex_match(info[1], std::regex(R"(Mimi encoder loaded in \d+\.\d\ds)"))) << info[1];
    EXPECT_NE(store->mimiEncoder(), nullptr);

    // The English pack has no projection files: the rows pass unchanged, nothing is warned.
    tap.clear();
    const PocketTtsVoiceData voice = store->cloneVoice(samples);
    EXPECT_EQ(voice.promptLength, 25);
    EXPECT_EQ(voice.audioPrompt, pocketCloningUnprojected(samples, 25));
    EXPECT_EQ(sharedLog->predictions, 1u);
    EXPECT_TRUE(tap.messages(Level::warning).empty());
}

// One store goes through a failed download, a failed model load and a good load in turn. A failure
// is not remembered, so the next call tries again.
TEST_F(PocketTtsStoreCloningTest, AFailedEncoderLoadLeavesNoEncoder) {
    const auto store = loadedStore(Language::english, {.shared = false});  // and none on the hub
    EXPECT_THROW(store->loadMimiEncoderIfNeeded(context), DownloadError);  // passed on unchanged
    EXPECT_EQ(thrownBy<PocketTTSError>([&] { store->mimiEncoder(); }).message(), pocketCloningNotLoaded);

    // A bundle on disk that no model backend serves: the loader's error, still no encoder.
    testsupport::SyntheticModelRegistry::writeBundle(repository(), "mimi_encoderv2.mlmodelc");
    EXPECT_THROW(store->loadMimiEncoderIfNeeded(context), platform::ml::MLError);
    EXPECT_THROW(store->mimiEncoder(), PocketTTSError);

    // Only the registry entry was lacking; with it the same store loads the bundle already on disk
    // and clones.
    registry.add(sharedEncoder(), pockettest::toyMimiEncoderFactory({.log = sharedLog}));
    store->loadMimiEncoderIfNeeded(context);
    EXPECT_EQ(store->cloneVoice(samples).promptLength, 25);
}

// The units given to the constructor replace the CPU and GPU choice that the default units lead
// to.
TEST_F(PocketTtsStoreCloningTest, TheEncoderTakesTheConfiguredComputeUnits) {
    const auto store =
        loadedStore(Language::english, {.shared = true}, PocketTtsComputeUnits::uniform(platform::ml::ComputeUnits::cpuOnly));
    store->loadMimiEncoderIfNeeded(context);
    EXPECT_EQ(registry.lastConfiguration(sharedEncoder())->computeUnits, platform::ml::ComputeUnits::cpuOnly);
}

TEST_F(PocketTtsStoreCloningTest, TheSharedEncoderProjectsOnceBothFilesAreRead) {
    const auto store = loadedStore(Language::english, {.shared = true});
    // Written after the pack was loaded, so the store has to read the projection later than
    // loadIfNeeded.
    const Cloner::SpeakerProjection projection = writeProjection();
    store->loadMimiEncoderIfNeeded(context);
    const PocketTtsVoiceData voice = store->cloneVoice(samples);
    ASSERT_EQ(voice.audioPrompt.size(), 25u * 1024u);
    EXPECT_EQ(voice.audioPrompt,
              Cloner::applySpeakerProjection(pocketCloningUnprojected(samples, 25), 25, projection));

    // Kept: later clones do not need the files.
    fs::remove(recoverPinvFile());
    fs::remove(speakerProjFile());
    EXPECT_EQ(store->cloneVoice(samples).audioPrompt, voice.audioPrompt);
}

TEST_F(PocketTtsStoreCloningTest, ThePackEncoderNeverReadsTheProjection) {
    // Both encoders are available here; the German pack's own one wins and the shared one is not
    // loaded.
    const auto store = loadedStore(Language::german, {.shared = true, .packLocal = true});
    ScopedAppLogTap tap("PocketTtsModelStore");
    store->loadMimiEncoderIfNeeded(context);
    EXPECT_EQ(registry.loadCount(packEncoder()), 1u);
    EXPECT_EQ(registry.loadCount(sharedEncoder()), 0u);
    EXPECT_EQ(tap.messages(Level::info).at(0), "Loading pack-local Mimi encoder (german)...");

    // Read, a matrix of the wrong size would warn (and a missing projection warns for German).
    testsupport::writeFile(recoverPinvFile(), std::string(100, '\0'));
    EXPECT_FALSE(store->speakerProjection().has_value());
    const PocketTtsVoiceData voice = store->cloneVoice(samples);
    EXPECT_EQ(voice.audioPrompt, pocketCloningUnprojected(samples, 25));
    EXPECT_EQ(packLog->predictions, 1u);
    EXPECT_TRUE(tap.messages(Level::warning).empty());
}

TEST_F(PocketTtsStoreCloningTest, ASixLayerPackWithoutItsEncoderWarnsOnEveryClone) {
    // The pack-local encoder is looked for first, but neither the disk nor the hub has it here.
    const auto store = loadedStore(Language::italian, {.shared = true});
    store->loadMimiEncoderIfNeeded(context);  // the hub has no pack encoder: the shared one
    EXPECT_EQ(registry.loadCount(sharedEncoder()), 1u);
    ScopedAppLogTap tap("PocketTtsModelStore");
    // The fallback still returns a prompt, unprojected; the warning is what tells the caller that
    // it does not suit the pack.
    EXPECT_EQ(store->cloneVoice(samples).audioPrompt, pocketCloningUnprojected(samples, 25));
    store->cloneVoice(samples);
    const std::string warning =
        "PocketTTS live voice cloning for the italian (6-layer) pack requires the pack-local "
        "mimi_encoderv3.mlmodelc, which is unavailable — the shared-encoder fallback produces garbled/truncated "
        "output for this pack. Retry once the encoder can be downloaded, or use the 24-layer variant "
        "(italian_24l) (#793).";
    EXPECT_EQ(tap.messages(Level::warning), (std::vector<std::string>{warning, warning}));
}

TEST_F(PocketTtsStoreCloningTest, AProjectionFileOfTheWrongSizeIsIgnoredAndReadAgainNextTime) {
    const auto store = loadedStore(Language::french24L, {.shared = true});
    store->loadMimiEncoderIfNeeded(context);
    EXPECT_EQ(registry.loadCount(sharedEncoder()), 1u);
    // 131068 bytes are 32767 floats, one short of the 32768 needed, so the file is refused whole
    // rather than padded.
    testsupport::writeFile(speakerProjFile(), std::string(131068, '\0'));

    ScopedAppLogTap tap("PocketTtsModelStore");
    EXPECT_EQ(store->cloneVoice(samples).audioPrompt, pocketCloningUnprojected(samples, 25));
    // Both lines come from one clone, in this order: the bad file first, then the projection that
    // is missing as a result. The other matrix comes with the toy pack and passes its check.
    EXPECT_EQ(tap.messages(Level::warning),
              (std::vector<std::string>{
                  "PocketTTS projection file speaker_proj_weight.bin has 131068 bytes, expected 131072; ignoring.",
                  "PocketTTS speaker projection assets missing for french_24l (need encoder_recover_pinv.bin at "
                  "repo root and speaker_proj_weight.bin in constants_bin). Live voice cloning will not place the "
                  "voice correctly until they are available (#793)."}));

    // The failed read was not kept, so the next clone reads both files and applies them. A
    // successful read, by contrast, stays in memory.
    const Cloner::SpeakerProjection projection = writeProjection();
    tap.clear();
    EXPECT_EQ(store->cloneVoice(samples).audioPrompt,
              Cloner::applySpeakerProjection(pocketCloningUnprojected(samples, 25), 25, projection));
    EXPECT_TRUE(tap.messages(Level::warning).empty());
}

TEST_F(PocketTtsStoreCloningTest, ProjectionFilesAreReadOnlyWhenWholeAndPresent) {
    const auto store = loadedStore(Language::english, {.shared = true});
    ScopedAppLogTap tap("PocketTtsModelStore");
    // The second argument counts floats, not bytes. An absent file gives no value and no log line.
    EXPECT_FALSE(store->readProjectionFile(temp.path() / "absent.bin", 32768).has_value());
    EXPECT_TRUE(tap.lines().empty());

    const std::vector<float> values = pocketCloningRamp(8, 1.0f);
    pocketCloningWriteFloats(temp.path() / "eight.bin", values);
    EXPECT_EQ(store->readProjectionFile(temp.path() / "eight.bin", 8), values);
    // Nine floats need 36 bytes and the file has 32, so nothing is returned and both sizes are
    // logged.
    EXPECT_FALSE(store->readProjectionFile(temp.path() / "eight.bin", 9).has_value());
    EXPECT_EQ(tap.messages(Level::warning),
              (std::vector<std::string>{"PocketTTS projection file eight.bin has 32 bytes, expected 36; ignoring."}));

    // The matrix at the top missing: the pack's file is not even looked at, and English warns not.
    tap.clear();
    fs::create_directories(speakerProjFile().parent_path());
    // Five bytes would draw the size warning if the file were opened, so the empty log shows that
    // it was not.
    testsupport::writeFile(speakerProjFile(), "short");
    EXPECT_FALSE(store->loadSpeakerProjection().has_value());
    EXPECT_TRUE(tap.lines().empty());

    // French has no folder under this root, and the matrix at the top is missing too.
    // loadSpeakerProjection stays quiet even for a 24-layer pack; the warning about missing assets
    // appears when a voice is cloned.
    PocketTtsModelStore noPack(Language::french24L, temp.path(), PocketTtsPrecision::fp16,
                               PocketTtsModelPlacement::gpu, PocketTtsComputeUnits::defaultUnits());
    EXPECT_FALSE(noPack.loadSpeakerProjection().has_value());
    EXPECT_TRUE(tap.lines().empty());
}

}  // namespace
}  // namespace coravox
