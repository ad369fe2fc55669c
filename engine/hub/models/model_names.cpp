/*
 * Turns the name constants into the sets of relative paths that a model folder must contain, and
 * picks the right set for a repository. Three local helpers do the building: names copies texts
 * into a set, joined extends a copy of a set, and concat assembles a path. Sets that depend on
 * nothing are function-local statics returned by reference; sets that depend on a precision,
 * placement or variant are built per call and returned by value. requiredModelNames sits on top:
 * it parses the variant text, calls the family's function and returns a copy the caller owns.
 * Everything here is text work, and no function checks that a path exists.
 */
#include "engine/hub/models/model_names.h"

#include <initializer_list>

#include "engine/foundation/core/engine_constants.h"
#include "platform/text/text.h"

namespace coravox::ModelNames {

namespace {

// Each view is copied into a string the set owns, so callers may pass temporaries such as the
// result of concat, which live until the calling expression ends. emplace is needed because a
// string_view does not convert to std::string implicitly. A name listed twice is kept once.
NameSet names(std::initializer_list<std::string_view> list) {
    NameSet set;
    for (std::string_view name : list) set.emplace(name);
    return set;
}

// The set comes in by value, so passing a stored set copies it first and the shared original stays
// unchanged.
NameSet joined(NameSet set, std::initializer_list<std::string_view> more) {
    for (std::string_view name : more) set.emplace(name);
    return set;
}

// Parts are joined in order with no separator, so callers supply each slash, underscore and
// extension themselves.
std::string concat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) text += part;
    return text;
}

}  // namespace

// ---- ASR ----

std::string ASR::vocabulary(Repo) { return std::string(vocabularyFile); }

// The set is built on the first call, and the language guarantees one initialisation even if
// threads make that call together. The other stored sets below follow this pattern, so a returned
// reference stays valid until static objects are destroyed at exit.
const NameSet& ASR::requiredModels() {
    static const NameSet set = names({preprocessorFile, encoderFile, decoderFile, jointFile});
    return set;
}

const NameSet& ASR::requiredModelsFused() {
    static const NameSet set = names({preprocessorFile, decoderFile, jointFile});
    return set;
}

// Only the encoder entry varies with the precision. The joint is the v3 file, so this set differs
// from requiredModels whichever encoder is chosen.
NameSet ASR::requiredModelsV3(ParakeetEncoderPrecision precision) {
    return names({preprocessorFile, encoderFileName(precision), decoderFile, jointV3File});
}

const NameSet& TDTJa::requiredModels() {
    static const NameSet set = names({preprocessorFile, encoderFile, decoderFile, jointFile});
    return set;
}

const NameSet& CTC::requiredModels() {
    static const NameSet set = names({melSpectrogramPath, audioEncoderPath});
    return set;
}

NameSet Canary::requiredModels(CanaryPrecision precision) {
    // The plain names are set before the switch because they are the fp16 names; the fp16 case
    // then has nothing to change.
    std::string_view encoderBase = encoder;
    std::string_view decoderBase = decoder;
    switch (precision) {
    case CanaryPrecision::int4:
        encoderBase = encoderInt4;
        decoderBase = decoderInt4;
        break;
    case CanaryPrecision::fp16: break;
    case CanaryPrecision::int8:
        encoderBase = encoderInt8;
        decoderBase = decoderInt8;
        break;
    }
    // There are five entries at every precision. For int8 the two built names are
    // "EncoderInt8.mlmodelc" and "DecoderInt8.mlmodelc"; for fp16 they are "Encoder.mlmodelc" and
    // "Decoder.mlmodelc".
    return names({preprocessorFile, projectionFile, concat({encoderBase, ".mlmodelc"}),
                  concat({decoderBase, ".mlmodelc"}), vocabularyFile});
}

const NameSet& CohereTranscribe::requiredModels() {
    static const NameSet set = names({encoderCompiledFile, decoderCacheExternalV2CompiledFile, vocab});
    return set;
}

// Differs from requiredModels in the decoder alone: this set names the one without the v2 suffix.
const NameSet& CohereTranscribe::requiredModelsLegacy() {
    static const NameSet set = names({encoderCompiledFile, decoderCacheExternalCompiledFile, vocab});
    return set;
}

