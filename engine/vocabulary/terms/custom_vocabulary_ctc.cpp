/*
 * Gives vocabulary terms the ids that a CTC tokenizer makes of their text, either for a vocabulary
 * in memory or for a file loaded together with its CTC models. The in-memory path keeps ids that a
 * term already has and reports the terms it drops; the file path encodes every term afresh. Newly
 * encoded terms are built through the constructor, which derives the lower-cased text and clamps
 * the similarity again.
 */
#include "engine/vocabulary/terms/custom_vocabulary_ctc.h"

#include <utility>

#include "engine/hub/download/file_download.h"
#include "engine/vocabulary/tokenizer/ctc_tokenizer.h"

namespace coravox {

CtcTokenization CustomVocabularyContext::withCtcTokenIds(const CtcTokenizer& tokenizer) const {
    CtcTokenization result;
    result.vocabulary = {.terms = {}, .alpha = alpha, .minCtcScore = minCtcScore, .minSimilarity = minSimilarity,
                         .minCombinedConfidence = minCombinedConfidence, .minTermLength = minTermLength};
    for (const CustomVocabularyTerm& term : terms) {
        // Ids that are present but empty count as none, so such a term is encoded too.
        if (term.ctcTokenIds && !term.ctcTokenIds->empty()) {
            result.vocabulary.terms.push_back(term);
            continue;
        }
        std::vector<std::int64_t> ids = tokenizer.encode(term.text);
        if (ids.empty()) {
            result.droppedTerms.push_back(term.text);
            continue;
        }
        result.vocabulary.terms.emplace_back(term.text, term.weight, term.aliases, term.tokenIds, std::move(ids),
                                             term.minSimilarity);
        ++result.tokenizedCount;
    }
    return result;
}

CtcTokenization CustomVocabularyContext::withCtcTokens(const CtcTokenizer& tokenizer) const {
    return withCtcTokenIds(tokenizer);
}

CtcVocabularyLoad CustomVocabularyContext::loadWithCtcTokens(std::string_view path, CtcModelVariant variant) {
    return loadWithCtcTokens(path, variant, ModelHub::TransferContext{});
}

CtcVocabularyLoad CustomVocabularyContext::loadWithCtcTokens(std::string_view path, CtcModelVariant variant,
                                                             const ModelHub::TransferContext& context) {
    // The models are held only by what this returns, so a later failure releases them.
    CtcModels models = CtcModels::downloadAndLoad(std::nullopt, variant, context);
    CustomVocabularyContext vocabulary = loadVocabularyFile(std::filesystem::path(path));
    // Reads the tokenizer from the variant's default cache folder, which the download above has
    // filled; it cannot move ahead of that step.
    const std::shared_ptr<const CtcTokenizer> tokenizer = CtcTokenizer::load(CtcModels::defaultCacheDirectory(variant));
    std::vector<CustomVocabularyTerm> tokenized;
    tokenized.reserve(vocabulary.terms.size());
    for (CustomVocabularyTerm& term : vocabulary.terms) {
        // Encoding has to come before the text is moved out below.
        std::vector<std::int64_t> ids = tokenizer->encode(term.text);
        if (ids.empty()) continue;
        tokenized.emplace_back(std::move(term.text), term.weight, std::move(term.aliases), std::nullopt, std::move(ids),
                               term.minSimilarity);
    }
    // Only the terms are replaced, so the thresholds read from the file stay.
    vocabulary.terms = std::move(tokenized);
    return {std::move(vocabulary), std::move(models)};
}

}  // namespace coravox
