/*
 * Gives each model family a namespace holding its file names and the functions that combine them
 * into required sets. Many names come as a pair, a bare model name and the same name with its
 * extension, written out separately, so both halves must be edited together. Short names such as
 * encoder and requiredModels recur across families with different values, which makes the
 * namespace qualifier part of the meaning. requiredModelNames at the end is the single entry that
 * goes from a Repo and an optional variant text to the matching family. The environment is read
 * only to choose a LuxTts variant.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/system/environment.h"

// The model file names of every model family, and the entries a repository's
// local folder must hold before its models load. A name is a path relative to
// the repository folder with "/" between levels; ".mlmodelc" names a compiled
// model folder.
//
// Stored sets are functions without arguments that build their set once and
// hand out the same one from then on; the other functions build a new value
// on every call.

namespace coravox {

namespace ModelNames {

using NameSet = std::set<std::string>;

// ---- Recognition -----------------------------------------------------------

namespace ASR {
// The constants view string literals, which live for the whole program, so a view may be stored or
// returned freely. Being inline, each is one object shared by all the sources that include the
// header.
inline constexpr std::string_view preprocessor = "Preprocessor";
inline constexpr std::string_view encoder = "Encoder";
inline constexpr std::string_view decoder = "Decoder";
// The bare name is "JointDecision", not "Joint", so it cannot be derived from the constant's own
// name.
inline constexpr std::string_view joint = "JointDecision";
inline constexpr std::string_view ctcHead = "CtcHead";
inline constexpr std::string_view preprocessorFile = "Preprocessor.mlmodelc";
inline constexpr std::string_view encoderFile = "Encoder.mlmodelc";
inline constexpr std::string_view decoderFile = "Decoder.mlmodelc";
inline constexpr std::string_view jointFile = "JointDecision.mlmodelc";
// The ASR sets below leave this model out, so a folder can satisfy them without holding it.
inline constexpr std::string_view ctcHeadFile = "CtcHead.mlmodelc";
// Replaces jointFile in requiredModelsV3 and in the set of the parakeetRedux, parakeetUltra and
// phonon2 repositories.
inline constexpr std::string_view jointV3File = "JointDecisionv3.mlmodelc";
inline constexpr std::string_view encoderV2File = "Encoder_v2.mlmodelc";
inline constexpr std::string_view encoderInt4File = "EncoderInt4.mlmodelc";
// This name is not part of the ASR sets, so a complete set of models says nothing about whether
// the vocabulary is there.
inline constexpr std::string_view vocabularyFile = "parakeet_vocab.json";
// Every repository shares the one vocabulary name.
std::string vocabulary(Repo repo);
// Four entries: preprocessor, encoder, decoder and joint, each in its unsuffixed form.
const NameSet& requiredModels();
// Without an encoder file.
const NameSet& requiredModelsFused();
// Returned by value because the encoder entry depends on the argument; keep the result in a
// variable when it is used more than once.
NameSet requiredModelsV3(ParakeetEncoderPrecision precision);
}  // namespace ASR

namespace TDTJa {
inline constexpr std::string_view preprocessor = "Preprocessor";
inline constexpr std::string_view encoder = "Encoder";
// The decoder and joint carry "v2" in their values although the constants do not show it. They are
// therefore different entries from the ASR files of the same constant names.
inline constexpr std::string_view decoder = "Decoderv2";
inline constexpr std::string_view joint = "Jointerv2";
inline constexpr std::string_view preprocessorFile = "Preprocessor.mlmodelc";
inline constexpr std::string_view encoderFile = "Encoder.mlmodelc";
inline constexpr std::string_view decoderFile = "Decoderv2.mlmodelc";
inline constexpr std::string_view jointFile = "Jointerv2.mlmodelc";
inline constexpr std::string_view vocabularyFile = "vocab.json";
// Holds the four models only; "vocab.json" has to be checked separately.
const NameSet& requiredModels();
}  // namespace TDTJa

namespace CTC {
inline constexpr std::string_view melSpectrogram = "MelSpectrogram";
// In this family the suffix Path plays the part that File has elsewhere.
inline constexpr std::string_view melSpectrogramPath = "MelSpectrogram.mlmodelc";
inline constexpr std::string_view audioEncoder = "AudioEncoder";
inline constexpr std::string_view audioEncoderPath = "AudioEncoder.mlmodelc";
inline constexpr std::string_view vocabularyPath = "vocab.json";
// Serves both parakeetCtc110m and parakeetCtc06b, so a change here alters what both repositories
// must hold.
const NameSet& requiredModels();
}  // namespace CTC

namespace Canary {
inline constexpr std::string_view preprocessor = "Preprocessor";
inline constexpr std::string_view projection = "Projection";
// The encoder and decoder have no constants with an extension. requiredModels picks one of the
// three base names by precision and appends ".mlmodelc".
inline constexpr std::string_view encoder = "Encoder";
inline constexpr std::string_view encoderInt4 = "EncoderInt4";
inline constexpr std::string_view encoderInt8 = "EncoderInt8";
inline constexpr std::string_view decoder = "Decoder";
inline constexpr std::string_view decoderInt4 = "DecoderInt4";
inline constexpr std::string_view decoderInt8 = "DecoderInt8";
inline constexpr std::string_view preprocessorFile = "Preprocessor.mlmodelc";
inline constexpr std::string_view projectionFile = "Projection.mlmodelc";
inline constexpr std::string_view vocabularyFile = "vocab.json";
// The vocabulary is included here, unlike in the ASR, TDTJa and CTC sets.
NameSet requiredModels(CanaryPrecision precision);
}  // namespace Canary

namespace CohereTranscribe {
inline constexpr std::string_view encoder = "cohere_encoder";
inline constexpr std::string_view decoderCacheExternal = "cohere_decoder_cache_external";
inline constexpr std::string_view decoderCacheExternalV2 = "cohere_decoder_cache_external_v2";
inline constexpr std::string_view encoderCompiledFile = "cohere_encoder.mlmodelc";
inline constexpr std::string_view decoderCacheExternalCompiledFile = "cohere_decoder_cache_external.mlmodelc";
// The decoder that requiredModels asks for; requiredModelsLegacy asks for the one above it
// instead.
inline constexpr std::string_view decoderCacheExternalV2CompiledFile = "cohere_decoder_cache_external_v2.mlmodelc";
inline constexpr std::string_view vocab = "vocab.json";
// Three entries: the encoder, the v2 decoder and the vocabulary.
const NameSet& requiredModels();
const NameSet& requiredModelsLegacy();
}  // namespace CohereTranscribe

namespace ParaformerZh {
inline constexpr std::string_view preprocessor = "ParaformerPreprocessor";
inline constexpr std::string_view encoder = "ParaformerEncoder";
inline constexpr std::string_view encoderInt8 = "ParaformerEncoder_int8";
inline constexpr std::string_view cifAlphas = "ParaformerCifAlphas";
inline constexpr std::string_view decoder = "ParaformerDecoder";
inline constexpr std::string_view decoderInt8 = "ParaformerDecoder_int8";
inline constexpr std::string_view preprocessorFile = "ParaformerPreprocessor.mlmodelc";
inline constexpr std::string_view encoderFile = "ParaformerEncoder.mlmodelc";
inline constexpr std::string_view encoderInt8File = "ParaformerEncoder_int8.mlmodelc";
inline constexpr std::string_view cifAlphasFile = "ParaformerCifAlphas.mlmodelc";
inline constexpr std::string_view decoderFile = "ParaformerDecoder.mlmodelc";
inline constexpr std::string_view decoderInt8File = "ParaformerDecoder_int8.mlmodelc";
inline constexpr std::string_view vocabularyFile = "vocab.json";
// Both precisions; the vocabulary is not in it.
const NameSet& requiredModels();
}  // namespace ParaformerZh

namespace SenseVoice {
inline constexpr std::string_view preprocessor = "SenseVoicePreprocessor";
inline constexpr std::string_view encoder = "SenseVoiceSmall";
inline constexpr std::string_view encoderInt8 = "SenseVoiceSmall_int8";
inline constexpr std::string_view encoderFp32 = "SenseVoiceSmall_fp32";
inline constexpr std::string_view preprocessorFile = "SenseVoicePreprocessor.mlmodelc";
inline constexpr std::string_view encoderFile = "SenseVoiceSmall.mlmodelc";
inline constexpr std::string_view encoderInt8File = "SenseVoiceSmall_int8.mlmodelc";
inline constexpr std::string_view encoderFp32File = "SenseVoiceSmall_fp32.mlmodelc";
inline constexpr std::string_view vocabularyFile = "vocab.json";
// The same two entries as the overload below gives for no precision, but as a stored set and not a
// fresh copy.
const NameSet& requiredModels();
// "int8" and "fp32" pick their encoder; any other text or none the default one.
NameSet requiredModels(std::optional<std::string_view> precision);
}  // namespace SenseVoice

namespace ParakeetUnified {
// The two streaming constants spell out what streamingEncoderFile returns for the context suffix
// "70_13_13". A change to the pattern in that function has to be repeated here.
inline constexpr std::string_view streamingEncoderInt8File = "parakeet_unified_encoder_streaming_70_13_13_int8.mlmodelc";
inline constexpr std::string_view streamingEncoderFp16File = "parakeet_unified_encoder_streaming_70_13_13.mlmodelc";
inline constexpr std::string_view offlineEncoderInt8File = "parakeet_unified_encoder_int8.mlmodelc";
// The fp16 file is the one without a suffix, so the plain name does not mean that the precision is
// unspecified.
inline constexpr std::string_view offlineEncoderFp16File = "parakeet_unified_encoder.mlmodelc";
inline constexpr std::string_view decoderFile = "parakeet_unified_decoder.mlmodelc";
inline constexpr std::string_view jointDecisionFile = "parakeet_unified_joint_decision_single_step.mlmodelc";
inline constexpr std::string_view vocab = "vocab.json";
inline constexpr std::string_view metadata = "metadata.json";
// The suffix goes into the name unchecked and without added digits or separators, so it must be in
// the form used in the file name, such as "70_13_13".
std::string streamingEncoderFile(UnifiedEncoderPrecision precision, std::string_view contextSuffix);
std::string offlineEncoderFile(UnifiedEncoderPrecision precision);
// The shared files; an "offline…" variant adds its offline encoder (fp16 when
// it ends in "fp16", else int8). No streaming encoder is in it.
NameSet requiredModels(std::optional<std::string_view> variant);
}  // namespace ParakeetUnified

namespace CuaS1Forms {
inline constexpr std::string_view model = "cua_s1_forms_fp16_options32";
inline constexpr std::string_view modelFile = "cua_s1_forms_fp16_options32.mlmodelc";
const NameSet& requiredModels();
}  // namespace CuaS1Forms

// ---- Streaming recognition, voice activity, enhancement ---------------------

namespace ParakeetEOU {
inline constexpr std::string_view encoder = "streaming_encoder";
inline constexpr std::string_view decoder = "decoder";
inline constexpr std::string_view joint = "joint_decision";
inline constexpr std::string_view encoderFile = "streaming_encoder.mlmodelc";
inline constexpr std::string_view decoderFile = "decoder.mlmodelc";
inline constexpr std::string_view jointFile = "joint_decision.mlmodelc";
inline constexpr std::string_view vocab = "vocab.json";
// Shared by the parakeetEou160, parakeetEou320 and parakeetEou1280 repositories, whose folders
// therefore use the same file names.
const NameSet& requiredModels();
}  // namespace ParakeetEOU

namespace NemotronStreaming {
inline constexpr std::string_view preprocessor = "preprocessor";
inline constexpr std::string_view encoder = "encoder";
inline constexpr std::string_view decoder = "decoder";
inline constexpr std::string_view joint = "joint";
// Lower case is significant: in a NameSet "preprocessor.mlmodelc" and the ASR family's
// "Preprocessor.mlmodelc" are two different entries.
inline constexpr std::string_view preprocessorFile = "preprocessor.mlmodelc";
inline constexpr std::string_view encoderFile = "encoder.mlmodelc";
inline constexpr std::string_view decoderFile = "decoder.mlmodelc";
inline constexpr std::string_view jointFile = "joint.mlmodelc";
// Lies one level down, in a folder called "encoder", while the other entries of this family sit at
// the top of the repository folder.
inline constexpr std::string_view encoderInt8File = "encoder/encoder_int8.mlmodelc";
inline constexpr std::string_view decoderJointFile = "decoder_joint.mlmodelc";
// The tokenizer and the metadata are part of this family's required set, so plain JSON files are
// checked along with the models.
inline constexpr std::string_view tokenizer = "tokenizer.json";
inline constexpr std::string_view metadata = "metadata.json";
// With the int8 encoder, not "encoder.mlmodelc".
const NameSet& requiredModels();
}  // namespace NemotronStreaming

namespace NemotronMultilingualStreaming {
inline constexpr std::string_view preprocessor = "preprocessor";
inline constexpr std::string_view encoder = "encoder";
inline constexpr std::string_view decoder = "decoder";
inline constexpr std::string_view joint = "joint";
// This family has no requiredModels of its own. requiredModelNames lists these four compiled files
// with three further joint models that it names by literal.
inline constexpr std::string_view preprocessorFile = "preprocessor.mlmodelc";
inline constexpr std::string_view encoderFile = "encoder.mlmodelc";
inline constexpr std::string_view decoderFile = "decoder.mlmodelc";
inline constexpr std::string_view jointFile = "joint.mlmodelc";
// An ".mlpackage" is Core ML's uncompiled form and must be compiled before it can be loaded. The
// required set names the ".mlmodelc" forms only.
inline constexpr std::string_view preprocessorPackage = "preprocessor.mlpackage";
inline constexpr std::string_view encoderPackage = "encoder.mlpackage";
inline constexpr std::string_view decoderPackage = "decoder.mlpackage";
inline constexpr std::string_view jointPackage = "joint.mlpackage";
// Neither the tokenizer nor the metadata is in the required set of nemotronMultilingual, in
// contrast to NemotronStreaming.
inline constexpr std::string_view tokenizer = "tokenizer.json";
inline constexpr std::string_view metadata = "metadata.json";
}  // namespace NemotronMultilingualStreaming

namespace VAD {
inline constexpr std::string_view sileroVad = "silero-vad-unified-256ms-v6.2.1";
// The version is part of the file name, so moving to another model means changing this line and
// the bare name together.
inline constexpr std::string_view sileroVadFile = "silero-vad-unified-256ms-v6.2.1.mlmodelc";
const NameSet& requiredModels();
}  // namespace VAD

namespace FsmnVad {
inline constexpr std::string_view preprocessor = "FsmnVadPreprocessor";
inline constexpr std::string_view preprocessorFile = "FsmnVadPreprocessor.mlmodelc";
inline constexpr std::string_view scorer = "FsmnVad";
inline constexpr std::string_view scorerFile = "FsmnVad.mlmodelc";
const NameSet& requiredModels();
}  // namespace FsmnVad

namespace LocalVQE {
// "localvqe-v1.3-4.8M-16ms.mlmodelc"
std::string modelFile(LocalVqeVariant variant, LocalVqeChunk chunk);
// "v1.3-16ms"
std::string variantKey(LocalVqeVariant variant, LocalVqeChunk chunk);
// Combines each variant with each chunk length, so an enumerator added to either type widens the
// set by itself.
NameSet allModels();
// The one model whose variant key equals the text, else all four.
NameSet requiredModels(std::optional<std::string_view> variant);
}  // namespace LocalVQE

// ---- Diarization -----------------------------------------------------------

namespace Diarizer {
inline constexpr std::string_view segmentation = "pyannote_segmentation";
inline constexpr std::string_view segmentationFile = "pyannote_segmentation.mlmodelc";
inline constexpr std::string_view embedding = "wespeaker_v2";
inline constexpr std::string_view embeddingFile = "wespeaker_v2.mlmodelc";
const NameSet& requiredModels();
}  // namespace Diarizer

namespace OfflineDiarizer {
inline constexpr std::string_view segmentation = "Segmentation";
inline constexpr std::string_view fbank = "FBank";
inline constexpr std::string_view embedding = "Embedding";
inline constexpr std::string_view pldaRho = "PldaRho";
inline constexpr std::string_view segmentationFile = "Segmentation.mlmodelc";
inline constexpr std::string_view fbankFile = "FBank.mlmodelc";
inline constexpr std::string_view embeddingFile = "Embedding.mlmodelc";
inline constexpr std::string_view pldaRhoFile = "PldaRho.mlmodelc";
// The Path names are initialised from the File constants and not written out again, so they follow
// any change to them.
inline constexpr std::string_view segmentationPath = segmentationFile;
inline constexpr std::string_view fbankPath = fbankFile;
inline constexpr std::string_view embeddingPath = embeddingFile;
inline constexpr std::string_view pldaRhoPath = pldaRhoFile;
// A parameter file and not a model, yet it belongs to the required set: offline diarization needs
// four models and this JSON file.
inline constexpr std::string_view pldaParameters = "plda-parameters.json";
const NameSet& requiredModels();
}  // namespace OfflineDiarizer

namespace CampPlus {
inline constexpr std::string_view preprocessor = "CamPlusPreprocessor";
inline constexpr std::string_view preprocessorFile = "CamPlusPreprocessor.mlmodelc";
inline constexpr std::string_view model = "CamPlusPlus";
inline constexpr std::string_view modelFile = "CamPlusPlus.mlmodelc";
const NameSet& requiredModels();
}  // namespace CampPlus

namespace Nemotron3 {
// Both assets are raw binary files, not compiled models, and sit at the top of the repository
// folder.
inline constexpr std::string_view silenceEmbeddingFile = "learnable_sil_emb.bin";
inline constexpr std::string_view preEncodeProjectionFile = "pre_encode_proj_t.bin";
inline constexpr std::string_view weightsVersion = "ga-2026-09-23";
// Holds the weights version and a line break.
inline constexpr std::string_view weightsVersionFile = ".coravox-nemotron3-weights";
// Names only the two assets. For a model, requiredModelNames returns the given variant on its own,
// without these assets, so the two cases are separate requests.
const NameSet& requiredAssets();
}  // namespace Nemotron3

namespace Sortformer {
// ModelPrecision is declared with the engine's enumerations.
std::string_view subdirectory(ModelPrecision precision);

// The order has no meaning for the names, which come from a switch in name. A new enumerator needs
// a case there and a place in allVariants.
enum class Variant { fastV2, fastV2_1, balancedV2, balancedV2_1, highContextV2, highContextV2_1, efficientV2_1 };
// The array size is deduced from the list, so no count needs updating. Nothing compares the list
// with the enumeration, though, and requiredModels covers just what is listed.
inline constexpr std::array allVariants{Variant::fastV2,        Variant::fastV2_1,        Variant::balancedV2,
                                        Variant::balancedV2_1,  Variant::highContextV2,   Variant::highContextV2_1,
                                        Variant::efficientV2_1};

// Must equal subdirectory(ModelPrecision::fp16); defaultBundle reads this constant and fileName
// reads the function.
inline constexpr std::string_view modelsSubdirectory = "v3/fp16";
inline constexpr Variant defaultVariant = Variant::fastV2_1;
// This model is not a Variant, so requiredModels does not list it. offlineBundle builds its path,
// for fp16 "v3/fp16/SortformerOffline_v2.1.mlmodelc".
inline constexpr std::string_view offlineModelName = "SortformerOffline_v2.1";

// Returns the bare model name, without folder or extension: balancedV2 gives
// "SortformerNvidiaLow_v2".
std::string_view name(Variant variant);
// defaultConfiguration, isCompatible and the bundle of a configuration are
// declared with SortformerConfig, whose presets they read.
// In the fp16 folder.
std::string fileName(Variant variant);
std::string fileName(Variant variant, ModelPrecision precision);
// The bundle functions return the same path as the fileName overload with the same arguments.
std::string bundle(Variant variant);
std::string bundle(Variant variant, ModelPrecision precision);
std::string defaultBundle();
std::string offlineBundle(ModelPrecision precision);
// The fp16 model of every variant.
NameSet requiredModels();
}  // namespace Sortformer

namespace LSEEND {
// StepSize is declared with the engine's enumerations.
std::string_view description(StepSize step);

// A new enumerator must be added to allVariants and to the switches for the suffix, the
// description and the repository; these are kept separately.
enum class Variant { ami, callhome, dihard2, dihard3 };
inline constexpr std::array allVariants{Variant::ami, Variant::callhome, Variant::dihard2, Variant::dihard3};

std::string_view description(Variant variant);
// Returns the same text as description(Variant), which has no step in it, so by itself it does not
// name a file.
std::string_view name(Variant variant);
// Each variant has a repository of its own, so the variant decides where its models belong while
// the step decides only the path inside.
Repo repo(Variant variant);
// "ls_eend_ch_300ms"
std::string name(Variant variant, StepSize step);
// "100ms/ls_eend_ami_100ms.mlmodelc"
std::string fileName(Variant variant, StepSize step);

// With defaultStep this gives "100ms/ls_eend_dih3_100ms.mlmodelc", the single entry of
// defaultBundle.
inline constexpr Variant defaultVariant = Variant::dihard3;
inline constexpr StepSize defaultStep = StepSize::step100ms;

// A list with exactly one path, the result of fileName; the vector form does not mean that there
// are several files.
std::vector<std::string> bundle(Variant variant, StepSize step);
const std::vector<std::string>& defaultBundle();
// Every variant at every step.
NameSet requiredModels();
}  // namespace LSEEND

// ---- Synthesis and phonemizers ---------------------------------------------

namespace PocketTTS {
inline constexpr std::string_view condStep = "cond_step";
inline constexpr std::string_view condPrefill = "cond_prefill";
inline constexpr std::string_view flowlmStep = "flowlm_step";
inline constexpr std::string_view flowlmStepV2 = "flowlm_stepv2";
inline constexpr std::string_view flowDecoder = "flow_decoder";
inline constexpr std::string_view flowDecoderFused = "flow_decoder_fused";
inline constexpr std::string_view flowlmStepAne = "flowlm_step_ane";
inline constexpr std::string_view condPrefillAne = "cond_prefill_ane";
inline constexpr std::string_view pocketState = "pocket_state";
inline constexpr std::string_view mimiDecoder = "mimi_decoder";
inline constexpr std::string_view mimiEncoder = "mimi_encoderv2";
inline constexpr std::string_view mimiEncoderV3 = "mimi_encoderv3";
// The required sets name the prefill model and not this one, whatever the placement.
inline constexpr std::string_view condStepFile = "cond_step.mlmodelc";
inline constexpr std::string_view condPrefillFile = "cond_prefill.mlmodelc";
// The plain step file is flowlmStepFile(PocketTtsPrecision::fp16).
inline constexpr std::string_view flowlmStepV2File = "flowlm_stepv2.mlmodelc";
// Likewise outside the required sets, where the GPU and ANE placements use the fused decoder
// below.
inline constexpr std::string_view flowDecoderFile = "flow_decoder.mlmodelc";
inline constexpr std::string_view flowDecoderFusedFile = "flow_decoder_fused.mlmodelc";
inline constexpr std::string_view flowlmStepAneFile = "flowlm_step_ane.mlmodelc";
inline constexpr std::string_view condPrefillAneFile = "cond_prefill_ane.mlmodelc";
// Required for the aneState placement only, where it replaces the separate prefill, step and flow
// decoder models.
inline constexpr std::string_view pocketStateFile = "pocket_state.mlmodelc";
inline constexpr std::string_view mimiDecoderFile = "mimi_decoder.mlmodelc";
// The required sets include the mimi decoder but neither encoder version, so code that encodes
// must make sure of its encoder file itself.
inline constexpr std::string_view mimiEncoderFile = "mimi_encoderv2.mlmodelc";
inline constexpr std::string_view mimiEncoderV3File = "mimi_encoderv3.mlmodelc";
// A folder and not a file, hence no extension. It is an entry in the set of each of the three
// placements.
inline constexpr std::string_view constantsBinDir = "constants_bin";
inline constexpr std::string_view speakerProjWeightFile = "speaker_proj_weight.bin";
inline constexpr std::string_view encoderRecoverPinvFile = "encoder_recover_pinv.bin";

// The functions of the multi-function model.
namespace StateFunction {
// Core ML selects a function of a multi-function model by name, so these texts must match the
// names inside the model exactly.
inline constexpr std::string_view writeState = "write_state";
inline constexpr std::string_view prefill = "prefill";
inline constexpr std::string_view generate = "generate";
}  // namespace StateFunction

// int8 runs the second-version step model.
std::string_view flowlmStepFile(PocketTtsPrecision precision);
// The GPU set at fp16.
const NameSet& requiredModels();
// Fixes the placement to GPU, so a caller that wants one of the ANE placements has to use the
// two-argument overload.
NameSet requiredModels(PocketTtsPrecision precision);
// The ANE placements ignore the precision.
NameSet requiredModels(PocketTtsPrecision precision, PocketTtsModelPlacement placement);
}  // namespace PocketTTS

namespace StyleTTS2 {
inline constexpr std::string_view textEncoder = "text_encoder_fp16";
inline constexpr std::string_view bert = "bert_fp16";
inline constexpr std::string_view refEncoder = "ref_encoder_fp16";
inline constexpr std::string_view fusedDiffusionSampler = "fused_diffusion_sampler_fp16";
inline constexpr std::string_view durationPredictor = "duration_predictor_fp16";
// The one base model of this family without "_fp16" in its name; building names by adding that
// suffix would miss it.
inline constexpr std::string_view fusedF0nHarSource = "fused_f0n_har_source";
inline constexpr std::string_view decoderPre = "decoder_pre_fp16";
inline constexpr std::string_view decoderUpsample = "decoder_upsample_fp16";
inline constexpr std::string_view textEncoderFile = "text_encoder_fp16.mlmodelc";
inline constexpr std::string_view bertFile = "bert_fp16.mlmodelc";
inline constexpr std::string_view refEncoderFile = "ref_encoder_fp16.mlmodelc";
inline constexpr std::string_view fusedDiffusionSamplerFile = "fused_diffusion_sampler_fp16.mlmodelc";
inline constexpr std::string_view durationPredictorFile = "duration_predictor_fp16.mlmodelc";
inline constexpr std::string_view fusedF0nHarSourceFile = "fused_f0n_har_source.mlmodelc";
inline constexpr std::string_view decoderPreFile = "decoder_pre_fp16.mlmodelc";
inline constexpr std::string_view decoderUpsampleFile = "decoder_upsample_fp16.mlmodelc";
// The bucket marker follows the precision, as in "bert_fp16_t64". Only the bert and sampler models
// have bucket files.
inline constexpr std::string_view bertT64File = "bert_fp16_t64.mlmodelc";
inline constexpr std::string_view bertT128File = "bert_fp16_t128.mlmodelc";
inline constexpr std::string_view bertT256File = "bert_fp16_t256.mlmodelc";
inline constexpr std::string_view fusedDiffusionSamplerT64File = "fused_diffusion_sampler_fp16_t64.mlmodelc";
inline constexpr std::string_view fusedDiffusionSamplerT128File = "fused_diffusion_sampler_fp16_t128.mlmodelc";
inline constexpr std::string_view fusedDiffusionSamplerT256File = "fused_diffusion_sampler_fp16_t256.mlmodelc";
// The eight base models, none of them tied to a bucket.
const NameSet& requiredModels();
// requiredModels and every bucket file.
const NameSet& allModels();
// The bucket pair of a fixed length (64, 128 or 256); empty for any other.
NameSet bucketModels(std::int64_t t);
}  // namespace StyleTTS2

namespace Supertonic3 {
inline constexpr std::string_view textEncoder = "TextEncoder";
inline constexpr std::string_view durationPredictor = "DurationPredictor";
inline constexpr std::string_view vectorEstimator = "VectorEstimator";
inline constexpr std::string_view vocoder = "Vocoder";
inline constexpr std::string_view textEncoderFile = "TextEncoder.mlmodelc";
inline constexpr std::string_view durationPredictorFile = "DurationPredictor.mlmodelc";
// The plain estimator file is vectorEstimatorFile(std::nullopt, std::nullopt).
inline constexpr std::string_view vocoderFile = "Vocoder.mlmodelc";
inline constexpr std::string_view configFile = "tts.json";
inline constexpr std::string_view unicodeIndexerFile = "unicode_indexer.json";
// Estimators with a suffix or a bucket lie in this folder; the plain one lies at the top of the
// repository folder.
inline constexpr std::string_view variantsSubdir = "VectorEstimatorVariants";
// An "ane-" variant needs one estimator for each of these lengths, so adding a length here adds a
// required file to such variants.
inline constexpr std::array<std::int64_t, 3> aneBuckets{128, 256, 512};
// Four models, including the plain estimator. It does not suit a "dyn-" or "ane-" variant, which
// uses other estimators in its place.
const NameSet& requiredModels();
// The three models that do not change with the variant; the estimator is left out so that
// requiredFiles(veVariant) can add the right one.
const NameSet& sharedModelFiles();
// The two JSON files, needed whichever estimator is chosen.
const NameSet& companionFiles();
// requiredModels with the two companion files.
const NameSet& requiredFiles();
// "VectorEstimator", then "_L" and the bucket, then "_" and the suffix.
std::string vectorEstimatorName(std::optional<std::string_view> precisionSuffix, std::optional<std::int64_t> bucket);
// In variantsSubdir when either argument is given.
std::string vectorEstimatorFile(std::optional<std::string_view> precisionSuffix, std::optional<std::int64_t> bucket);
// "dyn-S": one dynamic estimator of suffix S; "ane-S": one per ANE bucket;
// anything else the plain estimator.
NameSet requiredFiles(std::optional<std::string_view> veVariant);
}  // namespace Supertonic3

namespace Vozudod {
inline constexpr std::string_view encoderFile = "encoder.mlmodelc";
// The number is written in decimal with no padding: 200 gives "synthesizer_f200.mlmodelc". The
// function does not check that the count is one of the frame buckets.
std::string synthesizerFile(std::int64_t frames);
// The encoder and one synthesizer per frame bucket.
const NameSet& requiredModels();
}  // namespace Vozudod

namespace Ruradir {
inline constexpr std::string_view textFile = "RuradirText.mlmodelc";
inline constexpr std::string_view acousticFile = "RuradirAcoustic.mlmodelc";
inline constexpr std::string_view vocabFile = "vocab.json";
// Two models and the vocabulary, the same for ruradirInt8 and ruradirFp32, so the names do not
// reveal the precision.
const NameSet& requiredModels();
}  // namespace Ruradir

namespace LuxTts {
// This text has two roles: a value accepted from the environment variable and the folder that
// holds the variant's encoder and decoder. Renaming it changes both.
inline constexpr std::string_view gpuVariant = "gpu";
inline constexpr std::string_view aneVariant = "ane";
inline constexpr std::string_view variantEnvironmentVariable = "CORAVOX_LUXTTS_VARIANT";
inline constexpr std::string_view tokensFile = "tokens.txt";
inline constexpr std::string_view configFile = "config.json";
// The vocoders are in a folder of their own, so both variants share them, and each required set
// lists both files.
inline constexpr std::string_view vocoder282File = "vocoder/Vocoder282.mlmodelc";
inline constexpr std::string_view vocoder555File = "vocoder/Vocoder555.mlmodelc";
// The variant becomes the folder: "ane" gives "ane/TextEncoder.mlmodelc". The text is not compared
// with the known variants.
std::string textEncoderFile(std::string_view variant);
std::string fmDecoderFile(std::string_view variant);
// "gpu" or "ane" from CORAVOX_LUXTTS_VARIANT (trimmed, any case), else "gpu".
// Read anew on every call.
std::string defaultVariant(const Environment& environment = processEnvironment());
// A given variant is used as it is; none means defaultVariant.
NameSet requiredFiles(std::optional<std::string_view> variant,
                      const Environment& environment = processEnvironment());
}  // namespace LuxTts

namespace MultilingualG2P {
inline constexpr std::string_view encoder = "MultilingualG2PEncoder";
inline constexpr std::string_view decoder = "MultilingualG2PDecoder";
inline constexpr std::string_view encoderFile = "MultilingualG2PEncoder.mlmodelc";
inline constexpr std::string_view decoderFile = "MultilingualG2PDecoder.mlmodelc";
// Two models and no vocabulary, while the G2P set below also has its vocabulary file.
const NameSet& requiredModels();
}  // namespace MultilingualG2P

namespace G2P {
inline constexpr std::string_view encoder = "G2PEncoder";
inline constexpr std::string_view decoder = "G2PDecoder";
inline constexpr std::string_view vocabulary = "g2p_vocab";
inline constexpr std::string_view encoderFile = "G2PEncoder.mlmodelc";
inline constexpr std::string_view decoderFile = "G2PDecoder.mlmodelc";
inline constexpr std::string_view vocabularyFile = "g2p_vocab.json";
// Also the whole required set for the kokoro repository: no synthesis model is listed there.
const NameSet& requiredModels();
}  // namespace G2P

namespace KokoroAne {
// In this family the constants include the extension although their names lack the File ending, so
// nothing may be appended to them.
inline constexpr std::string_view albert = "KokoroAlbert.mlmodelc";
inline constexpr std::string_view postAlbert = "KokoroPostAlbert.mlmodelc";
inline constexpr std::string_view alignment = "KokoroAlignment.mlmodelc";
inline constexpr std::string_view prosody = "KokoroProsody_v2.mlmodelc";
inline constexpr std::string_view noise = "KokoroNoise_v2.mlmodelc";
inline constexpr std::string_view vocoder = "KokoroVocoder.mlmodelc";
inline constexpr std::string_view tail = "KokoroTail_v2.mlmodelc";
inline constexpr std::string_view vocab = "vocab.json";
// This voice lies at the top of the repository folder, while the Zh and Ja defaults lie under
// "voices".
inline constexpr std::string_view defaultVoiceFile = "af_heart.bin";
inline constexpr std::string_view defaultVoiceFileZh = "voices/zf_001.bin";
inline constexpr std::string_view defaultVoiceFileJa = "voices/jf_alpha.bin";
// Needed by requiredModelsZh alone, which therefore has ten entries against nine in each of the
// other two sets.
inline constexpr std::string_view g2pwModelZh = "g2pw/g2pw.mlmodelc";
// The seven stage models.
const NameSet& requiredCoreMLModels();
// Starts from a copy of the stage models and adds the vocabulary and the default voice, so other
// voices are not checked.
NameSet requiredModels();
NameSet requiredModelsZh();
NameSet requiredModelsJa();
}  // namespace KokoroAne

namespace NeuTts {
inline constexpr std::string_view prefillFile = "LM-Prefill-T768-M2048-fp16.mlmodelc";
inline constexpr std::string_view decodeFile = "LM-Decode-M2048-fp16-stateful.mlmodelc";
inline constexpr std::string_view codecFile = "NeuCodec-Decoder-fp16.mlmodelc";
inline constexpr std::string_view tokenizerFile = "tokenizer.json";
// The three models, without the tokenizer.
const NameSet& requiredModels();
}  // namespace NeuTts

namespace Chatterbox {
inline constexpr std::string_view prefillFile = "T3-Prefill-T256-M1024-fp16.mlmodelc";
inline constexpr std::string_view decodeFile = "T3-Decode-M1024-fp16-stateful.mlmodelc";
inline constexpr std::string_view flowFile = "Flow-N500-fp16.mlmodelc";
inline constexpr std::string_view vocoderFile = "HiFT-T1000-fp16.mlmodelc";
// The tables, the voice and the tokenizer come from auxFiles and not from requiredModels, so
// requiredModelNames does not report them for this repository.
inline constexpr std::string_view tablesFile = "tables/tables.safetensors";
inline constexpr std::string_view defaultVoiceFile = "tables/voice-default.safetensors";
inline constexpr std::string_view tokenizerFile = "tokenizer/grapheme_mtl_merged_expanded_v1.json";
const NameSet& requiredModels();
// A vector keeps the order in which the files are written, whereas a NameSet sorts its entries.
// Check this list in addition to requiredModels.
const std::vector<std::string>& auxFiles();
}  // namespace Chatterbox

namespace ChatterboxNano {
inline constexpr std::string_view prefillFile = "T3Nano-Prefill-T512-M1536-fp16.mlmodelc";
inline constexpr std::string_view decodeFile = "T3Nano-Decode-M1536-fp16-stateful.mlmodelc";
inline constexpr std::string_view flowFile = "FlowMean-N500-fp16.mlmodelc";
// The extended capacity changes the flow and vocoder files only; prefill and decode are common to
// both capacities.
inline constexpr std::string_view flowFileExtended = "FlowMean-N1000-fp16.mlmodelc";
inline constexpr std::string_view vocoderFile = "HiFT-T1000-fp16.mlmodelc";
inline constexpr std::string_view vocoderFileExtended = "HiFT-T2000-fp16.mlmodelc";
inline constexpr std::string_view tablesFile = "tables/tables.safetensors";
inline constexpr std::string_view defaultVoiceFile = "tables/voice-default.safetensors";
inline constexpr std::string_view vocabFile = "tokenizer/vocab.json";
inline constexpr std::string_view mergesFile = "tokenizer/merges.txt";
inline constexpr std::string_view addedTokensFile = "tokenizer/added_tokens.json";
// At the standard capacity.
const NameSet& requiredModels();
// Four entries at either capacity. The extended set replaces the standard flow and vocoder and
// does not add to them, so a folder meant for both capacities needs the union.
NameSet requiredModels(ChatterboxNanoOutputCapacity capacity);
// Five files, because the tokenizer is split into vocabulary, merges and added tokens. They do not
// depend on the capacity and are not in the model sets.
const std::vector<std::string>& auxFiles();
}  // namespace ChatterboxNano

// ---- By repository ---------------------------------------------------------

// The entries a repository's local folder must hold before its models load.
// The variant (a precision, bundle, capacity or length bucket, matched exactly)
// matters only to the repositories that read it; the environment only to
// luxtts without a variant.
NameSet requiredModelNames(Repo repo, std::optional<std::string_view> variant = std::nullopt,
                           const Environment& environment = processEnvironment());

}  // namespace ModelNames
}  // namespace coravox