const NameSet& ParaformerZh::requiredModels() {
    static const NameSet set =
        names({preprocessorFile, encoderFile, encoderInt8File, cifAlphasFile, decoderFile, decoderInt8File});
    return set;
}

const NameSet& SenseVoice::requiredModels() {
    static const NameSet set = names({preprocessorFile, encoderFile});
    return set;
}

NameSet SenseVoice::requiredModels(std::optional<std::string_view> precision) {
    // Starting from the default covers both an absent precision and an unknown one, since
    // comparing an empty optional with a text is simply false.
    std::string_view chosen = encoderFile;
    if (precision == "int8") chosen = encoderInt8File;
    if (precision == "fp32") chosen = encoderFp32File;
    return names({preprocessorFile, chosen});
}

std::string ParakeetUnified::streamingEncoderFile(UnifiedEncoderPrecision precision, std::string_view contextSuffix) {
    // The int8 marker goes after the context suffix, and fp16 has no marker. With "70_13_13" and
    // int8 the result is "parakeet_unified_encoder_streaming_70_13_13_int8.mlmodelc", the same
    // text as streamingEncoderInt8File.
    return concat({"parakeet_unified_encoder_streaming_", contextSuffix,
                   precision == UnifiedEncoderPrecision::int8 ? "_int8.mlmodelc" : ".mlmodelc"});
}

std::string ParakeetUnified::offlineEncoderFile(UnifiedEncoderPrecision precision) {
    return std::string(precision == UnifiedEncoderPrecision::int8 ? offlineEncoderInt8File : offlineEncoderFp16File);
}

NameSet ParakeetUnified::requiredModels(std::optional<std::string_view> variant) {
    NameSet set = names({decoderFile, jointDecisionFile, vocab, metadata});
    // The presence test must come first, because the prefix test reads through the optional. A
    // variant that does not begin with "offline" gets the four shared entries.
    if (!variant || !variant->starts_with("offline")) return set;
    // "offline-fp16" adds "parakeet_unified_encoder.mlmodelc", while "offline" alone adds
    // "parakeet_unified_encoder_int8.mlmodelc".
    set.insert(offlineEncoderFile(variant->ends_with("fp16") ? UnifiedEncoderPrecision::fp16
                                                             : UnifiedEncoderPrecision::int8));
    return set;
}

const NameSet& CuaS1Forms::requiredModels() {
    static const NameSet set = names({modelFile});
    return set;
}

// ---- Streaming, voice activity, enhancement ----

const NameSet& ParakeetEOU::requiredModels() {
    static const NameSet set = names({encoderFile, decoderFile, jointFile, vocab});
    return set;
}

const NameSet& NemotronStreaming::requiredModels() {
    // The separate decoder and joint are listed along with the combined decoder_joint, so a folder
    // needs all three to satisfy this set.
    static const NameSet set =
        names({preprocessorFile, encoderInt8File, decoderFile, jointFile, decoderJointFile, tokenizer, metadata});
    return set;
}

const NameSet& VAD::requiredModels() {
    static const NameSet set = names({sileroVadFile});
    return set;
}

const NameSet& FsmnVad::requiredModels() {
    static const NameSet set = names({preprocessorFile, scorerFile});
    return set;
}

namespace {

// Any variant other than v13 takes the v1.2 name, so a further enumerator would need its own
// branch here.
std::string_view localVqeModelName(LocalVqeVariant variant) {
    return variant == LocalVqeVariant::v13 ? "localvqe-v1.3-4.8M" : "localvqe-v1.2-1.3M";
}

}  // namespace

// The raw values are the version ("v1.3") and the chunk's duration ("16ms").
std::string LocalVQE::modelFile(LocalVqeVariant variant, LocalVqeChunk chunk) {
    return concat({localVqeModelName(variant), "-", rawValue(chunk), ".mlmodelc"});
}

std::string LocalVQE::variantKey(LocalVqeVariant variant, LocalVqeChunk chunk) {
    return concat({rawValue(variant), "-", rawValue(chunk)});
}

NameSet LocalVQE::allModels() {
    NameSet set;
    for (LocalVqeVariant variant : allCases<LocalVqeVariant>()) {
        for (LocalVqeChunk chunk : allCases<LocalVqeChunk>()) set.insert(modelFile(variant, chunk));
    }
    return set;
}

