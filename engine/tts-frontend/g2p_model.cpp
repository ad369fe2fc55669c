/*
 * Turns a word into phonemes by mapping its graphemes to ids, running an encoder once, then
 * running a decoder repeatedly until it yields the end id or the step limit is reached. The
 * vocabulary and both models load lazily inside the first call that needs them and then stay in
 * the object. Public entry points take the object's mutex and hand over to the `Locked` methods,
 * which expect it to be held. A separate mutex guards the slot of the shared instance. Load and
 * prediction stages report their failures as G2PModelError, whose kind names the stage.
 */
#include "engine/tts-frontend/g2p_model.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/foundation/core/engine_constants.h"
#include "engine/tts-frontend/g2p_decoding.h"
#include "engine/tts-frontend/tts_types.h"
#include "platform/files/file_access.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/model_configuration.h"
#include "platform/ml/model_loader.h"
#include "platform/ml/multi_array.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

std::string describeG2PError(G2PModelError::Kind kind, const std::string& message) {
    switch (kind) {
        case G2PModelError::Kind::vocabLoadFailed:
            return "Failed to load G2P " + std::string(G2PModel::vocabularyFileName) + ": " + message;
        case G2PModelError::Kind::modelLoadFailed: return "Failed to load G2P CoreML model: " + message;
        case G2PModelError::Kind::encoderPredictionFailed: return "G2P encoder prediction failed.";
        case G2PModelError::Kind::decoderPredictionFailed: return "G2P decoder prediction failed.";
    }
    return {};
}

bool g2pFitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// A JSON integer that a model input can carry; floats, booleans and ids past 32 bits are not ids.
std::optional<std::int64_t> g2pTokenId(const nlohmann::json& value) {
    // is_number_integer() is also true for unsigned values, which is why they are excluded here.
    // The parser stores non-negative integers as unsigned, so parsed negatives take this branch
    // and the rest the next one.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        const auto id = value.get<std::int64_t>();
        if (g2pFitsInt32(id)) return id;
        return std::nullopt;
    }
    if (value.is_number_unsigned()) {
        const auto id = value.get<std::uint64_t>();
        // Compared as unsigned, before the cast, so a huge id cannot wrap into range: 2147483647
        // passes, 2147483648 does not.
        if (id <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            return static_cast<std::int64_t>(id);
        }
    }
    return std::nullopt;
}

// A decimal integer key with an optional leading minus sign, nothing else.
std::optional<std::int64_t> g2pIntegerKey(std::string_view key) {
    std::int64_t value = 0;
    const char* first = key.data();
    const char* last = key.data() + key.size();
    if (first == last || *first == '+') return std::nullopt;
    const auto [end, error] = std::from_chars(first, last, value);
    // from_chars stops at the first character it cannot use, so the end must be checked too: "12a"
    // parses 12 but is rejected, while "-7" gives -7.
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

[[noreturn]] void invalidG2PVocabulary() { throw G2PModelError::vocabLoadFailed("invalid JSON structure"); }


}  // namespace

// The description is built from the member `message_`, because the parameter has already been
// moved from. This relies on the members being declared in the order kind, message, description.
G2PModelError::G2PModelError(Kind kind, std::string message)
    : kind_(kind), message_(std::move(message)), description_(describeG2PError(kind_, message_)) {}

G2PModelError G2PModelError::vocabLoadFailed(std::string message) {
    return G2PModelError(Kind::vocabLoadFailed, std::move(message));
}
G2PModelError G2PModelError::modelLoadFailed(std::string message) {
    return G2PModelError(Kind::modelLoadFailed, std::move(message));
}
G2PModelError G2PModelError::encoderPredictionFailed() { return G2PModelError(Kind::encoderPredictionFailed, {}); }
G2PModelError G2PModelError::decoderPredictionFailed() { return G2PModelError(Kind::decoderPredictionFailed, {}); }

G2PModel::G2PModel() : G2PModel(Options{}) {}

G2PModel::G2PModel(Options options) : options_(std::move(options)), logger_(std::string(ttsLoggerSubsystem), "G2PModel") {
    // Filling in the defaults here lets the loading and CI checks call both options without
    // testing them for emptiness.
    if (!options_.cacheDirectory) options_.cacheDirectory = [] { return TtsCacheDirectory::ensure(); };
    if (!options_.environment) options_.environment = processEnvironment();
}

namespace {
// The mutex and the slot are function-local statics, so they are constructed on first use,
// whatever the initialisation order of other globals. Access the slot only with this mutex held.
std::mutex& englishG2PSharedMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<G2PModel>& englishG2PSharedSlot() {
    static std::shared_ptr<G2PModel> instance;
    return instance;
}
}  // namespace

std::shared_ptr<G2PModel> G2PModel::shared() {
    // The lock covers both the test and the creation, so concurrent first callers get the same
    // instance.
    const std::lock_guard lock(englishG2PSharedMutex());
    std::shared_ptr<G2PModel>& instance = englishG2PSharedSlot();
    if (!instance) instance = std::make_shared<G2PModel>();
    return instance;
}

