/*
 * Pins down which file names the model library asks for, per repository, variant and model family,
 * by comparing its answers with sets written out by hand. The file-scope sets hold names that
 * several rows share, and the table rows copy or extend them, so they must be defined before use.
 * Most tests walk a table and use EXPECT, so one bad row is reported and the rest still run;
 * ASSERT guards the places where a wrong size would make indexing invalid. The environment is
 * passed in as a function, which lets a test choose a variable's value without touching the
 * process. The last test checks that concurrent first readers of a stored set get the same object.
 */
#include "engine/hub/models/model_names.h"

#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/diarization-streaming/sortformer_config.h"

namespace coravox::ModelNames {
namespace {

// Builds a fake environment out of a map. The lambda owns the map by move, so the returned
// function stays valid after this call ends. A name that is absent gives nullopt, while a name
// stored with an empty value gives an empty string, and the LuxTTS test relies on that difference.
// The lookup first makes a std::string because a std::map with the default comparison can't be
// searched by string_view.
Environment environmentWith(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        const auto found = values.find(std::string(name));
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

// An environment in which no variable is set. Passing it keeps a CORAVOX_LUXTTS_VARIANT set on the
// developer's machine from changing the expected sets.
const Environment kNoEnvironment = environmentWith({});

// Expected for parakeetV3 when no variant or an unrecognised one is given, and also for
// parakeetRedux, parakeetUltra and phonon2. The int8 encoder carries no suffix here, unlike
// EncoderInt4 or Encoder_v2, so a plain "Encoder" is the default and not a different precision.
const NameSet kParakeetV3Int8{"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc",
                              "JointDecisionv3.mlmodelc"};
// The canary1bV2 default is int4, so here the suffix marks the default, and the plain Encoder and
// Decoder names belong to fp16.
const NameSet kCanaryInt4{"Preprocessor.mlmodelc", "Projection.mlmodelc", "EncoderInt4.mlmodelc",
                          "DecoderInt4.mlmodelc", "vocab.json"};
// The eight StyleTTS2 files without a length bucket. fused_f0n_har_source is the one name among
// them that has no fp16 part, so the names can't be formed by adding one suffix throughout.
const NameSet kStyleTts2Base{"text_encoder_fp16.mlmodelc",     "bert_fp16.mlmodelc",
                             "ref_encoder_fp16.mlmodelc",      "fused_diffusion_sampler_fp16.mlmodelc",
                             "duration_predictor_fp16.mlmodelc", "fused_f0n_har_source.mlmodelc",
                             "decoder_pre_fp16.mlmodelc",      "decoder_upsample_fp16.mlmodelc"};
// Stages shared by the kokoroAne, kokoroAneZh and kokoroAneJa rows, which add a vocabulary and a
// voice file of their own. Prosody, Noise and Tail carry _v2 and the other four do not.
const NameSet kKokoroStages{"KokoroAlbert.mlmodelc",    "KokoroPostAlbert.mlmodelc", "KokoroAlignment.mlmodelc",
                            "KokoroProsody_v2.mlmodelc", "KokoroNoise_v2.mlmodelc",  "KokoroVocoder.mlmodelc",
                            "KokoroTail_v2.mlmodelc"};
// One encoder and eight synthesizer lengths. The lengths rise by 128 from 256 to 1024, except that
// the list then jumps straight to 2048, so a loop with a fixed step would not reproduce it.
const NameSet kVozudod{"encoder.mlmodelc",          "synthesizer_f256.mlmodelc", "synthesizer_f384.mlmodelc",
                       "synthesizer_f512.mlmodelc", "synthesizer_f640.mlmodelc", "synthesizer_f768.mlmodelc",
                       "synthesizer_f896.mlmodelc", "synthesizer_f1024.mlmodelc", "synthesizer_f2048.mlmodelc"};
// The int8 and fp32 repositories use the same file names, so the precision shows in the repository
// and not in the name.
const NameSet kRuradir{"RuradirText.mlmodelc", "RuradirAcoustic.mlmodelc", "vocab.json"};
// The seven fp16 bundles expected when no variant is given. The offline bundle and the palettized
// ones are not part of this set; they have to be asked for by name.
const NameSet kSortformerFp16{"v3/fp16/Sortformer_v2.mlmodelc",
                              "v3/fp16/Sortformer_v2.1.mlmodelc",
                              "v3/fp16/SortformerNvidiaLow_v2.mlmodelc",
                              "v3/fp16/SortformerNvidiaLow_v2.1.mlmodelc",
                              "v3/fp16/SortformerNvidiaHigh_v2.mlmodelc",
                              "v3/fp16/SortformerNvidiaHigh_v2.1.mlmodelc",
                              "v3/fp16/SortformerEfficient_v2.1.mlmodelc"};
// The full set of two versions times two chunk lengths. It is also what an unknown key or one in
// the wrong case yields, so a mistyped variant widens the request instead of emptying it.
const NameSet kLocalVqeAll{"localvqe-v1.3-4.8M-16ms.mlmodelc", "localvqe-v1.3-4.8M-256ms.mlmodelc",
                           "localvqe-v1.2-1.3M-16ms.mlmodelc", "localvqe-v1.2-1.3M-256ms.mlmodelc"};
// The parakeetUnified files that don't depend on the encoder. No encoder is listed, because the
// offline rows add theirs through with() and the other rows expect this set as it stands.
const NameSet kUnifiedShared{"parakeet_unified_decoder.mlmodelc",
                             "parakeet_unified_joint_decision_single_step.mlmodelc", "vocab.json", "metadata.json"};
// The supertonic3 files that stay the same whichever vector estimator is chosen; each row adds its
// estimator file or files.
const NameSet kSupertonicShared{"TextEncoder.mlmodelc", "DurationPredictor.mlmodelc", "Vocoder.mlmodelc", "tts.json",
                                "unicode_indexer.json"};

// Returns the set with extra names added. The set is taken by value, so the shared constant passed
// in is left unchanged, and a name already present is simply kept once. emplace is needed because
// std::string can be built from a string_view only explicitly, which insert would not do.
NameSet with(NameSet set, std::initializer_list<std::string_view> more) {
    for (std::string_view name : more) set.emplace(name);
    return set;
}

// Builds the LS-EEND set from five step sizes and four suffixes, which gives 20 names. The step
// appears twice in a name, as folder and as ending: "200ms" with "ami" becomes
// "200ms/ls_eend_ami_200ms.mlmodelc".
NameSet lseendAll() {
    NameSet set;
    for (std::string_view step : {"100ms", "200ms", "300ms", "400ms", "500ms"}) {
        for (std::string_view suffix : {"ami", "ch", "dih2", "dih3"}) {
            set.insert(std::string(step) + "/ls_eend_" + std::string(suffix) + "_" + std::string(step) + ".mlmodelc");
        }
    }
    return set;
}

// One call of requiredModelNames and its result. A variant of nullopt means that none was asked
// for, which is different from passing some string. The string_view does not own its text, so rows
// must use literals or other storage that outlives the table.
struct RequiredCase {
    Repo repo;
    std::optional<std::string_view> variant;
    NameSet expected;
};

// Every repository, with the variants that change or must not change its set.
const std::vector<RequiredCase>& requiredCases() {
    // Built on the first call and then shared. Variants match exactly, including case, and the
    // rows show several outcomes for a string. An unknown one usually falls back to the default
    // set: "INT4" on parakeetV3 gives the int8 files. Some repositories ignore it, as
    // parakeetRedux does with "int4". Sortformer and nemotron3Diarization take it as the file name
    // itself, while LS-EEND appends the extension, so "x" becomes "x.mlmodelc". On supertonic3 the
    // text after "ane-" goes into three names, and an empty rest leaves
    // "VectorEstimator_L128_.mlmodelc".
    static const std::vector<RequiredCase> cases{
        {Repo::cuaS1Forms, std::nullopt, {"cua_s1_forms_fp16_options32.mlmodelc"}},
        {Repo::vad, "int8", {"silero-vad-unified-256ms-v6.2.1.mlmodelc"}},
        {Repo::localVqe, std::nullopt, kLocalVqeAll},
        {Repo::localVqe, "v1.2-16ms", {"localvqe-v1.2-1.3M-16ms.mlmodelc"}},
        {Repo::localVqe, "v1.3-256ms", {"localvqe-v1.3-4.8M-256ms.mlmodelc"}},
        {Repo::localVqe, "v1.1-16ms", kLocalVqeAll},
        {Repo::localVqe, "V1.2-16ms", kLocalVqeAll},
        {Repo::parakeetV3, std::nullopt, kParakeetV3Int8},
        {Repo::parakeetV3, "int8-v2",
         {"Preprocessor.mlmodelc", "Encoder_v2.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"}},
        {Repo::parakeetV3, "int4",
         {"Preprocessor.mlmodelc", "EncoderInt4.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"}},
        {Repo::parakeetV3, "INT4", kParakeetV3Int8},
        {Repo::parakeetV3, "fp16", kParakeetV3Int8},
        {Repo::parakeetRedux, std::nullopt, kParakeetV3Int8},
        {Repo::parakeetRedux, "int4", kParakeetV3Int8},
        {Repo::parakeetUltra, std::nullopt, kParakeetV3Int8},
        {Repo::phonon2, "int8-v2", kParakeetV3Int8},
        {Repo::parakeetV2, std::nullopt,
         {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"}},
        {Repo::parakeetCtc110m, std::nullopt, {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc"}},
        {Repo::parakeetCtc06b, std::nullopt, {"MelSpectrogram.mlmodelc", "AudioEncoder.mlmodelc"}},
        {Repo::senseVoiceSmall, std::nullopt, {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall.mlmodelc"}},
        {Repo::senseVoiceSmall, "int8", {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall_int8.mlmodelc"}},
        {Repo::senseVoiceSmall, "fp32", {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall_fp32.mlmodelc"}},
        {Repo::senseVoiceSmall, "INT8", {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall.mlmodelc"}},
        {Repo::senseVoiceSmall, "fp16", {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall.mlmodelc"}},
        {Repo::campPlus, std::nullopt, {"CamPlusPreprocessor.mlmodelc", "CamPlusPlus.mlmodelc"}},
        {Repo::fsmnVad, std::nullopt, {"FsmnVadPreprocessor.mlmodelc", "FsmnVad.mlmodelc"}},
        {Repo::paraformerLargeZh, "int8",
         {"ParaformerPreprocessor.mlmodelc", "ParaformerEncoder.mlmodelc", "ParaformerEncoder_int8.mlmodelc",
          "ParaformerCifAlphas.mlmodelc", "ParaformerDecoder.mlmodelc", "ParaformerDecoder_int8.mlmodelc"}},
        {Repo::parakeetJa, std::nullopt,
         {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoderv2.mlmodelc", "Jointerv2.mlmodelc"}},
        {Repo::parakeetEou160, std::nullopt,
         {"streaming_encoder.mlmodelc", "decoder.mlmodelc", "joint_decision.mlmodelc", "vocab.json"}},
        {Repo::parakeetEou320, std::nullopt,
         {"streaming_encoder.mlmodelc", "decoder.mlmodelc", "joint_decision.mlmodelc", "vocab.json"}},
        {Repo::parakeetEou1280, std::nullopt,
         {"streaming_encoder.mlmodelc", "decoder.mlmodelc", "joint_decision.mlmodelc", "vocab.json"}},
        {Repo::nemotronStreaming2240, std::nullopt,
         {"preprocessor.mlmodelc", "encoder/encoder_int8.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc",
          "decoder_joint.mlmodelc", "tokenizer.json", "metadata.json"}},
        {Repo::nemotronStreaming1120, std::nullopt,
         {"preprocessor.mlmodelc", "encoder/encoder_int8.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc",
          "decoder_joint.mlmodelc", "tokenizer.json", "metadata.json"}},
        {Repo::nemotronStreaming560, std::nullopt,
         {"preprocessor.mlmodelc", "encoder/encoder_int8.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc",
          "decoder_joint.mlmodelc", "tokenizer.json", "metadata.json"}},
        {Repo::parakeetUnified, std::nullopt, kUnifiedShared},
        {Repo::parakeetUnified, "offline-fp16", with(kUnifiedShared, {"parakeet_unified_encoder.mlmodelc"})},
        {Repo::parakeetUnified, "offline", with(kUnifiedShared, {"parakeet_unified_encoder_int8.mlmodelc"})},
        {Repo::parakeetUnified, "offline-FP16", with(kUnifiedShared, {"parakeet_unified_encoder_int8.mlmodelc"})},
        {Repo::parakeetUnified, "streaming-fp16", kUnifiedShared},
        {Repo::parakeetUnified, "Offline-fp16", kUnifiedShared},
        {Repo::nemotronMultilingual, std::nullopt,
         {"preprocessor.mlmodelc", "encoder.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc", "decoder_joint.mlmodelc",
          "decoder_joint_noencproj.mlmodelc", "joint_noencproj_batched.mlmodelc"}},
        {Repo::diarizer, std::nullopt, {"pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc"}},
        {Repo::diarizer, "offline",
         {"Segmentation.mlmodelc", "FBank.mlmodelc", "Embedding.mlmodelc", "PldaRho.mlmodelc",
          "plda-parameters.json"}},
        {Repo::diarizer, "Offline", {"pyannote_segmentation.mlmodelc", "wespeaker_v2.mlmodelc"}},
        {Repo::kokoro, std::nullopt, {"G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc", "g2p_vocab.json"}},
        {Repo::kokoroAne, std::nullopt, with(kKokoroStages, {"vocab.json", "af_heart.bin"})},
        {Repo::kokoroAneZh, std::nullopt,
         with(kKokoroStages, {"vocab.json", "voices/zf_001.bin", "g2pw/g2pw.mlmodelc"})},
        {Repo::kokoroAneJa, std::nullopt, with(kKokoroStages, {"vocab.json", "voices/jf_alpha.bin"})},
        {Repo::sortformer, std::nullopt, kSortformerFp16},
        {Repo::sortformer, "v3/palettized/Sortformer_v2.mlmodelc", {"v3/palettized/Sortformer_v2.mlmodelc"}},
        {Repo::nemotron3Diarization, std::nullopt, {"learnable_sil_emb.bin", "pre_encode_proj_t.bin"}},
        {Repo::nemotron3Diarization, "encoder.mlmodelc", {"encoder.mlmodelc"}},
        {Repo::lseendAmi, std::nullopt, lseendAll()},
        {Repo::lseendAmi, "200ms/ls_eend_ami_200ms", {"200ms/ls_eend_ami_200ms.mlmodelc"}},
        {Repo::lseendCallHome, std::nullopt, lseendAll()},
        {Repo::lseendDihard2, std::nullopt, lseendAll()},
        {Repo::lseendDihard3, "x", {"x.mlmodelc"}},
        {Repo::pocketTts, "int8",
         {"cond_prefill.mlmodelc", "flowlm_step.mlmodelc", "flow_decoder_fused.mlmodelc", "mimi_decoder.mlmodelc",
          "constants_bin"}},
        {Repo::multilingualG2p, std::nullopt, {"MultilingualG2PEncoder.mlmodelc", "MultilingualG2PDecoder.mlmodelc"}},
        {Repo::parakeetTdtCtc110m, std::nullopt,
         {"Preprocessor.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"}},
        {Repo::cohereTranscribeCoreml, std::nullopt,
         {"cohere_encoder.mlmodelc", "cohere_decoder_cache_external_v2.mlmodelc", "vocab.json"}},
        {Repo::canary1bV2, std::nullopt, kCanaryInt4},
        {Repo::canary1bV2, "fp16",
         {"Preprocessor.mlmodelc", "Projection.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "vocab.json"}},
        {Repo::canary1bV2, "int8",
         {"Preprocessor.mlmodelc", "Projection.mlmodelc", "EncoderInt8.mlmodelc", "DecoderInt8.mlmodelc",
          "vocab.json"}},
        {Repo::canary1bV2, "FP16", kCanaryInt4},
        {Repo::styletts2, std::nullopt, kStyleTts2Base},
        {Repo::styletts2, "t64", {"bert_fp16_t64.mlmodelc", "fused_diffusion_sampler_fp16_t64.mlmodelc"}},
        {Repo::styletts2, "t128", {"bert_fp16_t128.mlmodelc", "fused_diffusion_sampler_fp16_t128.mlmodelc"}},
        {Repo::styletts2, "t256", {"bert_fp16_t256.mlmodelc", "fused_diffusion_sampler_fp16_t256.mlmodelc"}},
        {Repo::styletts2, "all",
         with(kStyleTts2Base,
              {"bert_fp16_t64.mlmodelc", "bert_fp16_t128.mlmodelc", "bert_fp16_t256.mlmodelc",
               "fused_diffusion_sampler_fp16_t64.mlmodelc", "fused_diffusion_sampler_fp16_t128.mlmodelc",
               "fused_diffusion_sampler_fp16_t256.mlmodelc"})},
        {Repo::styletts2, "t512", kStyleTts2Base},
        {Repo::supertonic3, std::nullopt, with(kSupertonicShared, {"VectorEstimator.mlmodelc"})},
        {Repo::supertonic3, "dyn-fp16",
         with(kSupertonicShared, {"VectorEstimatorVariants/VectorEstimator_fp16.mlmodelc"})},
        {Repo::supertonic3, "ane-int8",
         with(kSupertonicShared, {"VectorEstimatorVariants/VectorEstimator_L128_int8.mlmodelc",
                                  "VectorEstimatorVariants/VectorEstimator_L256_int8.mlmodelc",
                                  "VectorEstimatorVariants/VectorEstimator_L512_int8.mlmodelc"})},
        {Repo::supertonic3, "ane-",
         with(kSupertonicShared, {"VectorEstimatorVariants/VectorEstimator_L128_.mlmodelc",
                                  "VectorEstimatorVariants/VectorEstimator_L256_.mlmodelc",
                                  "VectorEstimatorVariants/VectorEstimator_L512_.mlmodelc"})},
        {Repo::supertonic3, "ANE-int8", with(kSupertonicShared, {"VectorEstimator.mlmodelc"})},
        {Repo::supertonic3, "fp16", with(kSupertonicShared, {"VectorEstimator.mlmodelc"})},
        {Repo::neuTts, std::nullopt,
         {"LM-Prefill-T768-M2048-fp16.mlmodelc", "LM-Decode-M2048-fp16-stateful.mlmodelc",
          "NeuCodec-Decoder-fp16.mlmodelc"}},
        {Repo::luxtts, std::nullopt,
         {"gpu/TextEncoder.mlmodelc", "gpu/FmDecoder.mlmodelc", "vocoder/Vocoder282.mlmodelc",
          "vocoder/Vocoder555.mlmodelc", "tokens.txt", "config.json"}},
        {Repo::luxtts, "ane",
         {"ane/TextEncoder.mlmodelc", "ane/FmDecoder.mlmodelc", "vocoder/Vocoder282.mlmodelc",
          "vocoder/Vocoder555.mlmodelc", "tokens.txt", "config.json"}},
        {Repo::vozudodMicro, std::nullopt, kVozudod},
        {Repo::vozudodNano, "micro", kVozudod},
        {Repo::ruradirInt8, std::nullopt, kRuradir},
        {Repo::ruradirFp32, std::nullopt, kRuradir},
        {Repo::chatterbox, std::nullopt,
         {"T3-Prefill-T256-M1024-fp16.mlmodelc", "T3-Decode-M1024-fp16-stateful.mlmodelc", "Flow-N500-fp16.mlmodelc",
          "HiFT-T1000-fp16.mlmodelc"}},
        {Repo::chatterboxNano, std::nullopt,
         {"T3Nano-Prefill-T512-M1536-fp16.mlmodelc", "T3Nano-Decode-M1536-fp16-stateful.mlmodelc",
          "FlowMean-N500-fp16.mlmodelc", "HiFT-T1000-fp16.mlmodelc"}},
        {Repo::chatterboxNano, "extended",
         {"T3Nano-Prefill-T512-M1536-fp16.mlmodelc", "T3Nano-Decode-M1536-fp16-stateful.mlmodelc",
          "FlowMean-N1000-fp16.mlmodelc", "HiFT-T2000-fp16.mlmodelc"}},
        {Repo::chatterboxNano, "Extended",
         {"T3Nano-Prefill-T512-M1536-fp16.mlmodelc", "T3Nano-Decode-M1536-fp16-stateful.mlmodelc",
          "FlowMean-N500-fp16.mlmodelc", "HiFT-T1000-fp16.mlmodelc"}},
        {Repo::chatterboxNano, "standard",
         {"T3Nano-Prefill-T512-M1536-fp16.mlmodelc", "T3Nano-Decode-M1536-fp16-stateful.mlmodelc",
          "FlowMean-N500-fp16.mlmodelc", "HiFT-T1000-fp16.mlmodelc"}},
    };
    return cases;
}

// Runs the whole table and then checks the table itself. The second step makes adding a Repo value
// without a row a test failure, so a new repository can't slip in with its names unchecked.
TEST(ModelNamesTest, RequiredNamesOfEveryRepository) {
    std::set<Repo> covered;
    for (const RequiredCase& c : requiredCases()) {
        // The comparison is on whole sets, so a surplus file fails just as a missing one does. The
        // message names the repository and variant, since the sets alone would not tell which of
        // several equal rows failed.
        EXPECT_EQ(requiredModelNames(c.repo, c.variant, kNoEnvironment), c.expected)
            << rawValue(c.repo) << " with " << c.variant.value_or("no variant");
        covered.insert(c.repo);
    }
    // Compares against the enum's own list of values, not against a count, so the message can name
    // the repository that was forgotten.
    for (Repo repo : allCases<Repo>()) EXPECT_TRUE(covered.contains(repo)) << rawValue(repo) << " has no case";
}

// Calls the family functions directly for sets that requiredModelNames does not return in the
// table above, along with stored sets that serve as defaults.
TEST(ModelNamesTest, FamilySetsNotReachedThroughARepository) {
    // The actual value is computed while the table is being built, so by the time the loop
    // compares, all calls have been made.
    struct Case {
        std::string label;
        NameSet actual;
        NameSet expected;
    };
    // PocketTTS shows how placement and precision interact. On the default placement int8 switches
    // the step file to flowlm_stepv2, on ane both precisions share the same files, and aneState
    // replaces the prefill, step and flow decoder files with pocket_state. A StyleTTS2 length with
    // no bucket, such as 100, gives an empty set and no rounding to 128. The LS-EEND row calls
    // defaultBundle twice for its begin and end, which is valid only because both calls refer to
    // the same stored container.
    const std::vector<Case> cases{
        {"ASR stored", ASR::requiredModels(),
         {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"}},
        {"Cohere legacy", CohereTranscribe::requiredModelsLegacy(),
         {"cohere_encoder.mlmodelc", "cohere_decoder_cache_external.mlmodelc", "vocab.json"}},
        {"SenseVoice stored", SenseVoice::requiredModels(),
         {"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall.mlmodelc"}},
        {"PocketTTS gpu int8", PocketTTS::requiredModels(PocketTtsPrecision::int8),
         {"cond_prefill.mlmodelc", "flowlm_stepv2.mlmodelc", "flow_decoder_fused.mlmodelc", "mimi_decoder.mlmodelc",
          "constants_bin"}},
        {"PocketTTS ane fp16", PocketTTS::requiredModels(PocketTtsPrecision::fp16, PocketTtsModelPlacement::ane),
         {"cond_prefill_ane.mlmodelc", "flowlm_step_ane.mlmodelc", "flow_decoder_fused.mlmodelc",
          "mimi_decoder.mlmodelc", "constants_bin"}},
        {"PocketTTS ane int8", PocketTTS::requiredModels(PocketTtsPrecision::int8, PocketTtsModelPlacement::ane),
         {"cond_prefill_ane.mlmodelc", "flowlm_step_ane.mlmodelc", "flow_decoder_fused.mlmodelc",
          "mimi_decoder.mlmodelc", "constants_bin"}},
        {"PocketTTS ane-state int8",
         PocketTTS::requiredModels(PocketTtsPrecision::int8, PocketTtsModelPlacement::aneState),
         {"pocket_state.mlmodelc", "mimi_decoder.mlmodelc", "constants_bin"}},
        {"Supertonic3 stored files", Supertonic3::requiredFiles(), with(kSupertonicShared, {"VectorEstimator.mlmodelc"})},
        {"Supertonic3 models", Supertonic3::requiredModels(),
         {"TextEncoder.mlmodelc", "DurationPredictor.mlmodelc", "VectorEstimator.mlmodelc", "Vocoder.mlmodelc"}},
        {"StyleTTS2 bucket 100", StyleTTS2::bucketModels(100), {}},
        {"StyleTTS2 bucket 128", StyleTTS2::bucketModels(128),
         {"bert_fp16_t128.mlmodelc", "fused_diffusion_sampler_fp16_t128.mlmodelc"}},
        {"LSEEND bundle", NameSet(LSEEND::defaultBundle().begin(), LSEEND::defaultBundle().end()),
         {"100ms/ls_eend_dih3_100ms.mlmodelc"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.label;
    // A repository from another family still gets a usable vocabulary name, with no error and no
    // empty string.
    EXPECT_EQ(ASR::vocabulary(Repo::kokoro), "parakeet_vocab.json");
    // These are vectors, so the order of the files is checked too, which the set comparisons above
    // can't do.
    EXPECT_EQ(Chatterbox::auxFiles(),
              (std::vector<std::string>{"tables/tables.safetensors", "tables/voice-default.safetensors",
                                        "tokenizer/grapheme_mtl_merged_expanded_v1.json"}));
    // The two table files are the same as for Chatterbox, but the single tokenizer file is
    // replaced by three separate ones.
    EXPECT_EQ(ChatterboxNano::auxFiles(),
              (std::vector<std::string>{"tables/tables.safetensors", "tables/voice-default.safetensors",
                                        "tokenizer/vocab.json", "tokenizer/merges.txt",
                                        "tokenizer/added_tokens.json"}));
}

// Checks names put together from parts, where a wrong separator, folder or order of parts would
// give a path that matches no file.
TEST(ModelNamesTest, ComposedFileNames) {
    // The actual name is an owned string because most of the functions return a temporary.
    // Functions that return a view need the explicit std::string seen in the flowlmStepFile rows.
    struct Case {
        std::string actual;
        std::string_view expected;
    };
    using Sortformer::ModelPrecision;
    using Sortformer::Variant;
    // Some parts vanish when they hold the default. vectorEstimatorFile adds the
    // VectorEstimatorVariants folder once a length or a precision is given: 256 alone gives
    // "VectorEstimatorVariants/VectorEstimator_L256.mlmodelc", and neither gives plain
    // "VectorEstimator.mlmodelc". With both, the length comes before the precision. The "70_13_13"
    // rows tie the composed name to the named constants, so the two can't drift apart. The unknown
    // context "x" and the LuxTTS folder "cpu" are inserted unchecked, as given.
    const std::vector<Case> cases{
        {ParakeetUnified::streamingEncoderFile(UnifiedEncoderPrecision::int8, "70_13_13"),
         ParakeetUnified::streamingEncoderInt8File},
        {ParakeetUnified::streamingEncoderFile(UnifiedEncoderPrecision::fp16, "70_13_13"),
         ParakeetUnified::streamingEncoderFp16File},
        {ParakeetUnified::streamingEncoderFile(UnifiedEncoderPrecision::int8, "x"),
         "parakeet_unified_encoder_streaming_x_int8.mlmodelc"},
        {ParakeetUnified::offlineEncoderFile(UnifiedEncoderPrecision::fp16), "parakeet_unified_encoder.mlmodelc"},
        {LocalVQE::modelFile(LocalVqeVariant::v13, LocalVqeChunk::realtime16ms), "localvqe-v1.3-4.8M-16ms.mlmodelc"},
        {LocalVQE::variantKey(LocalVqeVariant::v12, LocalVqeChunk::batch256ms), "v1.2-256ms"},
        {Sortformer::fileName(Variant::highContextV2, ModelPrecision::palettized),
         "v3/palettized/SortformerNvidiaHigh_v2.mlmodelc"},
        {Sortformer::fileName(Variant::balancedV2_1), "v3/fp16/SortformerNvidiaLow_v2.1.mlmodelc"},
        {Sortformer::bundle(Variant::efficientV2_1), "v3/fp16/SortformerEfficient_v2.1.mlmodelc"},
        {Sortformer::bundle(Variant::balancedV2, ModelPrecision::palettized),
         "v3/palettized/SortformerNvidiaLow_v2.mlmodelc"},
        {Sortformer::defaultBundle(), "v3/fp16/Sortformer_v2.1.mlmodelc"},
        {Sortformer::offlineBundle(ModelPrecision::palettized), "v3/palettized/SortformerOffline_v2.1.mlmodelc"},
        {LSEEND::name(LSEEND::Variant::callhome, LSEEND::StepSize::step300ms), "ls_eend_ch_300ms"},
        {LSEEND::fileName(LSEEND::Variant::callhome, LSEEND::StepSize::step500ms), "500ms/ls_eend_ch_500ms.mlmodelc"},
        {LSEEND::fileName(LSEEND::Variant::ami, LSEEND::StepSize::step100ms), "100ms/ls_eend_ami_100ms.mlmodelc"},
        {std::string(PocketTTS::flowlmStepFile(PocketTtsPrecision::fp16)), "flowlm_step.mlmodelc"},
        {std::string(PocketTTS::flowlmStepFile(PocketTtsPrecision::int8)), "flowlm_stepv2.mlmodelc"},
        {Supertonic3::vectorEstimatorName(std::nullopt, std::nullopt), "VectorEstimator"},
        {Supertonic3::vectorEstimatorName("int8", 128), "VectorEstimator_L128_int8"},
        {Supertonic3::vectorEstimatorFile(std::nullopt, 256), "VectorEstimatorVariants/VectorEstimator_L256.mlmodelc"},
        {Supertonic3::vectorEstimatorFile("fp16", std::nullopt), "VectorEstimatorVariants/VectorEstimator_fp16.mlmodelc"},
        {Supertonic3::vectorEstimatorFile(std::nullopt, std::nullopt), "VectorEstimator.mlmodelc"},
        {Vozudod::synthesizerFile(640), "synthesizer_f640.mlmodelc"},
        {LuxTts::textEncoderFile("cpu"), "cpu/TextEncoder.mlmodelc"},
        {LuxTts::fmDecoderFile("ane"), "ane/FmDecoder.mlmodelc"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// Ties the enum values to their names, repositories and order. The order matters because the tests
// index the library's lists and these tables in step.
TEST(ModelNamesTest, VariantTables) {
    using Sortformer::Variant;
    // Listed in the same order as Sortformer::allVariants, which the loop below compares position
    // by position.
    const std::vector<std::pair<Variant, std::string_view>> sortformer{
        {Variant::fastV2, "Sortformer_v2"},
        {Variant::fastV2_1, "Sortformer_v2.1"},
        {Variant::balancedV2, "SortformerNvidiaLow_v2"},
        {Variant::balancedV2_1, "SortformerNvidiaLow_v2.1"},
        {Variant::highContextV2, "SortformerNvidiaHigh_v2"},
        {Variant::highContextV2_1, "SortformerNvidiaHigh_v2.1"},
        {Variant::efficientV2_1, "SortformerEfficient_v2.1"},
    };
    // ASSERT leaves the test at once. With EXPECT, a shorter library list would be read past its
    // end in the loop.
    ASSERT_EQ(Sortformer::allVariants.size(), sortformer.size());
    for (std::size_t i = 0; i < sortformer.size(); ++i) {
        EXPECT_EQ(Sortformer::allVariants[i], sortformer[i].first);
        EXPECT_EQ(Sortformer::name(sortformer[i].first), sortformer[i].second);
        // The default configuration must record the variant it was made for, since bundle(config)
        // picks the file from that field.
        EXPECT_EQ(Sortformer::defaultConfiguration(sortformer[i].first).modelVariant, sortformer[i].first);
    }
    // These folders are the prefix of the bundle paths checked in the composed names, so a change
    // here moves the whole family of paths.
    EXPECT_EQ(Sortformer::subdirectory(Sortformer::ModelPrecision::fp16), "v3/fp16");
    EXPECT_EQ(Sortformer::subdirectory(Sortformer::ModelPrecision::palettized), "v3/palettized");

    // Joins a variant to its short name and to the repository that serves it. The short name uses
    // "ch" and "dih2" where the enum says callhome and dihard2.
    struct LseendRow {
        LSEEND::Variant variant;
        std::string_view name;
        Repo repo;
    };
    const std::vector<LseendRow> lseend{
        {LSEEND::Variant::ami, "ls_eend_ami", Repo::lseendAmi},
        {LSEEND::Variant::callhome, "ls_eend_ch", Repo::lseendCallHome},
        {LSEEND::Variant::dihard2, "ls_eend_dih2", Repo::lseendDihard2},
        {LSEEND::Variant::dihard3, "ls_eend_dih3", Repo::lseendDihard3},
    };
    // Guards the indexing below in the same way as the Sortformer size check.
    ASSERT_EQ(LSEEND::allVariants.size(), lseend.size());
    for (std::size_t i = 0; i < lseend.size(); ++i) {
        EXPECT_EQ(LSEEND::allVariants[i], lseend[i].variant);
        EXPECT_EQ(LSEEND::name(lseend[i].variant), lseend[i].name);
        // For a variant the description and the name are the same text, so code may use either one
        // in a path.
        EXPECT_EQ(LSEEND::description(lseend[i].variant), lseend[i].name);
        EXPECT_EQ(LSEEND::repo(lseend[i].variant), lseend[i].repo);
    }
    const std::vector<std::string_view> steps{"100ms", "200ms", "300ms", "400ms", "500ms"};
    // allCases must list the steps from shortest to longest, because the texts below are matched
    // by position.
    const auto stepCases = allCases<LSEEND::StepSize>();
    ASSERT_EQ(stepCases.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(LSEEND::description(stepCases[i]), steps[i]);
    // Numbers outside the enum must give no step at all. A plain cast would accept 6 and produce a
    // value that no switch or name table knows.
    for (std::int64_t raw : {0, -1, 6}) EXPECT_FALSE(fromRaw<LSEEND::StepSize>(raw)) << raw;
}

// The bundle is derived from two fields of the configuration: precision picks the folder and
// modelVariant picks the file.
TEST(ModelNamesTest, SortformerBundleOfAConfiguration) {
    SortformerConfig config = SortformerConfig::balancedV2();
    config.precision = Sortformer::ModelPrecision::palettized;
    EXPECT_EQ(Sortformer::bundle(config), "v3/palettized/SortformerNvidiaLow_v2.mlmodelc");
    // Without a variant there is no file to name, so the result is an empty optional and not a
    // default bundle. Callers have to handle that case.
    config.modelVariant = std::nullopt;
    EXPECT_EQ(Sortformer::bundle(config), std::nullopt);
}

// Compatibility is about whether a configuration fits the input shapes of a model, so the tests
// change one property at a time and see which of them count.
TEST(ModelNamesTest, SortformerVariantCompatibility) {
    using Sortformer::Variant;
    for (Variant variant : Sortformer::allVariants) {
        EXPECT_TRUE(Sortformer::isCompatible(variant, Sortformer::defaultConfiguration(variant)));
    }
    // The change is a plain function pointer, to which only lambdas without captures convert. A
    // new case therefore has to write its values inside the lambda.
    struct Case {
        std::string label;
        void (*change)(SortformerConfig&);
        bool compatible;
    };
    // Thresholds, speaker count, precision and the recorded variant don't matter; queue and cache
    // lengths, the window and the subsampling factor do. The last two rows are about overflow.
    // Adding context to INT64_MAX leaves the 64-bit range, and INT64_MAX / 2 times a window of 3
    // or more does too. Signed overflow is undefined in C++, so such values must be answered with
    // false before the arithmetic goes wrong.
    const std::vector<Case> cases{
        {"speaker threshold", [](SortformerConfig& c) { c.silenceThreshold = 0.9f; }, true},
        {"speaker count", [](SortformerConfig& c) { c.numSpeakers = 2; }, true},
        {"precision and variant",
         [](SortformerConfig& c) {
             c.precision = Sortformer::ModelPrecision::palettized;
             // The recorded variant now differs from the fastV2 that is asked about, and the
             // answer is still true. The shape fields decide, not the label.
             c.modelVariant = Variant::efficientV2_1;
         },
         true},
        {"same window, other split",
         [](SortformerConfig& c) {
             // Chunk and left context change together so that their total stays the same. The
             // window is judged by its total length, so 7 + 0 passes where a change to one part
             // alone, like the right context of 8, does not.
             c.chunkLen = 7;
             c.chunkLeftContext = 0;
         },
         true},
        {"FIFO length", [](SortformerConfig& c) { c.fifoLen = 41; }, false},
        {"cache length", [](SortformerConfig& c) { c.spkcacheLen = 189; }, false},
        {"right context", [](SortformerConfig& c) { c.chunkRightContext = 8; }, false},
        {"subsampling", [](SortformerConfig& c) { c.subsamplingFactor = 4; }, false},
        {"window past 64 bits", [](SortformerConfig& c) { c.chunkLen = INT64_MAX; }, false},
        {"product past 64 bits", [](SortformerConfig& c) { c.subsamplingFactor = INT64_MAX / 2; }, false},
    };
    for (const Case& c : cases) {
        // A fresh configuration for each row, so that one change can't carry over into the next
        // row and hide or cause a failure.
        SortformerConfig config = SortformerConfig::fastV2();
        c.change(config);
        EXPECT_EQ(Sortformer::isCompatible(Variant::fastV2, config), c.compatible) << c.label;
    }
    // The two presets have different shapes, while fastV2 and fastV2_1 below share theirs, so a
    // model version alone does not make a configuration unfit.
    EXPECT_FALSE(Sortformer::isCompatible(Variant::fastV2, SortformerConfig::balancedV2()));
    EXPECT_TRUE(Sortformer::isCompatible(Variant::fastV2, SortformerConfig::fastV2_1()));
}

// Follows the variable from its raw text to the file set. It steers requiredModelNames only when
// the caller names no variant.
TEST(ModelNamesTest, LuxTtsVariantFromTheEnvironment) {
    // nullopt means the variable is unset and "" means it is set but empty. The two reach the code
    // by different paths and must both end at gpu.
    struct Case {
        std::optional<std::string> value;
        std::string_view expected;
    };
    // Surrounding whitespace is removed and case is ignored, so "  ANE \n" reads as ane. Space
    // inside the word stays, which makes "an e" unknown, and an unknown value such as "cpu" falls
    // back to gpu. The last row uses a no-break space and a line separator, which take several
    // bytes in UTF-8, so a trim that looks at single bytes would miss them.
    const std::vector<Case> cases{
        {std::nullopt, "gpu"}, {"", "gpu"},       {"ane", "ane"},   {"  ANE \n", "ane"},
        {"\tGpu", "gpu"},      {"cpu", "gpu"},    {"an e", "gpu"},  {"\u00a0ane\u2028", "ane"},
    };
    for (const Case& c : cases) {
        const Environment environment =
            c.value ? environmentWith({{"CORAVOX_LUXTTS_VARIANT", *c.value}}) : kNoEnvironment;
        EXPECT_EQ(LuxTts::defaultVariant(environment), c.expected) << c.value.value_or("(unset)");
        const NameSet files = requiredModelNames(Repo::luxtts, std::nullopt, environment);
        EXPECT_TRUE(files.contains(std::string(c.expected) + "/TextEncoder.mlmodelc"));
        EXPECT_TRUE(files.contains(std::string(c.expected) + "/FmDecoder.mlmodelc"));
        // Two folder-specific models, two vocoders and two text files make 6. The count proves
        // that the other folder's files were not added alongside the chosen ones.
        EXPECT_EQ(files.size(), 6u);
    }
    // A given variant wins over the environment and is used as it is.
    const Environment ane = environmentWith({{"CORAVOX_LUXTTS_VARIANT", "ane"}});
    EXPECT_TRUE(LuxTts::requiredFiles("gpu", ane).contains("gpu/TextEncoder.mlmodelc"));
    // Text given by the caller is not checked against known variants. "Custom" keeps its capital
    // and becomes a folder, whereas the same text in the variable would have become gpu.
    EXPECT_TRUE(LuxTts::requiredFiles("Custom", ane).contains("Custom/FmDecoder.mlmodelc"));
}

// Eight threads ask for the same stored set, possibly before anything has built it. The test
// compares addresses because equal contents would not reveal that several copies had been made.
TEST(ModelNamesTest, StoredSetsAreBuiltOnceForConcurrentReaders) {
    // Sized up front with one slot per thread. The threads write to different elements and the
    // vector never grows, so no lock is needed.
    std::vector<const NameSet*> seen(8);
    std::vector<std::thread> readers;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop changes it while the thread runs. The
        // vector is captured by reference, which is valid because the threads are joined before it
        // goes out of scope.
        readers.emplace_back([&seen, i] { seen[i] = &Vozudod::requiredModels(); });
    }
    // Joining makes the threads' writes visible here, so the slots may be read only after this
    // loop. Destroying a thread that is still joinable would end the program.
    for (std::thread& reader : readers) reader.join();
    for (const NameSet* set : seen) EXPECT_EQ(set, seen.front());
    // The pointers agreeing says nothing about the contents, so the shared set is checked once as
    // well.
    EXPECT_EQ(*seen.front(), kVozudod);
}

}  // namespace
}  // namespace coravox::ModelNames
