/*
 * Maps each speech variant to its model repo, voice-pack layout, default voice and accepted
 * voices, and builds errors whose text is ready to show to a user. The mapping functions are plain
 * choices on the variant, and the voice lists are function-local statics handed out by reference.
 * An error is made in a fixed order inside a static factory: the private constructor sets the
 * kind, the factory fills the payload fields which that kind uses, and describe() renders the text
 * from them once.
 */
#include "engine/tts-frontend/kokoro_ane_types.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "engine/foundation/core/asr_error.h"

namespace coravox {

namespace {

// Both ends are included, so {32, 32} stands for the single number 32, and a range whose first
// exceeds its last yields nothing.
struct VoiceNumberRange {
    int first;
    int last;
};

// "zf_001" style names for each number of the ranges, in order.
void appendNumberedVoices(std::vector<std::string>& names, std::string_view prefix,
                    std::initializer_list<VoiceNumberRange> ranges) {
    for (const VoiceNumberRange& range : ranges) {
        for (int n = range.first; n <= range.last; ++n) {
            // Padding to three digits keeps text order equal to number order: 9 becomes "009" and
            // sorts before "010" and "100", while a bare "9" would sort after both. The buffer
            // holds seven characters and the terminator; the largest number used below, 100, needs
            // four bytes.
            char digits[8];
            std::snprintf(digits, sizeof digits, "%03d", n);
            names.push_back(std::string(prefix) + digits);
        }
    }
}

// The separator goes before each name but the first, so a single name comes back bare and an empty
// list gives an empty string.
std::string joinedVoiceNames(const std::vector<std::string>& names) {
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += names[i];
    }
    return joined;
}

}  // namespace