NameSet LocalVQE::requiredModels(std::optional<std::string_view> variant) {
    if (variant) {
        // The text is compared with generated keys instead of being parsed, so exactly the texts
        // that variantKey can produce are accepted. "v1.3-16ms" ends the search with a set holding
        // only "localvqe-v1.3-4.8M-16ms.mlmodelc".
        for (LocalVqeVariant v : allCases<LocalVqeVariant>()) {
            for (LocalVqeChunk chunk : allCases<LocalVqeChunk>()) {
                if (*variant == variantKey(v, chunk)) return {modelFile(v, chunk)};
            }
        }
    }
    // Reached without a variant and also with one that matches no key, so an unknown text asks for
    // the whole family and not for an empty set.
    return allModels();
}

// ---- Diarization ----

const NameSet& Diarizer::requiredModels() {
    static const NameSet set = names({segmentationFile, embeddingFile});
    return set;
}

const NameSet& OfflineDiarizer::requiredModels() {
    static const NameSet set = names({segmentationFile, fbankFile, embeddingFile, pldaRhoFile, pldaParameters});
    return set;
}

const NameSet& CampPlus::requiredModels() {
    static const NameSet set = names({preprocessorFile, modelFile});
    return set;
}

const NameSet& Nemotron3::requiredAssets() {
    static const NameSet set = names({silenceEmbeddingFile, preEncodeProjectionFile});
    return set;
}

// The result is a two-level path without a trailing slash; fileName and offlineBundle add the
// slash. Any precision other than fp16 selects the palettized folder.
std::string_view Sortformer::subdirectory(ModelPrecision precision) {
    return precision == ModelPrecision::fp16 ? "v3/fp16" : "v3/palettized";
}

std::string_view Sortformer::name(Variant variant) {
    switch (variant) {
    case Variant::fastV2: return "Sortformer_v2";
    case Variant::fastV2_1: return "Sortformer_v2.1";
    case Variant::balancedV2: return "SortformerNvidiaLow_v2";
    case Variant::balancedV2_1: return "SortformerNvidiaLow_v2.1";
    case Variant::highContextV2: return "SortformerNvidiaHigh_v2";
    case Variant::highContextV2_1: return "SortformerNvidiaHigh_v2.1";
    case Variant::efficientV2_1: return "SortformerEfficient_v2.1";
    }
    // Each enumerator returns inside the switch, so only a value cast from outside the enumeration
    // gets here.
    return "";
}

std::string Sortformer::fileName(Variant variant, ModelPrecision precision) {
    return concat({subdirectory(precision), "/", name(variant), ".mlmodelc"});
}

std::string Sortformer::fileName(Variant variant) { return fileName(variant, ModelPrecision::fp16); }
std::string Sortformer::bundle(Variant variant) { return fileName(variant); }
std::string Sortformer::bundle(Variant variant, ModelPrecision precision) { return fileName(variant, precision); }

// Gives "v3/fp16/Sortformer_v2.1.mlmodelc", the same path as fileName(defaultVariant). It takes
// the folder from modelsSubdirectory while fileName takes it from subdirectory, so those two texts
// must stay equal.
std::string Sortformer::defaultBundle() { return concat({modelsSubdirectory, "/", name(defaultVariant), ".mlmodelc"}); }

std::string Sortformer::offlineBundle(ModelPrecision precision) {
    return concat({subdirectory(precision), "/", offlineModelName, ".mlmodelc"});
}

NameSet Sortformer::requiredModels() {
    NameSet set;
    // Coverage comes from allVariants, which lists seven variants, so the set has seven entries. A
    // variant left out of that array would be missing here without any error.
    for (Variant variant : allVariants) set.insert(fileName(variant));
    return set;
}

std::string_view LSEEND::description(StepSize step) {
    switch (step) {
    case StepSize::step100ms: return "100ms";
    case StepSize::step200ms: return "200ms";
    case StepSize::step300ms: return "300ms";
    case StepSize::step400ms: return "400ms";
    case StepSize::step500ms: return "500ms";
    }
    return "";
}

namespace {

// These are the endings of the texts in description(Variant) after "ls_eend_". The two lists are
// written separately and have to change together, or name(variant) and name(variant, step) stop
// agreeing.
std::string_view lseendSuffix(LSEEND::Variant variant) {
    switch (variant) {
    case LSEEND::Variant::ami: return "ami";
    case LSEEND::Variant::callhome: return "ch";
    case LSEEND::Variant::dihard2: return "dih2";
    case LSEEND::Variant::dihard3: return "dih3";
    }
    return "";
}

}  // namespace

