#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/core/repo.h"

namespace coravox {

// KokoroAneVariant and KokoroAneVersion, with their raw values, live in engine_enums.h.

// English, Spanish and French share the one model folder of `kokoroAne`.
Repo repo(KokoroAneVariant variant);
// Mandarin and Japanese keep their voice packs under "voices/" of their model folder.
bool useVoicesSubdir(KokoroAneVariant variant);
std::string_view defaultVoice(KokoroAneVariant variant);
// The same list object as the matching KokoroAneConstants list.
const std::vector<std::string>& knownVoices(KokoroAneVariant variant);

namespace KokoroAneConstants {

inline constexpr int sampleRate = 24000;
inline constexpr int maxInputTokens = 512;
// Counted in Unicode scalars.
inline constexpr int maxPhonemeLength = 510;
inline constexpr int voicePackRows = 510;
// Two style vectors of 128 values.
inline constexpr int voicePackCols = 256;
inline constexpr std::int32_t bosTokenId = 0;
inline constexpr std::int32_t eosTokenId = 0;
inline constexpr int maxAcousticFrames = 2000;
inline constexpr float defaultSpeed = 1.0f;

inline constexpr std::string_view defaultVoice = "af_heart";
inline constexpr std::string_view defaultVoiceMandarin = "zf_001";
inline constexpr std::string_view defaultVoiceJapanese = "jf_alpha";
inline constexpr std::string_view defaultVoiceSpanish = "ef_dora";
inline constexpr std::string_view defaultVoiceFrench = "ff_siwis";

// Front-end assets; a "Remote" name is the one on the model hub and equals the name on disk.
inline constexpr std::string_view g2pRemoteRepo = "Quarnel/kokoro-82m-coreml";
inline constexpr std::string_view g2pSubdir = "g2p";
inline constexpr std::string_view g2pRemoteSubdir = "ANE-zh/assets";
inline constexpr std::string_view g2pPinyinSingleFile = "pinyin_single.bin";
inline constexpr std::string_view g2pPinyinSingleRemoteFile = "pinyin_single.bin";
inline constexpr std::string_view g2pPinyinPhrasesFile = "pinyin_phrases.bin";
inline constexpr std::string_view g2pPinyinPhrasesRemoteFile = "pinyin_phrases.bin";
inline constexpr std::string_view jiebaHmmStartFile = "jieba_hmm_start.bin";
inline constexpr std::string_view jiebaHmmStartRemoteFile = "jieba_hmm_start.bin";
inline constexpr std::string_view jiebaHmmTransFile = "jieba_hmm_trans.bin";
inline constexpr std::string_view jiebaHmmTransRemoteFile = "jieba_hmm_trans.bin";
inline constexpr std::string_view jiebaHmmEmitFile = "jieba_hmm_emit.bin";
inline constexpr std::string_view jiebaHmmEmitRemoteFile = "jieba_hmm_emit.bin";
inline constexpr std::string_view g2pwSubdir = "g2pw";
inline constexpr std::string_view g2pwRemoteSubdir = "ANE-zh/g2pw";
inline constexpr std::string_view g2pwModelBundle = "g2pw.mlmodelc";
inline constexpr std::string_view g2pwVocabFile = "vocab.txt";
inline constexpr std::string_view g2pwVocabRemoteFile = "vocab.txt";
inline constexpr std::string_view g2pwPolyphonicCharsFile = "POLYPHONIC_CHARS.txt";
inline constexpr std::string_view g2pwPolyphonicCharsRemoteFile = "POLYPHONIC_CHARS.txt";
inline constexpr std::string_view japaneseG2PRemoteSubdir = "ANE-ja/assets";
inline constexpr std::string_view japaneseSystemDictionaryFile = "sys.dic";
inline constexpr std::string_view japaneseUnknownDictionaryFile = "unk.dic";
inline constexpr std::string_view japaneseCharCategoryFile = "char.bin";
inline constexpr std::string_view japaneseConnectionMatrixFile = "matrix.bin";
inline constexpr std::string_view japaneseWordListFile = "ja_words.txt";
inline constexpr std::string_view frenchLexiconCacheFile = "fr_lexicon_cache.json";
inline constexpr std::string_view spanishLexiconCacheFile = "es_lexicon_cache.json";

// Built once on first use and shared; voice lists are in ascending code-point order.
const std::vector<std::string>& japaneseG2PFiles();
const std::vector<std::string>& englishVoices();
const std::vector<std::string>& mandarinVoices();
const std::vector<std::string>& japaneseVoices();
const std::vector<std::string>& spanishVoices();
const std::vector<std::string>& frenchVoices();

}  // namespace KokoroAneConstants

// The Kokoro family's error; what() and errorDescription() give the English user-facing text.
class KokoroAneError : public std::exception {
public:
    enum class Kind {
        modelNotLoaded,
        downloadFailed,
        vocabMissing,
        vocabParseFailed,
        voicePackMissing,
        voiceNotFound,
        invalidVoicePack,
        phonemeSequenceTooLong,
        inputProcessingFailed,
        acousticFramesExceedCap,
        predictionFailed,
        unexpectedOutputShape,
        nonFiniteModelOutput,
        audioConversionFailed,
    };

