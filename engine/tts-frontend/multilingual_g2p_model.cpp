/*
 * Turns a word into phonemes with a CoreML encoder and decoder that work on UTF-8 bytes instead of
 * a vocabulary. The word gets a language prefix, its bytes become token IDs, the encoder runs
 * once, and the decoder then runs once per output token until it emits the end token or reaches a
 * limit. The resulting bytes are split into graphemes. Both models load on first use and stay in
 * the object; one mutex covers them and the options, and methods ending in Locked expect the
 * caller to hold it.
 */
#include "engine/tts-frontend/multilingual_g2p_model.h"

#include <array>
#include <limits>
#include <utility>

#include "engine/foundation/core/engine_constants.h"
#include "engine/tts-frontend/g2p_decoding.h"
#include "engine/tts-frontend/tts_types.h"
#include "platform/files/file_access.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"
#include "platform/ml/model_loader.h"
#include "platform/ml/multi_array.h"
#include "platform/text/text.h"

namespace coravox {

namespace multilingual_g2p_detail {

struct VoiceStart {
    // A view of a string literal, so it stays valid for the whole program.
    std::string_view start;
    MultilingualG2PLanguage language;
};

// The second letter does not affect the language; both spellings are listed so that an unknown
// second letter is refused. The array size must follow the rows: too many fail to compile, while
// too few leave entries with an empty start.
constexpr std::array<VoiceStart, 18> voiceStarts{{
    {"af", MultilingualG2PLanguage::americanEnglish},
    {"am", MultilingualG2PLanguage::americanEnglish},
    {"bf", MultilingualG2PLanguage::britishEnglish},
    {"bm", MultilingualG2PLanguage::britishEnglish},
    {"ef", MultilingualG2PLanguage::spanish},
    {"em", MultilingualG2PLanguage::spanish},
    {"ff", MultilingualG2PLanguage::french},
    {"fm", MultilingualG2PLanguage::french},
    {"hf", MultilingualG2PLanguage::hindi},
    {"hm", MultilingualG2PLanguage::hindi},
    {"if", MultilingualG2PLanguage::italian},
    {"im", MultilingualG2PLanguage::italian},
    {"jf", MultilingualG2PLanguage::japanese},
    {"jm", MultilingualG2PLanguage::japanese},
    {"pf", MultilingualG2PLanguage::brazilianPortuguese},
    {"pm", MultilingualG2PLanguage::brazilianPortuguese},
    {"zf", MultilingualG2PLanguage::mandarinChinese},
    {"zm", MultilingualG2PLanguage::mandarinChinese},
}};



}  // namespace multilingual_g2p_detail

// The enum's raw value goes straight into the model's prompt, so changing it changes the model's
// input.
std::string_view charsiuCode(MultilingualG2PLanguage language) {
    return rawValue(language);
}

// For a code "xx" the result is "<xx>: ", including the final space, so the word can be appended
// directly.
std::string prefix(MultilingualG2PLanguage language) {
    std::string text = "<";
    text += charsiuCode(language);
    text += ">: ";
    return text;
}

std::optional<MultilingualG2PLanguage> multilingualG2PLanguageFromKokoroVoice(std::string_view voiceName) {
    // Names shorter than two graphemes cannot match a row. Otherwise the first two are compared
    // exactly: "af_test" gives American English, while "AF_test" gives nullopt.
    if (platform::text::graphemeCount(voiceName) < 2) return std::nullopt;
    const std::string start = platform::text::prefixGraphemes(voiceName, 2);
    for (const auto& entry : multilingual_g2p_detail::voiceStarts) {
        if (entry.start == start) return entry.language;
    }
    return std::nullopt;
}

MultilingualG2PError::MultilingualG2PError(Kind kind, std::string message, std::string description)
    : kind_(kind), message_(std::move(message)), description_(std::move(description)) {}

MultilingualG2PError MultilingualG2PError::modelLoadFailed(std::string message) {
    // The description is built first because the next line moves the message away.
    std::string description = "Failed to load multilingual G2P CoreML model: " + message;
    return {Kind::modelLoadFailed, std::move(message), std::move(description)};
}

// Prediction errors carry no message of their own, only the kind and a fixed description.
MultilingualG2PError MultilingualG2PError::encoderPredictionFailed() {
    return {Kind::encoderPredictionFailed, {}, "Multilingual G2P encoder prediction failed."};
}

MultilingualG2PError MultilingualG2PError::decoderPredictionFailed() {
    return {Kind::decoderPredictionFailed, {}, "Multilingual G2P decoder prediction failed."};
}

// Loads nothing; the models are read on the first call that needs them.
MultilingualG2PModel::MultilingualG2PModel(Options options)
    : logger_(std::string(ttsLoggerSubsystem), "MultilingualG2PModel"), options_(std::move(options)) {}

MultilingualG2PModel::~MultilingualG2PModel() = default;

MultilingualG2PModel& MultilingualG2PModel::shared() {
    // Created on first use with default options. C++ guarantees that concurrent first calls build
    // it only once.
    static MultilingualG2PModel instance;
    return instance;
}

// Swaps the options and drops both models under the instance's own lock, so a running call
// finishes first and the next one loads from the new cache directory.
void MultilingualG2PModel::resetSharedForTesting(Options options) {
    MultilingualG2PModel& instance = shared();
    std::lock_guard lock(instance.mutex_);
    instance.options_ = std::move(options);
    instance.encoder_.reset();
    instance.decoder_.reset();
}

std::filesystem::path MultilingualG2PModel::cacheDirectory() const {
    return options_.cacheDirectory ? options_.cacheDirectory() : TtsCacheDirectory::ensure();
}

bool MultilingualG2PModel::runsInCI() const {
    const Environment& environment = options_.environment ? options_.environment : processEnvironment();
    // Any value counts, even an empty one or "false"; only the variable's presence matters.
    return environment("CI").has_value();
}

// Unlike phonemize, this passes a load failure on to the caller in CI as well.
void MultilingualG2PModel::ensureModelsAvailable() {
    std::lock_guard lock(mutex_);
    loadLocked();
}

bool MultilingualG2PModel::modelsLoaded() const {
    std::lock_guard lock(mutex_);
    return encoder_ && decoder_;
}

// The caller must hold mutex_. If the decoder fails to load after the encoder succeeded, the pair
// is still incomplete, so the next call loads both again.
void MultilingualG2PModel::loadLocked() {
    if (encoder_ && decoder_) return;
    const std::filesystem::path folder = cacheDirectory() / "Models" / "kokoro";
    const std::filesystem::path encoderPath = folder / encoderFileName;
    const std::filesystem::path decoderPath = folder / decoderFileName;
    // Both are looked for before either loads, so a half-delivered pair costs no load.
    for (const auto& path : {encoderPath, decoderPath}) {
        if (!platform::fileExists(path)) {
            throw MultilingualG2PError::modelLoadFailed(path.filename().string() + " not found at " + path.string());
        }
    }
    const platform::ml::ModelConfiguration configuration{platform::ml::ComputeUnits::cpuOnly};
    encoder_ = platform::ml::loadModel(encoderPath, configuration);
    decoder_ = platform::ml::loadModel(decoderPath, configuration);
    logger_.info("Loaded multilingual G2P CoreML models from " + folder.string());
}

// Makes one token per byte, not per character, so "é" in its two-byte form gives two.
// phonemizeLocked subtracts the same byteOffset to get back to bytes.
std::vector<std::int32_t> MultilingualG2PModel::encodePrompt(std::string_view word, MultilingualG2PLanguage language) {
    const std::string prompt = prefix(language) + std::string(word);
    std::vector<std::int32_t> tokens;
    tokens.reserve(prompt.size());
    // The step through unsigned char matters where char is signed: byte 0xC3 must count as 195,
    // not -61.
    for (const char c : prompt) tokens.push_back(static_cast<std::int32_t>(static_cast<unsigned char>(c)) + byteOffset);
    return tokens;
}

std::optional<std::vector<std::string>> MultilingualG2PModel::phonemize(std::string_view word,
                                                                        MultilingualG2PLanguage language) {
    // Held through loading and the whole decoding loop, so calls on one instance run one after
    // another.
    std::lock_guard lock(mutex_);
    try {
        loadLocked();
    } catch (...) {
        // Only a load failure is softened to nullopt in CI. Prediction runs outside this try
        // block, so its errors are thrown everywhere.
        if (!runsInCI()) throw;
        logger_.warning("Multilingual G2P unavailable in CI, returning nil for word: " + std::string(word));
        return std::nullopt;
    }
    return phonemizeLocked(word, language);
}

std::optional<std::vector<std::string>> MultilingualG2PModel::phonemizeLocked(std::string_view word,
                                                                              MultilingualG2PLanguage language) {
    using platform::ml::DictionaryFeatureProvider;
    using platform::ml::MultiArray;
    if (!encoder_ || !decoder_) return std::nullopt;

    const std::vector<std::int32_t> inputTokens = encodePrompt(word, language);
    const MultiArray inputIds = g2p_decoding::int32Row(inputTokens);
    // All ones, because a single word is sent without padding. The decoder later receives the same
    // mask for the encoder's positions.
    const MultiArray attentionMask =
        g2p_decoding::int32Row(std::vector<std::int32_t>(inputTokens.size(), 1));

    std::optional<MultiArray> hiddenState;
    try {
        const auto output = encoder_->prediction(
            DictionaryFeatureProvider({{"input_ids", inputIds}, {"attention_mask", attentionMask}}));
        if (output) hiddenState = output->multiArrayValue("last_hidden_state");
    } catch (...) {
        // The model's own error is not part of what the caller learns.
    }
    // Reached by an exception, a missing output or a missing "last_hidden_state"; all three become
    // the same error.
    if (!hiddenState) throw MultilingualG2PError::encoderPredictionFailed();

    // The pad token serves as the decoder's start token. It is not output, which is why the limit
    // uses size() - 1 and the byte loop below starts at 1.
    std::vector<std::int32_t> sequence{padTokenId};
    // Reaching the limit is not an error; the tokens produced so far are still turned into text.
    while (sequence.size() - 1 < static_cast<std::size_t>(maxDecodeSteps)) {
        // The whole sequence is sent again at each step, since no decoder state is kept between
        // calls. The input is one token long at first and grows by one each time.
        const MultiArray decoderInputIds = g2p_decoding::int32Row(sequence);
        std::optional<std::int32_t> next;
        try {
            const auto output =
                decoder_->prediction(DictionaryFeatureProvider({{"decoder_input_ids", decoderInputIds},
                                                                {"encoder_hidden_states", *hiddenState},
                                                                {"encoder_attention_mask", attentionMask}}));
            if (output) {
                if (const auto logits = output->multiArrayValue("logits")) {
                    if (const auto token =
                            g2p_decoding::greedyLastToken(*logits, static_cast<std::int64_t>(sequence.size()))) {
                        next = static_cast<std::int32_t>(*token);
                    }
                }
            }
        } catch (...) {
        }
        // A failed step discards the whole word; no partial phonemes are returned.
        if (!next) throw MultilingualG2PError::decoderPredictionFailed();
        // Leaves before the push, so the end token never enters the sequence.
        if (*next == eosTokenId) break;
        sequence.push_back(*next);
    }

    std::string bytes;
    for (std::size_t i = 1; i < sequence.size(); ++i) {
        // Undoes the shift from encodePrompt: byteOffset + 97 becomes "a". IDs that fall outside 0
        // to 255 stand for no byte and are skipped.
        const std::int32_t value = sequence[i] - byteOffset;
        if (value >= 0 && value <= 255) bytes.push_back(static_cast<char>(static_cast<unsigned char>(value)));
    }
    // A sequence that stops in the middle of a multi-byte character is not valid UTF-8. Such
    // output is refused as a whole instead of being returned with replacement characters.
    if (bytes.empty() || platform::text::wellFormedUtf8(bytes) != bytes) return std::nullopt;

    std::vector<std::string> phonemes;
    // Splitting by grapheme keeps a letter and its combining marks together as one phoneme.
    for (std::string& character : platform::text::graphemes(bytes)) {
        // Whitespace is dropped, so output made only of spaces yields an empty list, not nullopt.
        if (!platform::text::isWhitespace(character)) phonemes.push_back(std::move(character));
    }
    return phonemes;
}

}  // namespace coravox