std::string_view LSEEND::description(Variant variant) {
    switch (variant) {
    case Variant::ami: return "ls_eend_ami";
    case Variant::callhome: return "ls_eend_ch";
    case Variant::dihard2: return "ls_eend_dih2";
    case Variant::dihard3: return "ls_eend_dih3";
    }
    return "";
}

std::string_view LSEEND::name(Variant variant) { return description(variant); }

Repo LSEEND::repo(Variant variant) {
    switch (variant) {
    case Variant::ami: return Repo::lseendAmi;
    case Variant::callhome: return Repo::lseendCallHome;
    case Variant::dihard2: return Repo::lseendDihard2;
    case Variant::dihard3: return Repo::lseendDihard3;
    }
    // A value outside the enumeration maps to the repository of defaultVariant.
    return Repo::lseendDihard3;
}

std::string LSEEND::name(Variant variant, StepSize step) {
    return concat({"ls_eend_", lseendSuffix(variant), "_", description(step)});
}

std::string LSEEND::fileName(Variant variant, StepSize step) {
    // The step text is used twice, as the folder and as the end of the model name: callhome at
    // step300ms gives "300ms/ls_eend_ch_300ms.mlmodelc".
    return concat({description(step), "/", name(variant, step), ".mlmodelc"});
}

std::vector<std::string> LSEEND::bundle(Variant variant, StepSize step) { return {fileName(variant, step)}; }

const std::vector<std::string>& LSEEND::defaultBundle() {
    static const std::vector<std::string> list = bundle(defaultVariant, defaultStep);
    return list;
}

NameSet LSEEND::requiredModels() {
    NameSet set;
    for (Variant variant : allVariants) {
        for (StepSize step : allCases<StepSize>()) set.insert(fileName(variant, step));
    }
    return set;
}

// ---- Synthesis ----

std::string_view PocketTTS::flowlmStepFile(PocketTtsPrecision precision) {
    return precision == PocketTtsPrecision::int8 ? flowlmStepV2File : "flowlm_step.mlmodelc";
}

const NameSet& PocketTTS::requiredModels() {
    // The chain of overloads ends in the two-argument one: fp16 is passed on, gpu is added there,
    // and the five GPU entries are stored.
    static const NameSet set = requiredModels(PocketTtsPrecision::fp16);
    return set;
}

NameSet PocketTTS::requiredModels(PocketTtsPrecision precision) {
    return requiredModels(precision, PocketTtsModelPlacement::gpu);
}

NameSet PocketTTS::requiredModels(PocketTtsPrecision precision, PocketTtsModelPlacement placement) {
    switch (placement) {
    case PocketTtsModelPlacement::gpu:
        // The step model is the only entry here that follows the precision; the other four are the
        // same for fp16 and int8.
        return names({condPrefillFile, flowlmStepFile(precision), flowDecoderFusedFile, mimiDecoderFile,
                      constantsBinDir});
    case PocketTtsModelPlacement::ane:
        return names({condPrefillAneFile, flowlmStepAneFile, flowDecoderFusedFile, mimiDecoderFile, constantsBinDir});
    // One state model stands in for the prefill, step and flow decoder entries of the other
    // placements, which leaves three entries.
    case PocketTtsModelPlacement::aneState: return names({pocketStateFile, mimiDecoderFile, constantsBinDir});
    }
    return {};
}

const NameSet& StyleTTS2::requiredModels() {
    static const NameSet set =
        names({textEncoderFile, bertFile, refEncoderFile, fusedDiffusionSamplerFile, durationPredictorFile,
               fusedF0nHarSourceFile, decoderPreFile, decoderUpsampleFile});
    return set;
}

const NameSet& StyleTTS2::allModels() {
    // Six bucket files are added to the eight base models, fourteen entries in total.
    static const NameSet set =
        joined(requiredModels(), {bertT64File, bertT128File, bertT256File, fusedDiffusionSamplerT64File,
                                  fusedDiffusionSamplerT128File, fusedDiffusionSamplerT256File});
    return set;
}