// The variants that share a repo are listed by name, not put under a default label, so a compiler
// that warns about unhandled enumerators can point here when a variant is added.
Repo repo(KokoroAneVariant variant) {
    switch (variant) {
        case KokoroAneVariant::mandarin: return Repo::kokoroAneZh;
        case KokoroAneVariant::japanese: return Repo::kokoroAneJa;
        case KokoroAneVariant::english:
        case KokoroAneVariant::spanish:
        case KokoroAneVariant::french: return Repo::kokoroAne;
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer.
    // Without this return, such a call would run off the end of a non-void function, which is
    // undefined behaviour.
    return Repo::kokoroAne;
}

// True for the same two variants that repo() sends to a repo of their own. A new variant gets
// false here with no compiler warning, so it has to be considered by hand.
bool useVoicesSubdir(KokoroAneVariant variant) {
    return variant == KokoroAneVariant::mandarin || variant == KokoroAneVariant::japanese;
}

// The constants must be qualified: the bare name defaultVoice would mean this function, not the
// English constant. Each result views a string literal and so stays valid for the whole run.
std::string_view defaultVoice(KokoroAneVariant variant) {
    switch (variant) {
        case KokoroAneVariant::english: return KokoroAneConstants::defaultVoice;
        case KokoroAneVariant::mandarin: return KokoroAneConstants::defaultVoiceMandarin;
        case KokoroAneVariant::japanese: return KokoroAneConstants::defaultVoiceJapanese;
        case KokoroAneVariant::spanish: return KokoroAneConstants::defaultVoiceSpanish;
        case KokoroAneVariant::french: return KokoroAneConstants::defaultVoiceFrench;
    }
    return KokoroAneConstants::defaultVoice;
}

// Must stay paired with defaultVoice(): the list chosen here has to contain the voice chosen
// there, as the Mandarin list contains zf_001.
const std::vector<std::string>& knownVoices(KokoroAneVariant variant) {
    switch (variant) {
        case KokoroAneVariant::english: return KokoroAneConstants::englishVoices();
        case KokoroAneVariant::mandarin: return KokoroAneConstants::mandarinVoices();
        case KokoroAneVariant::japanese: return KokoroAneConstants::japaneseVoices();
        case KokoroAneVariant::spanish: return KokoroAneConstants::spanishVoices();
        case KokoroAneVariant::french: return KokoroAneConstants::frenchVoices();
    }
    return KokoroAneConstants::englishVoices();
}

namespace KokoroAneConstants {

const std::vector<std::string>& japaneseG2PFiles() {
    // A string_view converts to std::string only explicitly, hence the wrapping of each constant.
    static const std::vector<std::string> files{
        std::string(japaneseSystemDictionaryFile), std::string(japaneseUnknownDictionaryFile),
        std::string(japaneseCharCategoryFile),     std::string(japaneseConnectionMatrixFile),
        std::string(japaneseWordListFile),
    };
    return files;
}

// This list also carries the names in the Spanish, French and Japanese lists below, so a voice
// added to one of those belongs here too, at its sorted place.
const std::vector<std::string>& englishVoices() {
    static const std::vector<std::string> voices{
        "af_alloy",   "af_aoede",   "af_bella",      "af_heart",   "af_jessica",    "af_kore",
        "af_nicole",  "af_nova",    "af_river",      "af_sarah",   "af_sky",        "am_adam",
        "am_echo",    "am_eric",    "am_fenrir",     "am_liam",    "am_michael",    "am_onyx",
        "am_puck",    "am_santa",   "bf_alice",      "bf_emma",    "bf_isabella",   "bf_lily",
        "bm_daniel",  "bm_fable",   "bm_george",     "bm_lewis",   "ef_dora",       "em_alex",
        "em_santa",   "ff_siwis",   "hf_alpha",      "hf_beta",    "hm_omega",      "hm_psi",
        "if_sara",    "im_nicola",  "jf_alpha",      "jf_gongitsune", "jf_nezumi",  "jf_tebukuro",
        "jm_kumo",    "pf_dora",    "pm_alex",       "pm_santa",   "zf_xiaobei",    "zf_xiaoni",
        "zf_xiaoxiao", "zf_xiaoyi", "zm_yunjian",    "zm_yunxi",   "zm_yunxia",     "zm_yunyang",
    };
    return voices;
}

const std::vector<std::string>& mandarinVoices() {
    // The lambda runs once, when the static is first initialised, so the list can be assembled in
    // steps and still be const. C++ makes concurrent first callers wait for that one build.
    static const std::vector<std::string> voices = [] {
        std::vector<std::string> names{"af_maple", "af_sol", "bf_vale"};
        // The two range tables share out 1 to 100 without gap or overlap: zf_ takes 1 to 8, zm_ 9
        // to 16, zf_ 17 to 19, zm_ 20, and so on. That gives 55 and 45 names, 103 with the three
        // above. A number taken out of one table must go into the other.
        appendNumberedVoices(names, "zf_",
                       {{1, 8}, {17, 19}, {21, 24}, {26, 28}, {32, 32}, {36, 36}, {38, 40}, {42, 44}, {46, 49},
                        {51, 51}, {59, 60}, {67, 67}, {70, 79}, {83, 88}, {90, 90}, {92, 94}, {99, 99}});
        // Has to follow the zf_ call, because the list is kept sorted and "zf_" comes before
        // "zm_".
        appendNumberedVoices(names, "zm_",
                       {{9, 16}, {20, 20}, {25, 25}, {29, 31}, {33, 35}, {37, 37}, {41, 41}, {45, 45}, {50, 50},
                        {52, 58}, {61, 66}, {68, 69}, {80, 82}, {89, 89}, {91, 91}, {95, 98}, {100, 100}});
        return names;
    }();
    return voices;
}

const std::vector<std::string>& japaneseVoices() {
    static const std::vector<std::string> voices{"jf_alpha", "jf_gongitsune", "jf_nezumi", "jf_tebukuro", "jm_kumo"};
    return voices;
}

const std::vector<std::string>& spanishVoices() {
    static const std::vector<std::string> voices{"ef_dora", "em_alex", "em_santa"};
    return voices;
}

const std::vector<std::string>& frenchVoices() {
    static const std::vector<std::string> voices{"ff_siwis"};
    return voices;
}

}  // namespace KokoroAneConstants

// Leaves description_ empty, so what() would return an empty text until describe() has run.
KokoroAneError::KokoroAneError(Kind kind) : kind_(kind) {}

// Rendering up front lets what(), which is noexcept, just return a pointer without allocating.
// There is no default branch, so a kind without a case here would keep an empty text.
void KokoroAneError::describe() {
    switch (kind_) {
        case Kind::modelNotLoaded:
            description_ = "KokoroAne model '" + message_ + "' not loaded. Call initialize() first.";
            break;
        case Kind::downloadFailed: description_ = "KokoroAne download failed: " + message_; break;
        case Kind::vocabMissing: description_ = "KokoroAne vocab.json not found at " + path_.string() + "."; break;
        case Kind::vocabParseFailed:
            description_ = "KokoroAne vocab.json at " + path_.string() + " is malformed: " + detail_;
            break;
        case Kind::voicePackMissing:
            description_ = "KokoroAne voice pack not found at " + path_.string() + ".";
            break;
        case Kind::voiceNotFound:
            description_ = "KokoroAne voice '" + message_ + "' is not available for the " +
                           std::string(rawValue(variant_)) + " variant. " + "Available: " + joinedVoiceNames(available_);
            break;
        case Kind::invalidVoicePack: description_ = "KokoroAne voice pack is invalid: " + message_; break;
        case Kind::phonemeSequenceTooLong:
            // The 510 is part of the text, not read from the payload.
            description_ = "KokoroAne phoneme sequence has " + std::to_string(have_) + " characters (max 510).";
            break;
        case Kind::inputProcessingFailed: description_ = "KokoroAne input processing failed: " + message_; break;
        case Kind::acousticFramesExceedCap:
            // Both numbers come from the payload, so 2007 and 2000 read "T_a=2007 frames >
            // MAX_FRAMES=2000". Nothing here checks that the first exceeds the second; that is
            // left to the caller.
            description_ = "KokoroAne PostAlbert produced T_a=" + std::to_string(have_) +
                           " frames > MAX_FRAMES=" + std::to_string(cap_) + ". Chunk the input.";
            break;
        case Kind::predictionFailed:
            // The wrapped exception becomes text now but also stays in underlying_, so a caller
            // can still rethrow it and handle its type.
            description_ = "KokoroAne stage '" + message_ + "' failed: " + describeError(underlying_);
            break;
        case Kind::unexpectedOutputShape:
            description_ = "KokoroAne stage '" + message_ + "' returned unexpected shape (expected " + detail_ +
                           ", got " + extra_ + ").";
            break;
        case Kind::nonFiniteModelOutput:
            description_ = "KokoroAne stage '" + message_ + "' returned non-finite values in '" + detail_ + "'. " +
                           "The model runtime mis-executed the model on this system (seen on pre-release system " +
                           "builds, see Coravox issue #738).";
            break;
        case Kind::audioConversionFailed: description_ = "KokoroAne audio conversion failed: " + message_; break;
    }
}

// The factories below follow this pattern: take the payload by value, move it in, and call
// describe() last, since a field set after that call would be missing from the text.
KokoroAneError KokoroAneError::modelNotLoaded(std::string name) {
    KokoroAneError error(Kind::modelNotLoaded);
    error.message_ = std::move(name);
    error.describe();
    return error;
}

KokoroAneError KokoroAneError::downloadFailed(std::string message) {
    KokoroAneError error(Kind::downloadFailed);
    error.message_ = std::move(message);
    error.describe();
    return error;
}

KokoroAneError KokoroAneError::vocabMissing(std::filesystem::path path) {
    KokoroAneError error(Kind::vocabMissing);
    error.path_ = std::move(path);
    error.describe();
    return error;
}

KokoroAneError KokoroAneError::vocabParseFailed(std::filesystem::path path, std::string message) {
    KokoroAneError error(Kind::vocabParseFailed);
    error.path_ = std::move(path);
    error.detail_ = std::move(message);
    error.describe();
    return error;
}

KokoroAneError KokoroAneError::voicePackMissing(std::filesystem::path path) {
    KokoroAneError error(Kind::voicePackMissing);
    error.path_ = std::move(path);
    error.describe();
    return error;
}

// The list arrives by value, so passing a shared voice list copies it, and the move below empties
// only that copy.
KokoroAneError KokoroAneError::voiceNotFound(std::string voice, KokoroAneVariant variant,
                                             std::vector<std::string> available) {
    KokoroAneError error(Kind::voiceNotFound);
    error.message_ = std::move(voice);
    error.variant_ = variant;
    error.available_ = std::move(available);
    error.describe();
    return error;
}

KokoroAneError KokoroAneError::invalidVoicePack(std::string message) {
    KokoroAneError error(Kind::invalidVoicePack);
    error.message_ = std::move(message);
    error.describe();
    return error;
}

// Only the count is stored; cap_ stays 0 for this kind.
KokoroAneError KokoroAneError::phonemeSequenceTooLong(long long count) {
    KokoroAneError error(Kind::phonemeSequenceTooLong);
    error.have_ = count;
    error.describe();
    return error;
}

KokoroAneError KokoroAneError::inputProcessingFailed(std::string message) {
    KokoroAneError error(Kind::inputProcessingFailed);
    error.message_ = std::move(message);
    error.describe();
    return error;
}

KokoroAneError KokoroAneError::acousticFramesExceedCap(long long have, long long cap) {
    KokoroAneError error(Kind::acousticFramesExceedCap);
    error.have_ = have;
    error.cap_ = cap;
    error.describe();
    return error;
}

KokoroAneError KokoroAneError::predictionFailed(std::string stage, std::exception_ptr underlying) {
    KokoroAneError error(Kind::predictionFailed);
    error.message_ = std::move(stage);
    error.underlying_ = std::move(underlying);
    error.describe();
    return error;
}

// All three arguments are strings, so swapped ones still compile and show up only in the text.
KokoroAneError KokoroAneError::unexpectedOutputShape(std::string stage, std::string expected, std::string got) {
    KokoroAneError error(Kind::unexpectedOutputShape);
    error.message_ = std::move(stage);
    error.detail_ = std::move(expected);
    error.extra_ = std::move(got);
    error.describe();
    return error;
}

// The output name goes into detail_, which other kinds use for a parse message or an expected
// shape, so kind() decides how that field is to be read.
KokoroAneError KokoroAneError::nonFiniteModelOutput(std::string stage, std::string output) {
    KokoroAneError error(Kind::nonFiniteModelOutput);
    error.message_ = std::move(stage);
    error.detail_ = std::move(output);
    error.describe();
    return error;
}

KokoroAneError KokoroAneError::audioConversionFailed(std::string message) {
    KokoroAneError error(Kind::audioConversionFailed);
    error.message_ = std::move(message);
    error.describe();
    return error;
}

}  // namespace coravox
