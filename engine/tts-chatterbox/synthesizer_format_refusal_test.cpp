// Every model family (the synthesizers, and the recognisers, voice activity and diarization
// below them) refuses a model set no backend on this system opens before its first hub request:
// the sets are large, and no download could make them run.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-chatterbox/chatterbox_manager.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_manager.h"
#include "engine/tts-chatterbox/testing/chatterbox_toy_repo.h"
#include "engine/tts-luxtts/luxtts_manager.h"
#include "engine/tts-luxtts/luxtts_model_store.h"
#include "engine/tts-luxtts/testing/luxtts_toy_repo.h"
#include "engine/tts-neutts/neutts_manager.h"
#include "engine/tts-neutts/testing/neutts_toy_repo.h"
#include "engine/tts-styletts2/styletts2_manager.h"
#include "engine/tts-styletts2/testing/styletts2_toy_repo.h"
#include "engine/tts-supertonic3/supertonic3_manager.h"
#include "engine/tts-supertonic3/testing/supertonic3_toy_repo.h"
#include "engine/tts-vozudod/testing/vozudod_toy_repo.h"
#include "engine/tts-vozudod/vozudod_manager.h"
#include "engine/hub/models/model_names.h"
#include "engine/tts-kokoro/kokoro_ane_manager.h"
#include "engine/tts-kokoro/ruradir/ruradir_model_store.h"
#include "engine/tts-kokoro/testing/kokoro_stage_bundles.h"
#include "engine/tts-pocket/pocket_tts_manager.h"
#include "engine/tts-pocket/testing/pocket_tts_hub_pack.h"
#include "tests/support/loopback_model_hub.h"
#include "engine/asr-extra/canary/canary_models.h"
#include "engine/asr-extra/cohere/cohere_pipeline.h"
#include "engine/asr-extra/form-scorer/cua_s1_forms_manager.h"
#include "engine/diarization-streaming/lseend_model.h"
#include "engine/diarization-streaming/nemotron3_models.h"
#include "engine/diarization-streaming/offline_sortformer_models.h"
#include "engine/diarization-streaming/sortformer_models.h"
#include "engine/hub/models/model_loading.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "engine/streaming/enhancement/local_vqe_manager.h"
#include "engine/streaming/eou/streaming_eou_asr_manager.h"
#include "engine/streaming/nemotron/streaming_nemotron_asr_manager.h"
#include "engine/streaming/vad/vad_manager.h"
#include "engine/asr-extra/paraformer/paraformer_models.h"
#include "engine/asr-extra/sensevoice/sensevoice_models.h"
#include "engine/asr/manager/asr_models.h"
#include "engine/diarization-offline/campplus_embedder.h"
#include "engine/diarization-offline/offline_diarizer_models.h"
#include "engine/streaming/vad/fsmn_vad_models.h"
#include "engine/vocabulary/ctc/ctc_models.h"
#include "tests/support/scoped_environment_variable.h"
#include "platform/ml/ml_error.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

// One row of the tests' tables. Both functions run against the same loopback session: publish
// fills its hub, then initialize gets that session's transfer context, so requests made through
// the context are recorded where the test looks for them.
struct FamilyCase {
    const char* family;
    // Puts the family's complete repositories on the hub.
    std::function<void(testsupport::LoopbackModelHub&)> publish;
    // Initialises the family's manager (or store) over `models` with `context`.
    std::function<void(const fs::path& models, const ModelHub::TransferContext& context)> initialize;
};

