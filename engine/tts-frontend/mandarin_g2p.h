#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tts-frontend/mandarin_custom_lexicon.h"
#include "engine/tts-frontend/mandarin_g2pw_model.h"
#include "engine/tts-frontend/mandarin_jieba_hmm.h"
#include "engine/tts-frontend/mandarin_pinyin.h"
#include "engine/tts-frontend/mandarin_pinyin_dict.h"

namespace coravox {

// Mandarin text to the phoneme string of the Kokoro Mandarin voice: numbers written out,
// punctuation normalised, the text cut into segments (user lexicon, then phrases, then single
// characters, runs of unmatched characters split by the HMM), polyphones settled by the model,
// and every syllable group between verbatim pieces merged for erhua, tone-sandhied and encoded.
// A plain value: the dictionary, tables and model are shared between copies, nothing is locked.
class MandarinG2P {
public:
    using Syllable = MandarinPinyinNormalizer::Syllable;

    struct Segment {
        enum class Kind { pinyin, syllables, punctuation, literal, bopomofoOverride };
        Kind kind = Kind::literal;
        std::vector<std::string> readings;  // pinyin: one tone-marked reading per character
        std::string word;                   // pinyin: the characters read
        std::vector<Syllable> syllables;    // syllables
        std::string text;                   // punctuation, literal, bopomofoOverride

        static Segment pinyin(std::vector<std::string> readings, std::string word);
        static Segment syllableGroup(std::vector<Syllable> syllables);
        static Segment punctuation(std::string character);
        static Segment literal(std::string text);
        static Segment bopomofoOverride(std::string text);

        friend bool operator==(const Segment&, const Segment&) = default;
    };

    struct PolyphoneTarget {
        int segmentIdx = 0;
        int charPos = 0;
        friend bool operator==(const PolyphoneTarget&, const PolyphoneTarget&) = default;
    };

    struct Segmentation {
        std::vector<Segment> segments;
        std::vector<PolyphoneTarget> targets;
    };

    MandarinG2P(MandarinPinyinDict dict, std::optional<MandarinJiebaHmm> jiebaHmm,
                std::optional<MandarinG2pwModel> g2pw);
    MandarinG2P(MandarinPinyinDict dict, MandarinCustomLexicon customLexicon);

    const MandarinPinyinDict& dict() const { return *dict_; }
    const MandarinJiebaHmm* jiebaHmm() const { return jiebaHmm_.get(); }
    const MandarinG2pwModel* g2pw() const { return g2pw_.get(); }

    // Replaced by the model store whenever its user lexicon is set; later calls see the new one.
    MandarinCustomLexicon customLexicon = MandarinCustomLexicon::empty();

    // The phoneme string of the text. Throws KokoroAneError::inputProcessingFailed for a text
    // that is empty after normalisation or yields no phonemes; a failing polyphone model is
    // logged and the default readings stay. Blocks while the model runs.
    std::string phonemize(const std::string& text) const;

    // True when some scalar is an ideograph (the CJK blocks and extensions) or 〇.
    static bool looksLikeHanzi(std::string_view text);

    // Full-width punctuation to its ASCII (or curly-quote) form, white space runs to one space,
    // both ends trimmed.
    static std::string normalizePunctuation(std::string_view text);

    // The segment list and polyphone targets of the cleaned text's characters.
    Segmentation buildSegments(const std::vector<std::string>& chars) const;

    // The phoneme string of a segment list.
    static std::string assemble(const std::vector<Segment>& segments);

private:
    std::shared_ptr<const MandarinPinyinDict> dict_;
    std::shared_ptr<const MandarinJiebaHmm> jiebaHmm_;
    std::shared_ptr<const MandarinG2pwModel> g2pw_;
};

}  // namespace coravox