void G2PModel::resetSharedForTesting(Options options) {
    // Built before the lock is taken, so the mutex is held only for the swap of the pointer.
    auto fresh = std::make_shared<G2PModel>(std::move(options));
    const std::lock_guard lock(englishG2PSharedMutex());
    englishG2PSharedSlot() = std::move(fresh);
}

void G2PModel::loadVocabulary() {
    const std::lock_guard lock(mutex_);
    loadLocked();
}

// Requires `mutex_` to be held. The mutex is not recursive, so phonemize calls this method rather
// than loadVocabulary, which would lock it a second time.
void G2PModel::loadLocked() {
    // All three must be present. If the vocabulary was stored but a model failed to load, the next
    // call starts over and reads the vocabulary again.
    if (graphemeToId_ && encoder_ && decoder_) return;

    const std::filesystem::path folder = options_.cacheDirectory() / "Models" / "kokoro";
    const std::filesystem::path vocabularyPath = folder / vocabularyFileName;
    if (!std::filesystem::exists(vocabularyPath)) {
        throw G2PModelError::vocabLoadFailed(std::string(vocabularyFileName) + " not found at " +
                                             vocabularyPath.string());
    }
    const nlohmann::json json = nlohmann::json::parse(platform::readFile(vocabularyPath));
    if (!json.is_object()) invalidG2PVocabulary();
    const auto graphemes = json.find("grapheme_to_id");
    const auto phonemes = json.find("id_to_phoneme");
    if (graphemes == json.end() || !graphemes->is_object() || phonemes == json.end() || !phonemes->is_object()) {
        invalidG2PVocabulary();
    }
    // The tables are built in locals, so a malformed vocabulary throws before any member changes.
    std::map<std::string, std::int64_t, std::less<>> graphemeMap;
    for (const auto& [key, value] : graphemes->items()) {
        const std::optional<std::int64_t> id = g2pTokenId(value);
        if (!id) invalidG2PVocabulary();
        // inputTokens looks up one grapheme at a time, so a longer key could never match and is
        // left out. Its id has still been checked above, and a bad one rejects the whole file.
        if (platform::text::graphemes(key).size() == 1) graphemeMap.insert_or_assign(key, *id);
    }
    std::map<std::int64_t, std::string> idMap;
    for (const auto& [key, value] : phonemes->items()) {
        if (!value.is_string()) invalidG2PVocabulary();
        // A key that is not an integer is skipped, whereas a value that is not a string rejects
        // the file.
        if (const std::optional<std::int64_t> id = g2pIntegerKey(key)) idMap.insert_or_assign(*id, value.get<std::string>());
    }
    // Special ids are model inputs too; one that no input can carry is a broken vocabulary.
    std::optional<std::int64_t> bos, eos, unk;
    for (auto [name, slot] : {std::pair{"bos_token_id", &bos}, std::pair{"eos_token_id", &eos},
                              std::pair{"unk_token_id", &unk}}) {
        const auto member = json.find(name);
        // A missing or non-integer entry leaves the member's current value in place, initially 1,
        // 2 or 3. An integer outside the 32-bit range goes on to the check below and throws.
        if (member == json.end() || !member->is_number_integer()) continue;
        *slot = g2pTokenId(*member);
        if (!*slot) invalidG2PVocabulary();
    }

    graphemeToId_ = std::move(graphemeMap);
    idToPhoneme_ = std::move(idMap);
    if (bos) bosTokenId_ = *bos;
    if (eos) eosTokenId_ = *eos;
    if (unk) unkTokenId_ = *unk;
    logger_.info("Loaded G2P vocab (" + std::to_string(graphemeToId_->size()) + " graphemes, " +
                 std::to_string(idToPhoneme_->size()) + " phonemes)");

    const std::filesystem::path encoderPath = folder / encoderFileName;
    const std::filesystem::path decoderPath = folder / decoderFileName;
    // Both paths are checked before either model is loaded, so a missing file is reported by name
    // and without the cost of loading the other.
    for (const auto& [name, path] : {std::pair{encoderFileName, &encoderPath}, std::pair{decoderFileName, &decoderPath}}) {
        if (!std::filesystem::exists(*path)) {
            throw G2PModelError::modelLoadFailed(std::string(name) + " not found at " + path->string());
        }
    }
    platform::ml::ModelConfiguration configuration;
    configuration.computeUnits = platform::ml::ComputeUnits::cpuOnly;
    encoder_ = platform::ml::loadModel(encoderPath, configuration);
    decoder_ = platform::ml::loadModel(decoderPath, configuration);
    logger_.info("Loaded G2P CoreML models");
}

std::optional<std::vector<std::string>> G2PModel::phonemize(const std::string& word) {
    const std::lock_guard lock(mutex_);
    try {
        loadLocked();
    } catch (...) {
        // Only load failures are softened when "CI" is set. Decoding happens outside this try
        // block, so prediction errors reach the caller there as well.
        if (!options_.environment("CI")) throw;
        logger_.warning("G2P unavailable in CI, returning nil for word: " + word);
        return std::nullopt;
    }
    // decodeLocked and inputTokens dereference these members without checking them.
    if (!graphemeToId_ || !idToPhoneme_ || !encoder_ || !decoder_) return std::nullopt;
    return decodeLocked(word);
}