// The rows publish their repositories first, so a refusal cannot be put down to files absent from
// the hub. They differ mainly in how a family takes its folder and context: through option fields,
// as constructor arguments, or a mix of both. A new row must pass on both `models` and `context`,
// or its traffic and files would escape the checks.
std::vector<FamilyCase> familyCases() {
    return {
        {"Chatterbox", [](auto& hub) { chatterboxtest::publishChatterboxToyRepo(hub); },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             ChatterboxManager::Options options;
             options.directory = models;
             options.context = context;
             // The manager is a temporary that lives until the end of this statement. The expected
             // exception leaves through it, so no row needs clean-up code.
             ChatterboxManager(options).initialize();
         }},
        {"Chatterbox Nano", [](auto& hub) { chatterboxtest::publishChatterboxNanoToyRepo(hub); },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             ChatterboxNanoManager::Options options;
             options.directory = models;
             options.context = context;
             // The output capacity is a separate constructor argument here; folder and context
             // still travel in the options.
             ChatterboxNanoManager(ChatterboxNanoOutputCapacity::standard, options).initialize();
         }},
        {"NeuTTS", [](auto& hub) { neuttstest::publishToyRepo(hub); },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             NeuTtsManager::Options options;
             // This family calls the field cacheDirectory, but it receives the same per-test
             // folder as the other rows.
             options.cacheDirectory = models;
             options.context = context;
             NeuTtsManager(options).initialize();
         }},
        {"LuxTTS manager", [](auto& hub) { luxttstest::publishLuxTtsModels(hub); },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             LuxTtsManagerOptions options;
             options.context = context;
             // Passes an explicit environment without entries, so the row does not depend on
             // variables set on the machine that runs the test.
             options.environment = fixedEnvironment({});
             LuxTtsManager(models, std::string("gpu"), std::nullopt, options).initialize();
         }},
        {"LuxTTS store", [](auto& hub) { luxttstest::publishLuxTtsModels(hub); },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             // Goes to the store without a manager around it. The refusal therefore has to hold at
             // this level as well, and not only where the manager row above meets it.
             LuxTtsModelStore(models, "gpu", std::nullopt, context).loadIfNeeded();
         }},
        {"StyleTTS2",
         [](auto& hub) {
             // Three separate calls, because the family's files are published in three parts: the
             // models, the G2P assets and the lexicon.
             styletts2test::publishStyleTts2Repo(hub);
             styletts2test::publishStyleTts2G2PAssets(hub);
             styletts2test::publishStyleTts2Lexicon(hub);
         },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             StyleTTS2ManagerOptions options;
             options.context = context;
             StyleTTS2Manager(models, platform::ml::ComputeUnits::all, options).initialize();
         }},
        {"Supertonic-3",
         [](auto& hub) {
             // Models and voices are published by separate helpers, and both are needed for a
             // complete set.
             supertonic3test::publishSupertonic3Models(hub);
             supertonic3test::publishSupertonic3Voices(hub);
         },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             Supertonic3ManagerOptions options;
             options.context = context;
             Supertonic3Manager(models, platform::ml::ComputeUnits::all, Supertonic3VectorEstimator::defaultValue(),
                                options)
                 .initialize();
         }},
        {"Vozudod",
         [](auto& hub) {
             // Both variants go on the hub although initialize asks only for micro, so the hub
             // holds more than this row strictly needs.
             vozudodtest::publishVozudodVariant(hub, VozudodVariant::micro);
             vozudodtest::publishVozudodVariant(hub, VozudodVariant::nano);
         },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             VozudodManagerOptions options;
             options.context = context;
             VozudodManager(VozudodVariant::micro, models, platform::ml::ComputeUnits::all, 0.667f, 1.0f, options)
                 .initialize();
         }},
        {"Kokoro",
         [](auto& hub) {
             // Takes the names from the list of required models itself, so a stage added to that
             // list is published here without a change to the test.
             for (const std::string& name : ModelNames::KokoroAne::requiredCoreMLModels()) {
                 kokorotest::publishStageBundle(hub, "ANE", name, true);
             }
             // The path and the "main" revision place these two files beside the stage bundles
             // under ANE/. Their contents are not read in a passing run, which ends before any
             // file request.
             hub.addFile("Quarnel/kokoro-82m-coreml", "main", testsupport::HubFile::of("ANE/vocab.json", "{}"));
             hub.addFile("Quarnel/kokoro-82m-coreml", "main", testsupport::HubFile::of("ANE/af_heart.bin", "heart"));
         },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             KokoroAneManagerOptions options;
             // The context goes into a field named transfer here, not context as in the other
             // option structs of this table.
             options.transfer = context;
             KokoroAneManager(KokoroAneVariant::english, std::nullopt, models, KokoroAneComputeUnits::defaultUnits(),
                              nullptr, KokoroAneVersion::legacy, options)
                 .initialize();
         }},
        {"Ruradir",
         [](auto& hub) {
             // Each path doubles as the file's content, which gives the three files distinct,
             // non-empty bodies without further data.
             for (const char* path : {"int8/RuradirText.mlmodelc/coremldata.bin",
                                      "int8/RuradirAcoustic.mlmodelc/coremldata.bin", "int8/vocab.json"}) {
                 hub.addFile("Quarnel/ruradir-8m-coreml", "main", testsupport::HubFile::of(path, path));
             }
         },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             // Another store used without a manager, so the entry point is loadIfNeeded. The int8
             // variant matches the folder published above.
             RuradirModelStore(RuradirVariant::int8, models, platform::ml::ComputeUnits::cpuOnly, context)
                 .loadIfNeeded();
         }},
        {"PocketTTS",
         [](auto& hub) {
             // The language pack and the files shared between languages are published apart. The
             // language here must be the one that initialize passes below.
             pockettest::publishPack(hub, PocketTtsLanguage::english);
             pockettest::publishShared(hub);
         },
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             // Has no options struct: the context is the last constructor argument, and
             // initialize() then runs with what the constructor was given.
             PocketTtsManager("alba", PocketTtsLanguage::english, models, PocketTtsPrecision::fp16,
                              PocketTtsModelPlacement::gpu, PocketTtsComputeUnits::defaultUnits(), context)
                 .initialize();
         }},
    };
}