// Returns the pair alone, without the eight base models, so a caller that needs those as well must
// combine the sets.
NameSet StyleTTS2::bucketModels(std::int64_t t) {
    switch (t) {
    case 64: return names({bertT64File, fusedDiffusionSamplerT64File});
    case 128: return names({bertT128File, fusedDiffusionSamplerT128File});
    case 256: return names({bertT256File, fusedDiffusionSamplerT256File});
    default: return {};
    }
}

const NameSet& Supertonic3::requiredModels() {
    // The literal has to equal vectorEstimatorFile(std::nullopt, std::nullopt); otherwise the two
    // requiredFiles overloads would disagree about the plain estimator.
    static const NameSet set = names({textEncoderFile, durationPredictorFile, "VectorEstimator.mlmodelc", vocoderFile});
    return set;
}

const NameSet& Supertonic3::sharedModelFiles() {
    static const NameSet set = names({textEncoderFile, durationPredictorFile, vocoderFile});
    return set;
}

const NameSet& Supertonic3::companionFiles() {
    static const NameSet set = names({configFile, unicodeIndexerFile});
    return set;
}

const NameSet& Supertonic3::requiredFiles() {
    static const NameSet set = joined(requiredModels(), {configFile, unicodeIndexerFile});
    return set;
}

std::string Supertonic3::vectorEstimatorName(std::optional<std::string_view> precisionSuffix,
                                             std::optional<std::int64_t> bucket) {
    std::string name(vectorEstimator);
    // The bucket is written before the suffix whatever the argument order: suffix "int4" with
    // bucket 128 gives "VectorEstimator_L128_int4".
    if (bucket) name += "_L" + std::to_string(*bucket);
    if (precisionSuffix) name += concat({"_", *precisionSuffix});
    return name;
}

std::string Supertonic3::vectorEstimatorFile(std::optional<std::string_view> precisionSuffix,
                                             std::optional<std::int64_t> bucket) {
    const std::string file = vectorEstimatorName(precisionSuffix, bucket) + ".mlmodelc";
    if (!precisionSuffix && !bucket) return file;
    return concat({variantsSubdir, "/", file});
}

NameSet Supertonic3::requiredFiles(std::optional<std::string_view> veVariant) {
    // This makes a copy of the stored set, so the inserts below do not alter what sharedModelFiles
    // returns to others.
    NameSet set = sharedModelFiles();
    set.insert(companionFiles().begin(), companionFiles().end());
    if (veVariant && veVariant->starts_with("dyn-")) {
        // Both prefixes are four characters long, so substr(4) leaves just the suffix: "dyn-int4"
        // yields "VectorEstimatorVariants/VectorEstimator_int4.mlmodelc".
        set.insert(vectorEstimatorFile(veVariant->substr(4), std::nullopt));
    } else if (veVariant && veVariant->starts_with("ane-")) {
        // "ane-int4" adds three estimators, for L128, L256 and L512. With three shared models and
        // two companion files the set has eight entries.
        for (std::int64_t bucket : aneBuckets) set.insert(vectorEstimatorFile(veVariant->substr(4), bucket));
    } else {
        set.insert(vectorEstimatorFile(std::nullopt, std::nullopt));
    }
    return set;
}

std::string Vozudod::synthesizerFile(std::int64_t frames) {
    return "synthesizer_f" + std::to_string(frames) + ".mlmodelc";
}

const NameSet& Vozudod::requiredModels() {
    // The immediately called lambda lets the set be filled in a loop and still be a const static
    // that is initialised once.
    static const NameSet set = [] {
        NameSet s = names({encoderFile});
        for (std::int64_t frames : VozudodConstants::frameBuckets) s.insert(synthesizerFile(frames));
        return s;
    }();
    return set;
}

const NameSet& Ruradir::requiredModels() {
    static const NameSet set = names({textFile, acousticFile, vocabFile});
    return set;
}

std::string LuxTts::textEncoderFile(std::string_view variant) { return concat({variant, "/TextEncoder.mlmodelc"}); }
std::string LuxTts::fmDecoderFile(std::string_view variant) { return concat({variant, "/FmDecoder.mlmodelc"}); }

std::string LuxTts::defaultVariant(const Environment& environment) {
    if (const auto value = environment(variantEnvironmentVariable)) {
        // Normalising comes before the comparison, so " ANE\n" is accepted as "ane". Any other
        // text, including an empty one, falls through to the GPU default.
        const std::string chosen = platform::text::lowercased(platform::text::trimmingWhitespaceAndNewlines(*value));
        if (chosen == gpuVariant || chosen == aneVariant) return chosen;
    }
    return std::string(gpuVariant);
}