// Wraps the word's ids between the begin and end ids: with the default ids, a three-grapheme word
// gives five tokens, 1, a, b, c, 2, and an empty word gives just 1, 2. Graphemes are looked up
// exactly as written, and unknown ones become `unkTokenId_` instead of being dropped. The
// vocabulary must be loaded.
std::vector<std::int32_t> G2PModel::inputTokens(const std::string& word) const {
    std::vector<std::int32_t> tokens{static_cast<std::int32_t>(bosTokenId_)};
    for (const std::string& character : platform::text::graphemes(word)) {
        const auto it = graphemeToId_->find(character);
        tokens.push_back(static_cast<std::int32_t>(it != graphemeToId_->end() ? it->second : unkTokenId_));
    }
    tokens.push_back(static_cast<std::int32_t>(eosTokenId_));
    return tokens;
}

// Runs the encoder once, then grows `sequence` by one token per decoder call. Requires `mutex_` to
// be held and loading to have succeeded.
std::optional<std::vector<std::string>> G2PModel::decodeLocked(const std::string& word) {
    using platform::ml::DictionaryFeatureProvider;
    using platform::ml::MultiArray;
    using platform::ml::MultiArrayDataType;

    const DictionaryFeatureProvider encoderInput({{"input_ids", g2p_decoding::int32Row(inputTokens(word))}});
    std::optional<MultiArray> hiddenStates;
    try {
        hiddenStates = encoder_->prediction(encoderInput)->multiArrayValue("encoder_hidden_states");
    } catch (const std::exception&) {
        // The model's own error is not kept: callers only learn which stage failed.
    }
    if (!hiddenStates) throw G2PModelError::encoderPredictionFailed();

    std::vector<std::int32_t> sequence{static_cast<std::int32_t>(bosTokenId_)};
    // Hitting the limit is not an error: the sequence, by then the begin id plus 64 tokens, is
    // converted like any other.
    for (int step = 0; step < maxDecodeSteps; ++step) {
        // Each step feeds the entire sequence again, so the positions and the mask are rebuilt for
        // the new length.
        const auto length = static_cast<std::int64_t>(sequence.size());
        std::vector<std::int32_t> positions(sequence.size());
        // Positions start at 2: a sequence of three tokens gets 2, 3, 4.
        for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<std::int32_t>(i + 2);
        MultiArray mask({1, length, length}, MultiArrayDataType::float32);
        float* maskData = mask.dataAs<float>();
        for (std::int64_t i = 0; i < length; ++i) {
            // Row i leaves columns 0 to i at zero and gives later ones a large negative value, so
            // a token cannot attend to those after it. For length 2 the rows are (0, -10000) and
            // (0, 0).
            for (std::int64_t j = 0; j < length; ++j) maskData[i * length + j] = j <= i ? 0.0f : -10000.0f;
        }
        const DictionaryFeatureProvider decoderInput({{"decoder_input_ids", g2p_decoding::int32Row(sequence)},
                                                      {"encoder_hidden_states", *hiddenStates},
                                                      {"position_ids", g2p_decoding::int32Row(positions)},
                                                      {"causal_mask", mask}});
        std::optional<MultiArray> logits;
        try {
            logits = decoder_->prediction(decoderInput)->multiArrayValue("logits");
        } catch (const std::exception&) {
        }
        if (!logits) throw G2PModelError::decoderPredictionFailed();
        // Only the last position predicts a new token; the earlier ones were settled in previous
        // steps.
        const std::optional<std::int64_t> token = g2p_decoding::greedyLastToken(*logits, length);
        if (!token) throw G2PModelError::decoderPredictionFailed();
        const std::int64_t next = *token;
        // Leaves before the append, so the end id that stops decoding never enters the sequence.
        if (next == eosTokenId_) break;
        // Logit indices past the 32-bit range cannot be fed back; no vocabulary is that large.
        sequence.push_back(static_cast<std::int32_t>(next));
    }

    std::vector<std::string> phonemes;
    for (const std::int32_t token : sequence) {
        // `sequence` still begins with `bosTokenId_`, which is dropped here along with id 0 and
        // the other special ids, even if the vocabulary lists phonemes for them. With the default
        // ids, 1, 17, 3, 25 yields the phonemes of 17 and 25.
        if (token == 0 || token == bosTokenId_ || token == eosTokenId_ || token == unkTokenId_) continue;
        const auto it = idToPhoneme_->find(token);
        // An id without a phoneme is passed over silently, so the result can be shorter than the
        // decoded sequence.
        if (it != idToPhoneme_->end()) phonemes.push_back(it->second);
    }
    if (phonemes.empty()) return std::nullopt;
    return phonemes;
}

}  // namespace coravox
