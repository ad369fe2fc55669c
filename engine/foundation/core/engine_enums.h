/*
 * Declares the engine's closed sets of choices and, for nearly all of them, a RawValues table that
 * ties each enumerator to the text or integer used outside the program. The enumerations come
 * first and the tables after them, and rawValue, fromRaw and allCases work through these tables.
 * The enumerators have no explicit values, so a cast to an integer gives the position in the list,
 * not the raw value. A new case therefore needs its own table entry, and the expected count in the
 * tests changes with it. PocketTtsPrecision has no table.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/foundation/core/raw_value_enum.h"
#include "platform/ml/model_configuration.h"

// The engine's enumerations whose raw values serve as folder names, file-name
// parts, JSON keys and configuration values, in declaration order. Raw values
// match exactly and case-sensitively (rawValue, fromRaw<E>, allCases<E>).
//
// An enumeration nested in a type that lives with its own component is
// declared here under the joined name (VocabularyRescorer.CandidateOrigin is
// VocabularyRescorerCandidateOrigin); that type aliases it under its short name.
// Enumerations nested in namespaces of constants are declared in place.

namespace coravox {

// computeUnits() reads this type, so the choice decides where the model runs as well as which raw
// name is used. The order does not follow width: int4 comes first and int8 last, with fp16 between
// them, so comparing two values with < says nothing about precision.
enum class CanaryPrecision { int4, fp16, int8 };

namespace CohereAsrConfig {
// The namespace keeps this type apart from coravox::Language, which script() takes. The two are
// different types, and neither converts to the other.
enum class Language { english, french, german, spanish, italian, portuguese, dutch, polish, greek, arabic, japanese, chinese, vietnamese, korean };
}  // namespace CohereAsrConfig

// fp16 is at position 0, so a value-initialised ParaformerPrecision{} is fp16.
enum class ParaformerPrecision { fp16, int8 };

enum class CtcModelVariant { ctc110m, ctc06b };

// The std::int64_t base sets only the storage type. A static_cast of ms560 gives 2, its position;
// the 560 comes from rawValue().
enum class NemotronChunkSize : std::int64_t { ms2240, ms1120, ms560 };

// StreamingModelVariant.EngineFamily
enum class StreamingModelVariantEngineFamily { parakeetEou, nemotron, parakeetUnified };

// Each engine family forms one run: three cases, then three, then five. In the last run the
// lengths are not sorted, since 320 ms stands after 1120 ms and before 640 ms, so a neighbouring
// position is not the next longer or shorter chunk.
enum class StreamingModelVariant { parakeetEou160ms, parakeetEou320ms, parakeetEou1280ms, nemotron2240ms, nemotron1120ms, nemotron560ms, parakeetUnified2080ms, parakeetUnified1120ms, parakeetUnified320ms, parakeetUnified640ms, parakeetUnifiedOffline15s };

// Holds the same two cases as ParaformerPrecision in the opposite order. Casting between the two
// by number would turn int8, position 1 there, into fp16, position 1 here; convert by name or raw
// value instead.
enum class UnifiedEncoderPrecision { int8, fp16 };

enum class SenseVoiceEncoderPrecision { fp16, int8, fp32 };

// An identifier cannot contain a dot, so the names leave it out and the table puts it back: v13
// has the raw value v1.3.
enum class LocalVqeVariant { v13, v12 };

// The words realtime and batch exist only in the enumerator names. The raw values keep just the
// length, so the text batch256ms matches nothing.
enum class LocalVqeChunk { realtime16ms, batch256ms };

namespace ModelNames::Sortformer {
// The nested namespace keeps the general name ModelPrecision out of coravox itself, so code
// outside it has to qualify the name, as the table below does.
enum class ModelPrecision { fp16, palettized };
}  // namespace ModelNames::Sortformer

namespace ModelNames::LSEEND {
// The names are in milliseconds, but the raw values count units of 100 ms: step300ms has raw value
// 3 and position 2. Multiply rawValue() by 100 to get the length in the name.
enum class StepSize : std::int64_t { step100ms, step200ms, step300ms, step400ms, step500ms };
}  // namespace ModelNames::LSEEND

// VocabularyRescorer.CandidateOrigin
enum class VocabularyRescorerCandidateOrigin { wordCentric, termCentricSingleWord, termCentricMultiWord, spotterRescue };

// VocabularyRescorer.LegacyApplicationOutcome
enum class VocabularyRescorerLegacyApplicationOutcome { applied, rejectedByComparison, unavailableEvidence, supersededByOverlap };

// CustomVocabularyTerm.CodingKeys
enum class CustomVocabularyTermCodingKeys { text, weight, aliases, tokenIds, ctcTokenIds, minSimilarity };

// There is no case for English without a region, so a caller that knows only the language must
// choose between americanEnglish and britishEnglish.
enum class MultilingualG2PLanguage { americanEnglish, britishEnglish, spanish, french, hindi, italian, japanese, brazilianPortuguese, mandarinChinese };

// GrammarTextNormalizer.Language
enum class GrammarTextNormalizerLanguage { english, mandarin, japanese, french, spanish, german, hindi };

// The word default is reserved in C++, so the enumerator has a trailing underscore that its raw
// value leaves out.
enum class TtsComputeUnitPreset { default_, allAne, cpuAndGpu, cpuOnly, aneTailGpu };

// GrammarTextNormalizerLanguage also has these five languages, but not in the same order. Position
// 3 is spanish here and french there, so convert case by case and not with a cast.
enum class KokoroAneVariant { english, mandarin, japanese, spanish, french };

// A stage inserted in the middle shifts the position of those after it, which would upset any
// array indexed by stage. The tests expect tail to be the last case.
enum class KokoroAneStage { albert, postAlbert, alignment, prosody, noise, vocoder, tail };

// A value-initialised KokoroAneVersion{} is legacy; v3 has to be named.
enum class KokoroAneVersion { legacy, v3 };

// KokoroAneV3Assets.Manifest.CodingKeys
enum class KokoroAneV3AssetsManifestCodingKeys { schemaVersion, language, base, files };

// KokoroAneV3Assets.Manifest.Base.CodingKeys
enum class KokoroAneV3AssetsManifestBaseCodingKeys { repoId, revision, directory, models };

// KokoroAneV3NativeSource.Parameters.CodingKeys
enum class KokoroAneV3NativeSourceParametersCodingKeys { linearWeights, linearBias, realBasis, imagBasis };

// There is no fp16 case, although several other precision types have one, so fromRaw finds no
// match for that text here.
enum class RuradirVariant { int8, fp32 };

enum class VozudodVariant { micro, nano };

// The forms with 24L are cases of their own. French exists only with the suffix and English only
// without it, while the other four languages have both, so the suffix cannot be added or dropped
// by rule.
enum class PocketTtsLanguage { english, french24L, german, german24L, italian, italian24L, portuguese, portuguese24L, spanish, spanish24L };

// No raw value: only the GPU placement reads it, to pick its step model.
enum class PocketTtsPrecision { fp16, int8 };

// ane and aneState are separate values, so a comparison with ane alone does not cover aneState.
enum class PocketTtsModelPlacement { gpu, ane, aneState };

enum class ChatterboxNanoOutputCapacity { standard, extended };

// Runs from the most bits to the fewest, whereas CanaryPrecision starts with int4.
enum class Supertonic3Quantization { int8, int6, int4 };

// The five f voices come before the five m voices. The digit is not the position: f1 is at 0 and
// m1 at 5.
enum class Supertonic3Voice { f1, f2, f3, f4, f5, m1, m2, m3, m4, m5 };

// Supertonic3Config.AEConfig.CodingKeys
enum class Supertonic3ConfigAEConfigCodingKeys { sampleRate, baseChunkSize };

// Supertonic3Config.TTLConfig.CodingKeys
enum class Supertonic3ConfigTTLConfigCodingKeys { chunkCompressFactor, latentDim };

// Supertonic3VoiceStyleData.CodingKeys
enum class Supertonic3VoiceStyleDataCodingKeys { styleTtl, styleDp };


// A specialisation must be declared before the first use that would instantiate the primary
// template for the same type. Keeping the tables in the same header as the enumerations ensures
// this for code that includes it.
template <>
struct RawValues<CanaryPrecision> {
    // std::array deduces its element type and length from this list, and the deduction needs all
    // entries to have the same type. Three entries give an array of length 3, so no separate count
    // has to be kept in step.
    static constexpr std::array entries{
        RawEntry{CanaryPrecision::int4, std::string_view("int4")},
        RawEntry{CanaryPrecision::fp16, std::string_view("fp16")},
        RawEntry{CanaryPrecision::int8, std::string_view("int8")},
    };
};

template <>
struct RawValues<CohereAsrConfig::Language> {
    // The raw values are two-letter ISO 639-1 codes, which need not resemble the English name:
    // german is de, spanish es, greek el and chinese zh.
    static constexpr std::array entries{
        RawEntry{CohereAsrConfig::Language::english, std::string_view("en")},
        RawEntry{CohereAsrConfig::Language::french, std::string_view("fr")},
        RawEntry{CohereAsrConfig::Language::german, std::string_view("de")},
        RawEntry{CohereAsrConfig::Language::spanish, std::string_view("es")},
        RawEntry{CohereAsrConfig::Language::italian, std::string_view("it")},
        RawEntry{CohereAsrConfig::Language::portuguese, std::string_view("pt")},
        RawEntry{CohereAsrConfig::Language::dutch, std::string_view("nl")},
        RawEntry{CohereAsrConfig::Language::polish, std::string_view("pl")},
        RawEntry{CohereAsrConfig::Language::greek, std::string_view("el")},
        RawEntry{CohereAsrConfig::Language::arabic, std::string_view("ar")},
        RawEntry{CohereAsrConfig::Language::japanese, std::string_view("ja")},
        RawEntry{CohereAsrConfig::Language::chinese, std::string_view("zh")},
        RawEntry{CohereAsrConfig::Language::vietnamese, std::string_view("vi")},
        RawEntry{CohereAsrConfig::Language::korean, std::string_view("ko")},
    };
};

// Raw values have to be distinct only within one table. The text int8 appears in several tables
// without conflict, because the caller of fromRaw names the enumeration it wants.
template <>
struct RawValues<ParaformerPrecision> {
    static constexpr std::array entries{
        RawEntry{ParaformerPrecision::fp16, std::string_view("fp16")},
        RawEntry{ParaformerPrecision::int8, std::string_view("int8")},
    };
};

template <>
struct RawValues<CtcModelVariant> {
    // The texts repeat the enumerator names, but nothing links the two. Renaming an enumerator
    // leaves its raw value alone, while editing the text changes what is written and matched
    // outside the program.
    static constexpr std::array entries{
        RawEntry{CtcModelVariant::ctc110m, std::string_view("ctc110m")},
        RawEntry{CtcModelVariant::ctc06b, std::string_view("ctc06b")},
    };
};

template <>
struct RawValues<NemotronChunkSize> {
    // The explicit std::int64_t matters because a bare 2240 is an int, which would give the entry
    // another raw type.
    static constexpr std::array entries{
        RawEntry{NemotronChunkSize::ms2240, std::int64_t{2240}},
        RawEntry{NemotronChunkSize::ms1120, std::int64_t{1120}},
        RawEntry{NemotronChunkSize::ms560, std::int64_t{560}},
    };
};

template <>
struct RawValues<StreamingModelVariantEngineFamily> {
    // These texts are also the prefixes in the StreamingModelVariant table. Two of them begin with
    // parakeet-, so that much of a prefix is not enough to tell the families apart.
    static constexpr std::array entries{
        RawEntry{StreamingModelVariantEngineFamily::parakeetEou, std::string_view("parakeet-eou")},
        RawEntry{StreamingModelVariantEngineFamily::nemotron, std::string_view("nemotron")},
        RawEntry{StreamingModelVariantEngineFamily::parakeetUnified, std::string_view("parakeet-unified")},
    };
};

template <>
struct RawValues<StreamingModelVariant> {
    // The usual form is the family's raw value, a hyphen and the length: nemotron and 560ms give
    // nemotron-560ms. The last entry differs, with an extra word and a length in seconds, so code
    // that reads milliseconds from the end of the text must handle it separately.
    static constexpr std::array entries{
        RawEntry{StreamingModelVariant::parakeetEou160ms, std::string_view("parakeet-eou-160ms")},
        RawEntry{StreamingModelVariant::parakeetEou320ms, std::string_view("parakeet-eou-320ms")},
        RawEntry{StreamingModelVariant::parakeetEou1280ms, std::string_view("parakeet-eou-1280ms")},
        RawEntry{StreamingModelVariant::nemotron2240ms, std::string_view("nemotron-2240ms")},
        RawEntry{StreamingModelVariant::nemotron1120ms, std::string_view("nemotron-1120ms")},
        RawEntry{StreamingModelVariant::nemotron560ms, std::string_view("nemotron-560ms")},
        RawEntry{StreamingModelVariant::parakeetUnified2080ms, std::string_view("parakeet-unified-2080ms")},
        RawEntry{StreamingModelVariant::parakeetUnified1120ms, std::string_view("parakeet-unified-1120ms")},
        RawEntry{StreamingModelVariant::parakeetUnified320ms, std::string_view("parakeet-unified-320ms")},
        RawEntry{StreamingModelVariant::parakeetUnified640ms, std::string_view("parakeet-unified-640ms")},
        RawEntry{StreamingModelVariant::parakeetUnifiedOffline15s, std::string_view("parakeet-unified-offline-15s")},
    };
};

template <>
struct RawValues<UnifiedEncoderPrecision> {
    static constexpr std::array entries{
        RawEntry{UnifiedEncoderPrecision::int8, std::string_view("int8")},
        RawEntry{UnifiedEncoderPrecision::fp16, std::string_view("fp16")},
    };
};

template <>
struct RawValues<SenseVoiceEncoderPrecision> {
    // The order is fp16, int8, fp32, as in the enumeration, so a list made from allCases is not
    // sorted by size.
    static constexpr std::array entries{
        RawEntry{SenseVoiceEncoderPrecision::fp16, std::string_view("fp16")},
        RawEntry{SenseVoiceEncoderPrecision::int8, std::string_view("int8")},
        RawEntry{SenseVoiceEncoderPrecision::fp32, std::string_view("fp32")},
    };
};

template <>
struct RawValues<LocalVqeVariant> {
    static constexpr std::array entries{
        RawEntry{LocalVqeVariant::v13, std::string_view("v1.3")},
        RawEntry{LocalVqeVariant::v12, std::string_view("v1.2")},
    };
};

template <>
struct RawValues<LocalVqeChunk> {
    static constexpr std::array entries{
        RawEntry{LocalVqeChunk::realtime16ms, std::string_view("16ms")},
        RawEntry{LocalVqeChunk::batch256ms, std::string_view("256ms")},
    };
};

template <>
struct RawValues<ModelNames::Sortformer::ModelPrecision> {
    // palettized has no counterpart in the other precision tables, so a precision text accepted
    // here may find no match in another family.
    static constexpr std::array entries{
        RawEntry{ModelNames::Sortformer::ModelPrecision::fp16, std::string_view("fp16")},
        RawEntry{ModelNames::Sortformer::ModelPrecision::palettized, std::string_view("palettized")},
    };
};

template <>
struct RawValues<ModelNames::LSEEND::StepSize> {
    // The raw values start at 1, so fromRaw has no case for 0. A length in milliseconds such as
    // 300 does not match either and must be divided by 100 first.
    static constexpr std::array entries{
        RawEntry{ModelNames::LSEEND::StepSize::step100ms, std::int64_t{1}},
        RawEntry{ModelNames::LSEEND::StepSize::step200ms, std::int64_t{2}},
        RawEntry{ModelNames::LSEEND::StepSize::step300ms, std::int64_t{3}},
        RawEntry{ModelNames::LSEEND::StepSize::step400ms, std::int64_t{4}},
        RawEntry{ModelNames::LSEEND::StepSize::step500ms, std::int64_t{5}},
    };
};

template <>
struct RawValues<VocabularyRescorerCandidateOrigin> {
    // No entry stands for an unknown origin, so unrecognised text gives no value instead of a
    // fallback case.
    static constexpr std::array entries{
        RawEntry{VocabularyRescorerCandidateOrigin::wordCentric, std::string_view("wordCentric")},
        RawEntry{VocabularyRescorerCandidateOrigin::termCentricSingleWord, std::string_view("termCentricSingleWord")},
        RawEntry{VocabularyRescorerCandidateOrigin::termCentricMultiWord, std::string_view("termCentricMultiWord")},
        RawEntry{VocabularyRescorerCandidateOrigin::spotterRescue, std::string_view("spotterRescue")},
    };
};

template <>
struct RawValues<VocabularyRescorerLegacyApplicationOutcome> {
    static constexpr std::array entries{
        RawEntry{VocabularyRescorerLegacyApplicationOutcome::applied, std::string_view("applied")},
        RawEntry{VocabularyRescorerLegacyApplicationOutcome::rejectedByComparison, std::string_view("rejectedByComparison")},
        RawEntry{VocabularyRescorerLegacyApplicationOutcome::unavailableEvidence, std::string_view("unavailableEvidence")},
        RawEntry{VocabularyRescorerLegacyApplicationOutcome::supersededByOverlap, std::string_view("supersededByOverlap")},
    };
};

template <>
struct RawValues<CustomVocabularyTermCodingKeys> {
    // These keys keep their camel case, while the manifest keys further down use underscores. One
    // rule for turning names into keys would therefore break one group or the other.
    static constexpr std::array entries{
        RawEntry{CustomVocabularyTermCodingKeys::text, std::string_view("text")},
        RawEntry{CustomVocabularyTermCodingKeys::weight, std::string_view("weight")},
        RawEntry{CustomVocabularyTermCodingKeys::aliases, std::string_view("aliases")},
        RawEntry{CustomVocabularyTermCodingKeys::tokenIds, std::string_view("tokenIds")},
        RawEntry{CustomVocabularyTermCodingKeys::ctcTokenIds, std::string_view("ctcTokenIds")},
        RawEntry{CustomVocabularyTermCodingKeys::minSimilarity, std::string_view("minSimilarity")},
    };
};

template <>
struct RawValues<MultilingualG2PLanguage> {
    // The codes do not follow one pattern: most have three letters, and three add a region after a
    // hyphen. They must be copied as they stand; por-br, for instance, would not match por-bz.
    static constexpr std::array entries{
        RawEntry{MultilingualG2PLanguage::americanEnglish, std::string_view("eng-us")},
        RawEntry{MultilingualG2PLanguage::britishEnglish, std::string_view("eng-uk")},
        RawEntry{MultilingualG2PLanguage::spanish, std::string_view("spa")},
        RawEntry{MultilingualG2PLanguage::french, std::string_view("fra")},
        RawEntry{MultilingualG2PLanguage::hindi, std::string_view("hin")},
        RawEntry{MultilingualG2PLanguage::italian, std::string_view("ita")},
        RawEntry{MultilingualG2PLanguage::japanese, std::string_view("jpn")},
        RawEntry{MultilingualG2PLanguage::brazilianPortuguese, std::string_view("por-bz")},
        RawEntry{MultilingualG2PLanguage::mandarinChinese, std::string_view("cmn")},
    };
};

template <>
struct RawValues<GrammarTextNormalizerLanguage> {
    // Uses two-letter codes like CohereAsrConfig::Language, and mandarin here shares zh with
    // chinese there. The code can carry a language from one type to the other, but the sets
    // differ: nl, for one, has no case here.
    static constexpr std::array entries{
        RawEntry{GrammarTextNormalizerLanguage::english, std::string_view("en")},
        RawEntry{GrammarTextNormalizerLanguage::mandarin, std::string_view("zh")},
        RawEntry{GrammarTextNormalizerLanguage::japanese, std::string_view("ja")},
        RawEntry{GrammarTextNormalizerLanguage::french, std::string_view("fr")},
        RawEntry{GrammarTextNormalizerLanguage::spanish, std::string_view("es")},
        RawEntry{GrammarTextNormalizerLanguage::german, std::string_view("de")},
        RawEntry{GrammarTextNormalizerLanguage::hindi, std::string_view("hi")},
    };
};

template <>
struct RawValues<TtsComputeUnitPreset> {
    // The text default is an ordinary entry. A setting that matches nothing does not become
    // default_ through this table, so the caller has to choose the fallback.
    static constexpr std::array entries{
        RawEntry{TtsComputeUnitPreset::default_, std::string_view("default")},
        RawEntry{TtsComputeUnitPreset::allAne, std::string_view("allAne")},
        RawEntry{TtsComputeUnitPreset::cpuAndGpu, std::string_view("cpuAndGpu")},
        RawEntry{TtsComputeUnitPreset::cpuOnly, std::string_view("cpuOnly")},
        RawEntry{TtsComputeUnitPreset::aneTailGpu, std::string_view("aneTailGpu")},
    };
};

template <>
struct RawValues<KokoroAneVariant> {
    // The raw values are whole words, so a language code such as es, which
    // GrammarTextNormalizerLanguage accepts, finds no match here.
    static constexpr std::array entries{
        RawEntry{KokoroAneVariant::english, std::string_view("english")},
        RawEntry{KokoroAneVariant::mandarin, std::string_view("mandarin")},
        RawEntry{KokoroAneVariant::japanese, std::string_view("japanese")},
        RawEntry{KokoroAneVariant::spanish, std::string_view("spanish")},
        RawEntry{KokoroAneVariant::french, std::string_view("french")},
    };
};

template <>
struct RawValues<KokoroAneStage> {
    // Keep the entries in the order of the enumeration, from albert to tail, when adding a stage.
    static constexpr std::array entries{
        RawEntry{KokoroAneStage::albert, std::string_view("albert")},
        RawEntry{KokoroAneStage::postAlbert, std::string_view("postAlbert")},
        RawEntry{KokoroAneStage::alignment, std::string_view("alignment")},
        RawEntry{KokoroAneStage::prosody, std::string_view("prosody")},
        RawEntry{KokoroAneStage::noise, std::string_view("noise")},
        RawEntry{KokoroAneStage::vocoder, std::string_view("vocoder")},
        RawEntry{KokoroAneStage::tail, std::string_view("tail")},
    };
};

template <>
struct RawValues<KokoroAneVersion> {
    static constexpr std::array entries{
        RawEntry{KokoroAneVersion::legacy, std::string_view("legacy")},
        RawEntry{KokoroAneVersion::v3, std::string_view("v3")},
    };
};

template <>
struct RawValues<KokoroAneV3AssetsManifestCodingKeys> {
    // Only schemaVersion changes its form, to schema_version; the other three keys are single
    // words and equal their enumerators.
    static constexpr std::array entries{
        RawEntry{KokoroAneV3AssetsManifestCodingKeys::schemaVersion, std::string_view("schema_version")},
        RawEntry{KokoroAneV3AssetsManifestCodingKeys::language, std::string_view("language")},
        RawEntry{KokoroAneV3AssetsManifestCodingKeys::base, std::string_view("base")},
        RawEntry{KokoroAneV3AssetsManifestCodingKeys::files, std::string_view("files")},
    };
};

template <>
struct RawValues<KokoroAneV3AssetsManifestBaseCodingKeys> {
    // Kept apart from the manifest's own keys, so directory is a key here but not in the table
    // above.
    static constexpr std::array entries{
        RawEntry{KokoroAneV3AssetsManifestBaseCodingKeys::repoId, std::string_view("repo_id")},
        RawEntry{KokoroAneV3AssetsManifestBaseCodingKeys::revision, std::string_view("revision")},
        RawEntry{KokoroAneV3AssetsManifestBaseCodingKeys::directory, std::string_view("directory")},
        RawEntry{KokoroAneV3AssetsManifestBaseCodingKeys::models, std::string_view("models")},
    };
};

template <>
struct RawValues<KokoroAneV3NativeSourceParametersCodingKeys> {
    // All four keys contain an underscore that the enumerator names lack, so linearWeights is not
    // itself an accepted key.
    static constexpr std::array entries{
        RawEntry{KokoroAneV3NativeSourceParametersCodingKeys::linearWeights, std::string_view("linear_weights")},
        RawEntry{KokoroAneV3NativeSourceParametersCodingKeys::linearBias, std::string_view("linear_bias")},
        RawEntry{KokoroAneV3NativeSourceParametersCodingKeys::realBasis, std::string_view("real_basis")},
        RawEntry{KokoroAneV3NativeSourceParametersCodingKeys::imagBasis, std::string_view("imag_basis")},
    };
};

template <>
struct RawValues<RuradirVariant> {
    static constexpr std::array entries{
        RawEntry{RuradirVariant::int8, std::string_view("int8")},
        RawEntry{RuradirVariant::fp32, std::string_view("fp32")},
    };
};

template <>
struct RawValues<VozudodVariant> {
    static constexpr std::array entries{
        RawEntry{VozudodVariant::micro, std::string_view("micro")},
        RawEntry{VozudodVariant::nano, std::string_view("nano")},
    };
};

template <>
struct RawValues<PocketTtsLanguage> {
    // The suffix is in lower case after an underscore: german24L has the raw value german_24l, and
    // german_24L would not match.
    static constexpr std::array entries{
        RawEntry{PocketTtsLanguage::english, std::string_view("english")},
        RawEntry{PocketTtsLanguage::french24L, std::string_view("french_24l")},
        RawEntry{PocketTtsLanguage::german, std::string_view("german")},
        RawEntry{PocketTtsLanguage::german24L, std::string_view("german_24l")},
        RawEntry{PocketTtsLanguage::italian, std::string_view("italian")},
        RawEntry{PocketTtsLanguage::italian24L, std::string_view("italian_24l")},
        RawEntry{PocketTtsLanguage::portuguese, std::string_view("portuguese")},
        RawEntry{PocketTtsLanguage::portuguese24L, std::string_view("portuguese_24l")},
        RawEntry{PocketTtsLanguage::spanish, std::string_view("spanish")},
        RawEntry{PocketTtsLanguage::spanish24L, std::string_view("spanish_24l")},
    };
};

template <>
struct RawValues<PocketTtsModelPlacement> {
    // aneState is written with a hyphen, unlike the underscore in the language texts above, so the
    // separator cannot be assumed.
    static constexpr std::array entries{
        RawEntry{PocketTtsModelPlacement::gpu, std::string_view("gpu")},
        RawEntry{PocketTtsModelPlacement::ane, std::string_view("ane")},
        RawEntry{PocketTtsModelPlacement::aneState, std::string_view("ane-state")},
    };
};

template <>
struct RawValues<ChatterboxNanoOutputCapacity> {
    static constexpr std::array entries{
        RawEntry{ChatterboxNanoOutputCapacity::standard, std::string_view("standard")},
        RawEntry{ChatterboxNanoOutputCapacity::extended, std::string_view("extended")},
    };
};

template <>
struct RawValues<Supertonic3Quantization> {
    static constexpr std::array entries{
        RawEntry{Supertonic3Quantization::int8, std::string_view("int8")},
        RawEntry{Supertonic3Quantization::int6, std::string_view("int6")},
        RawEntry{Supertonic3Quantization::int4, std::string_view("int4")},
    };
};

template <>
struct RawValues<Supertonic3Voice> {
    // The letter is upper case in the raw value and lower case in the name. Input such as m2 has
    // to be converted to M2 before the lookup.
    static constexpr std::array entries{
        RawEntry{Supertonic3Voice::f1, std::string_view("F1")},
        RawEntry{Supertonic3Voice::f2, std::string_view("F2")},
        RawEntry{Supertonic3Voice::f3, std::string_view("F3")},
        RawEntry{Supertonic3Voice::f4, std::string_view("F4")},
        RawEntry{Supertonic3Voice::f5, std::string_view("F5")},
        RawEntry{Supertonic3Voice::m1, std::string_view("M1")},
        RawEntry{Supertonic3Voice::m2, std::string_view("M2")},
        RawEntry{Supertonic3Voice::m3, std::string_view("M3")},
        RawEntry{Supertonic3Voice::m4, std::string_view("M4")},
        RawEntry{Supertonic3Voice::m5, std::string_view("M5")},
    };
};

template <>
struct RawValues<Supertonic3ConfigAEConfigCodingKeys> {
    static constexpr std::array entries{
        RawEntry{Supertonic3ConfigAEConfigCodingKeys::sampleRate, std::string_view("sample_rate")},
        RawEntry{Supertonic3ConfigAEConfigCodingKeys::baseChunkSize, std::string_view("base_chunk_size")},
    };
};

template <>
struct RawValues<Supertonic3ConfigTTLConfigCodingKeys> {
    // Each capital in the name becomes an underscore and a small letter: chunkCompressFactor gives
    // chunk_compress_factor. The text is written out and not computed, so a renamed enumerator
    // does not change the key.
    static constexpr std::array entries{
        RawEntry{Supertonic3ConfigTTLConfigCodingKeys::chunkCompressFactor, std::string_view("chunk_compress_factor")},
        RawEntry{Supertonic3ConfigTTLConfigCodingKeys::latentDim, std::string_view("latent_dim")},
    };
};

template <>
struct RawValues<Supertonic3VoiceStyleDataCodingKeys> {
    // Both keys start with style_, and only the ending tells them apart.
    static constexpr std::array entries{
        RawEntry{Supertonic3VoiceStyleDataCodingKeys::styleTtl, std::string_view("style_ttl")},
        RawEntry{Supertonic3VoiceStyleDataCodingKeys::styleDp, std::string_view("style_dp")},
    };
};

// The compute units the Canary models are loaded with: CPU only for int8, CPU
// and neural engine for int4 and fp16.
platform::ml::ComputeUnits computeUnits(CanaryPrecision precision);

}  // namespace coravox