NameSet LuxTts::requiredFiles(std::optional<std::string_view> variant, const Environment& environment) {
    // The environment is consulted only when no variant is given. A given one becomes the folder
    // name unchanged, with no trimming or lower-casing.
    const std::string chosen = variant ? std::string(*variant) : defaultVariant(environment);
    return names({textEncoderFile(chosen), fmDecoderFile(chosen), vocoder282File, vocoder555File, tokensFile,
                  configFile});
}

const NameSet& MultilingualG2P::requiredModels() {
    static const NameSet set = names({encoderFile, decoderFile});
    return set;
}

const NameSet& G2P::requiredModels() {
    static const NameSet set = names({encoderFile, decoderFile, vocabularyFile});
    return set;
}

const NameSet& KokoroAne::requiredCoreMLModels() {
    static const NameSet set = names({albert, postAlbert, alignment, prosody, noise, vocoder, tail});
    return set;
}

// Seven stage models plus the vocabulary and one voice give nine entries.
NameSet KokoroAne::requiredModels() { return joined(requiredCoreMLModels(), {vocab, defaultVoiceFile}); }
NameSet KokoroAne::requiredModelsZh() {
    return joined(requiredCoreMLModels(), {vocab, defaultVoiceFileZh, g2pwModelZh});
}
NameSet KokoroAne::requiredModelsJa() { return joined(requiredCoreMLModels(), {vocab, defaultVoiceFileJa}); }

const NameSet& NeuTts::requiredModels() {
    static const NameSet set = names({prefillFile, decodeFile, codecFile});
    return set;
}

const NameSet& Chatterbox::requiredModels() {
    static const NameSet set = names({prefillFile, decodeFile, flowFile, vocoderFile});
    return set;
}

const std::vector<std::string>& Chatterbox::auxFiles() {
    static const std::vector<std::string> list{std::string(tablesFile), std::string(defaultVoiceFile),
                                               std::string(tokenizerFile)};
    return list;
}

const NameSet& ChatterboxNano::requiredModels() {
    static const NameSet set = names({prefillFile, decodeFile, flowFile, vocoderFile});
    return set;
}

NameSet ChatterboxNano::requiredModels(ChatterboxNanoOutputCapacity capacity) {
    // Only the standard capacity shares the stored set. Any other value swaps in the extended flow
    // and vocoder and keeps the same prefill and decode models.
    if (capacity == ChatterboxNanoOutputCapacity::standard) return requiredModels();
    return names({prefillFile, decodeFile, flowFileExtended, vocoderFileExtended});
}

const std::vector<std::string>& ChatterboxNano::auxFiles() {
    static const std::vector<std::string> list{std::string(tablesFile), std::string(defaultVoiceFile),
                                               std::string(vocabFile), std::string(mergesFile),
                                               std::string(addedTokensFile)};
    return list;
}

// ---- By repository ----