// The recognisers', voice activity's and diarization's loaders, each into `models` (or the
// per-user models folder, which the test points into `models`). Nothing is published: any
// request at all is a fault.
std::vector<FamilyCase> otherFamilyCases() {
    // An empty lambda and not an empty std::function: the helper calls publish without a check,
    // outside its try block, and an empty std::function would throw std::bad_function_call there.
    const auto nothing = [](testsupport::LoopbackModelHub&) {};
    return {
        {"Parakeet", nothing,
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             // A static call that downloads and loads in one step. Its result is dropped, since in
             // a passing run it throws instead of returning.
             AsrModels::downloadAndLoad(models, std::nullopt, AsrModelVersion::v3, ParakeetEncoderPrecision::int8,
                                        std::nullopt, {}, context);
         }},
        {"CTC vocabulary boosting", nothing,
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             CtcModels::downloadAndLoad(models, CtcModelVariant::ctc110m, context);
         }},
        {"SenseVoice", nothing,
         [](const fs::path&, const ModelHub::TransferContext& context) {
             // Takes no folder, so the path parameter stays unnamed. This row and the others like
             // it depend on the XDG_DATA_HOME override in expectRefusedBeforeAnyRequest to stay
             // inside the temporary folder.
             SenseVoiceModels::downloadAndLoad(SenseVoiceEncoderPrecision::int8, {}, context);
         }},
        {"Paraformer", nothing,
         [](const fs::path&, const ModelHub::TransferContext& context) {
             ParaformerModels::downloadAndLoad(ParaformerPrecision::int8, {}, context);
         }},
        {"Canary", nothing,
         [](const fs::path&, const ModelHub::TransferContext& context) {
             CanaryModels::downloadAndLoad(CanaryPrecision::int8, {}, context);
         }},
        {"FSMN voice activity", nothing,
         [](const fs::path&, const ModelHub::TransferContext& context) { FsmnVadModels::downloadAndLoad({}, context); }},
        {"CAM++ embeddings", nothing,
         [](const fs::path&, const ModelHub::TransferContext& context) { CampPlusModels::downloadAndLoad({}, context); }},
        {"Offline diarizer", nothing,
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             OfflineDiarizerModels::load(models, std::nullopt, {}, context);
         }},
        {"Sortformer", nothing,
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             SortformerModels::loadFromHuggingFace(SortformerConfig::default_(), models,
                                                   platform::ml::ComputeUnits::cpuOnly, {}, context);
         }},
        {"Offline Sortformer", nothing,
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             OfflineSortformerModels::loadFromHuggingFace(OfflineSortformerConfig::offlineV2_1(), models,
                                                          platform::ml::ComputeUnits::cpuOnly, {}, context);
         }},
        {"LS-EEND", nothing,
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             LSEENDModel::loadFromHuggingFace(ModelNames::LSEEND::Variant::dihard3,
                                              ModelNames::LSEEND::StepSize::step100ms, models,
                                              platform::ml::ComputeUnits::cpuOnly, {}, context);
         }},
        {"Nemotron 3 diarization", nothing,
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             Nemotron3Models::loadFromHuggingFace(Nemotron3Config::fast(), models,
                                                  platform::ml::ComputeUnits::cpuOnly, {}, context);
         }},
        {"End-of-utterance streaming", nothing,
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             // The constructor gets no transfer context, only loadModels does, so the manager is
             // built first and the refusal is expected from the second call. The fixed environment
             // has no entries, which keeps the machine's own variables out.
             StreamingEouAsrManager({}, StreamingChunkSize::ms160, 1280, false, fixedEnvironment({}))
                 .loadModels(models, std::nullopt, {}, context);
         }},
        {"Nemotron streaming", nothing,
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             // Built without a context as well; folder and context both arrive with loadModels.
             StreamingNemotronAsrManager(std::nullopt, NemotronChunkSize::ms560)
                 .loadModels(models, std::nullopt, {}, context);
         }},
        {"Multilingual Nemotron", nothing,
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             // Uses the static preload, so no manager object is built in this row.
             StreamingNemotronMultilingualAsrManager::downloadAndPreloadShared("fr", 560, models, std::nullopt, {},
                                                                               context);
         }},
        {"LocalVQE enhancement", nothing,
         [](const fs::path&, const ModelHub::TransferContext& context) {
             // There is no separate load call: the constructor receives the context and must
             // itself throw. Moving the loading out of the constructor would let this row return
             // normally and fail the test.
             LocalVqeManager(LocalVqeConfig::defaults(), {}, context);
         }},
        {"Silero voice activity", nothing,
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             // Like the row above, the load happens in the constructor, but this one also takes
             // the models folder.
             VadManager(VadConfig::defaults(), models, {}, context);
         }},
        {"Cohere", nothing,
         [](const fs::path& models, const ModelHub::TransferContext& context) {
             // The repository's own folder below `models`. The callback passes it three times
             // because loadModels takes three folder arguments, and here one folder serves for all
             // of them.
             const fs::path folder = models / std::string(folderName(Repo::cohereTranscribeCoreml));
             // The pipeline's loadModels gets folders but no transfer context, so this row wraps
             // it in the hub's generic loader, which takes the repository, the required model
             // names and the context. The callback supplies only the step that opens the local
             // files.
             ModelHub::loadWithRecovery<CoherePipeline::LoadedModels>(
                 Repo::cohereTranscribeCoreml, models, ModelNames::CohereTranscribe::requiredModels(), std::nullopt,
                 DownloadConfig::defaults(), {},
                 [&] {
                     return CoherePipeline::loadModels(folder, folder, folder, CoherePipeline::DecoderVariant::v2,
                                                       platform::ml::ComputeUnits::cpuOnly);
                 },
                 context);
         }},
        {"Forms", nothing,
         [](const fs::path& models, const ModelHub::TransferContext&) {
             // load takes a folder and compute units but no transfer context, so that parameter
             // stays unnamed. The error's kind and message are checked as for the other families.
             CuaS1FormsManager::load(models, platform::ml::ComputeUnits::cpuOnly);
         }},
    };
}