    static KokoroAneError modelNotLoaded(std::string name);
    static KokoroAneError downloadFailed(std::string message);
    static KokoroAneError vocabMissing(std::filesystem::path path);
    static KokoroAneError vocabParseFailed(std::filesystem::path path, std::string message);
    static KokoroAneError voicePackMissing(std::filesystem::path path);
    static KokoroAneError voiceNotFound(std::string voice, KokoroAneVariant variant, std::vector<std::string> available);
    static KokoroAneError invalidVoicePack(std::string message);
    // `count` is in Unicode scalars.
    static KokoroAneError phonemeSequenceTooLong(long long count);
    static KokoroAneError inputProcessingFailed(std::string message);
    static KokoroAneError acousticFramesExceedCap(long long have, long long cap);
    static KokoroAneError predictionFailed(std::string stage, std::exception_ptr underlying);
    static KokoroAneError unexpectedOutputShape(std::string stage, std::string expected, std::string got);
    static KokoroAneError nonFiniteModelOutput(std::string stage, std::string output);
    static KokoroAneError audioConversionFailed(std::string message);

    Kind kind() const { return kind_; }
    // The single text of the cases that carry one (name, message, voice, stage); empty otherwise.
    const std::string& message() const { return message_; }
    // vocabMissing, vocabParseFailed, voicePackMissing.
    const std::filesystem::path& path() const { return path_; }
    // voiceNotFound.
    const std::string& voice() const { return message_; }
    KokoroAneVariant variant() const { return variant_; }
    const std::vector<std::string>& available() const { return available_; }
    // phonemeSequenceTooLong (count) and acousticFramesExceedCap (have, cap).
    long long count() const { return have_; }
    long long have() const { return have_; }
    long long cap() const { return cap_; }
    // predictionFailed, unexpectedOutputShape, nonFiniteModelOutput.
    const std::string& stage() const { return message_; }
    std::exception_ptr underlying() const { return underlying_; }
    // unexpectedOutputShape: expected and got; vocabParseFailed: detail is the parse message;
    // nonFiniteModelOutput: output.
    const std::string& expected() const { return detail_; }
    const std::string& got() const { return extra_; }
    const std::string& output() const { return detail_; }
    const std::string& detail() const { return detail_; }

    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    explicit KokoroAneError(Kind kind);
    void describe();

    Kind kind_;
    std::string message_;
    std::filesystem::path path_;
    KokoroAneVariant variant_ = KokoroAneVariant::english;
    std::vector<std::string> available_;
    long long have_ = 0;
    long long cap_ = 0;
    std::exception_ptr underlying_;
    std::string detail_;
    std::string extra_;
    std::string description_;
};

}  // namespace coravox