NameSet requiredModelNames(Repo repo, std::optional<std::string_view> variant, const Environment& environment) {
    // Enumerations parse an absent variant as the empty text, which matches none.
    const std::string_view text = variant.value_or("");
    // There is no default label, so a compiler that warns about unhandled enumerators can point to
    // a Repo added without a case.
    switch (repo) {
    case Repo::cuaS1Forms: return CuaS1Forms::requiredModels();
    case Repo::vad: return VAD::requiredModels();
    case Repo::localVqe: return LocalVQE::requiredModels(variant);
    case Repo::parakeetV3:
        // Absent and unrecognised texts both end in int8, so a misspelt precision is not reported.
        return ASR::requiredModelsV3(fromRaw<ParakeetEncoderPrecision>(text).value_or(ParakeetEncoderPrecision::int8));
    case Repo::parakeetRedux:
    case Repo::parakeetUltra:
    case Repo::phonon2:
        // These repositories pair the plain encoder with the v3 joint, a mix that neither
        // requiredModels nor the fused set provides.
        return names({ASR::preprocessorFile, ASR::encoderFile, ASR::decoderFile, ASR::jointV3File});
    case Repo::parakeetV2: return ASR::requiredModels();
    case Repo::parakeetCtc110m:
    case Repo::parakeetCtc06b: return CTC::requiredModels();
    case Repo::senseVoiceSmall: return SenseVoice::requiredModels(variant);
    case Repo::campPlus: return CampPlus::requiredModels();
    case Repo::fsmnVad: return FsmnVad::requiredModels();
    case Repo::paraformerLargeZh: return ParaformerZh::requiredModels();
    case Repo::parakeetJa: return TDTJa::requiredModels();
    case Repo::parakeetEou160:
    case Repo::parakeetEou320:
    case Repo::parakeetEou1280: return ParakeetEOU::requiredModels();
    case Repo::nemotronStreaming2240:
    case Repo::nemotronStreaming1120:
    case Repo::nemotronStreaming560: return NemotronStreaming::requiredModels();
    case Repo::parakeetUnified: return ParakeetUnified::requiredModels(variant);
    case Repo::nemotronMultilingual:
        return names({NemotronMultilingualStreaming::preprocessorFile, NemotronMultilingualStreaming::encoderFile,
                      NemotronMultilingualStreaming::decoderFile, NemotronMultilingualStreaming::jointFile,
                      "decoder_joint.mlmodelc", "decoder_joint_noencproj.mlmodelc",
                      "joint_noencproj_batched.mlmodelc"});
    case Repo::diarizer:
        // Only the exact text "offline" selects the offline set; any other variant behaves like
        // none.
        return variant == "offline" ? OfflineDiarizer::requiredModels() : Diarizer::requiredModels();
    case Repo::kokoro: return G2P::requiredModels();
    case Repo::kokoroAne: return KokoroAne::requiredModels();
    case Repo::kokoroAneZh: return KokoroAne::requiredModelsZh();
    case Repo::kokoroAneJa: return KokoroAne::requiredModelsJa();
    // A given variant replaces the whole set and is taken as a finished path, so it must already
    // carry its folder and extension.
    case Repo::sortformer: return variant ? NameSet{std::string(*variant)} : Sortformer::requiredModels();
    case Repo::nemotron3Diarization: return variant ? NameSet{std::string(*variant)} : Nemotron3::requiredAssets();
    case Repo::lseendAmi:
    case Repo::lseendCallHome:
    case Repo::lseendDihard2:
    case Repo::lseendDihard3:
        // The extension is appended here, unlike for the Sortformer case:
        // "100ms/ls_eend_ami_100ms" is the right form, and a text that already ends in ".mlmodelc"
        // would get it twice.
        return variant ? NameSet{concat({*variant, ".mlmodelc"})} : LSEEND::requiredModels();
    case Repo::pocketTts: return PocketTTS::requiredModels();
    case Repo::multilingualG2p: return MultilingualG2P::requiredModels();
    case Repo::parakeetTdtCtc110m: return ASR::requiredModelsFused();
    case Repo::cohereTranscribeCoreml: return CohereTranscribe::requiredModels();
    case Repo::canary1bV2:
        return Canary::requiredModels(fromRaw<CanaryPrecision>(text).value_or(CanaryPrecision::int4));
    case Repo::styletts2:
        if (!variant) return StyleTTS2::requiredModels();
        // The bucket texts are matched as whole words, so "64" without the "t" falls through to
        // the base set below.
        if (text == "all") return StyleTTS2::allModels();
        if (text == "t64") return StyleTTS2::bucketModels(64);
        if (text == "t128") return StyleTTS2::bucketModels(128);
        if (text == "t256") return StyleTTS2::bucketModels(256);
        return StyleTTS2::requiredModels();
    case Repo::supertonic3: return Supertonic3::requiredFiles(variant);
    case Repo::neuTts: return NeuTts::requiredModels();
    case Repo::luxtts: return LuxTts::requiredFiles(variant, environment);
    case Repo::vozudodMicro:
    case Repo::vozudodNano: return Vozudod::requiredModels();
    case Repo::ruradirInt8:
    case Repo::ruradirFp32: return Ruradir::requiredModels();
    case Repo::chatterbox: return Chatterbox::requiredModels();
    case Repo::chatterboxNano:
        return ChatterboxNano::requiredModels(
            fromRaw<ChatterboxNanoOutputCapacity>(text).value_or(ChatterboxNanoOutputCapacity::standard));
    }
    // Only a value outside the handled cases gets here. The empty set means nothing is required,
    // so a check against it would pass for any folder.
    return {};
}

}  // namespace coravox::ModelNames