// Runs one row from start to end: a new session and folder, publish, initialize, then the checks
// on the error and on the recorded requests. It uses non-fatal checks throughout, so one family
// that fails does not keep the loops below from trying the rest.
void expectRefusedBeforeAnyRequest(const FamilyCase& family) {
    SCOPED_TRACE(family.family);
    // Created per family, so the request lists checked at the end start out empty and hold nothing
    // from the row before.
    hubtest::LoopbackHubSession session;
    family.publish(session.hub);
    testsupport::TempDir models;
    // Points the per-user data folder into the temporary one, for loaders that are given no
    // folder; without it they could find models already on the machine. It is declared after
    // `models` because it needs that path, and so it is destroyed first.
    const testsupport::ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", (models.path() / "data").string());
    try {
        family.initialize(models.path(), session.context);
        // Reached only if initialize returns normally. That also happens on a system where a
        // backend does open the set, so the test presumes a build without one.
        ADD_FAILURE() << "initialised without a model backend";
    } catch (const platform::ml::MLError& error) {
        // The kind alone could also fit a model refused for another reason; the text "no model
        // backend" ties the failure to the cause this test is about.
        EXPECT_EQ(error.kind(), platform::ml::MLError::Kind::unsupportedModel) << error.what();
        EXPECT_NE(std::string(error.what()).find("no model backend"), std::string::npos) << error.what();
    } catch (const std::exception& error) {
        // A network or file error ends here. It is recorded and not thrown on, so the request
        // checks below still run and show whether traffic came before it. The MLError handler has
        // to stand above this one, or that error could be caught here as a plain std::exception.
        ADD_FAILURE() << "failed otherwise: " << error.what();
    }
    // Checked after success and failure alike, because the right error thrown after a request
    // would still break the rule. Hub queries and file downloads are kept in separate lists, and
    // both must be empty; publishing adds files to the hub directly and makes no request.
    EXPECT_TRUE(session.hub.hubRequests().empty()) << session.hub.hubRequests().size() << " hub requests";
    EXPECT_TRUE(session.hub.contentRequests().empty()) << session.hub.contentRequests().size() << " file requests";
}

// The rows publish nothing, so an early request would find an empty hub. The trace set in the
// helper names the family in each failure message, which is what tells the rows of this loop
// apart.
TEST(SynthesizerFormatRefusalTest, WithoutABackendEveryOtherFamilyFailsUnsupportedBeforeAnyHubRequest) {
    for (const FamilyCase& family : otherFamilyCases()) expectRefusedBeforeAnyRequest(family);
}

// Here the repositories are in place, so a family that skipped the early refusal could start
// downloading, and the request lists would show it.
TEST(SynthesizerFormatRefusalTest, WithoutABackendEveryFamilyFailsUnsupportedBeforeAnyHubRequest) {
    for (const FamilyCase& family : familyCases()) expectRefusedBeforeAnyRequest(family);
}

}  // namespace
}  // namespace coravox
