/*
 * Turns a language into a pipeline of grammar ids, fetches those grammars from a set and hands
 * them to the driver with the text. The per-language entries differ only in the language they pass
 * and share the process-wide set, so a grammar loaded by one call serves later ones. A grammar
 * that is absent from the set ends the run with nullopt before the driver is called.
 */
#include "text-normalisation/fst/normalizers.h"

#include "text-normalisation/fst/driver.h"
#include "text-normalisation/fst/grammar.h"

namespace textproc::fst {
namespace {

struct Pipeline {
    GrammarId classify;
    GrammarId verbalize;
    // nullopt means the language has no such step. An id whose grammar is absent is a different
    // case and makes the whole run fail.
    std::optional<GrammarId> postprocess;
    std::string_view joiner;
};

// A language runs only with its whole grammar set: the library ships grammars for some
// languages only, and a missing one means no result rather than a crash of the host.
std::optional<std::string> run(const GrammarSet& grammars, const Pipeline& pipeline, std::string_view text) {
    // Lookups go in pipeline order and stop at the first gap, so a set without the classify
    // grammar never loads the verbalize one.
    const ::fst::StdVectorFst* classify = grammars.grammar(pipeline.classify);
    if (classify == nullptr) {
        return std::nullopt;
    }
    const ::fst::StdVectorFst* verbalize = grammars.grammar(pipeline.verbalize);
    if (verbalize == nullptr) {
        return std::nullopt;
    }
    // Stays null for a pipeline without this step, which is how the driver is told to do without
    // it.
    const ::fst::StdVectorFst* postprocess = nullptr;
    if (pipeline.postprocess) {
        postprocess = grammars.grammar(*pipeline.postprocess);
        if (postprocess == nullptr) {
            return std::nullopt;
        }
    }
    // The set keeps ownership of the grammars, so it must outlive this call.
    return driver::normalize_with_grammars(*classify, *verbalize, postprocess, text, pipeline.joiner);
}

Pipeline pipeline_of(Language language) {
    switch (language) {
        case Language::de: return {GrammarId::de_classify, GrammarId::de_verbalize, std::nullopt, " "};
        case Language::en: return {GrammarId::en_classify, GrammarId::en_verbalize, GrammarId::en_postprocess, " "};
        case Language::es: return {GrammarId::es_classify, GrammarId::es_verbalize, std::nullopt, " "};
        case Language::fr: return {GrammarId::fr_classify, GrammarId::fr_verbalize, std::nullopt, " "};
        case Language::hi: return {GrammarId::hi_classify, GrammarId::hi_verbalize, GrammarId::hi_postprocess, " "};
        case Language::ja: return {GrammarId::ja_classify, GrammarId::ja_verbalize, std::nullopt, ""};
        case Language::zh: return {GrammarId::zh_classify, GrammarId::zh_verbalize, std::nullopt, ""};
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; it gets
    // the English pipeline.
    return {GrammarId::en_classify, GrammarId::en_verbalize, GrammarId::en_postprocess, " "};
}

}  // namespace

// With a set that holds only Chinese and English grammars, Language::de gives nullopt at its first
// lookup, while Language::zh reaches the driver.
std::optional<std::string> normalize_with(const GrammarSet& grammars, Language language, std::string_view text) {
    return run(grammars, pipeline_of(language), text);
}

namespace de {
std::optional<std::string> normalize(std::string_view text) {
    return normalize_with(shipped_grammars(), Language::de, text);
}
}  // namespace de

namespace en {
std::optional<std::string> normalize(std::string_view text) {
    return normalize_with(shipped_grammars(), Language::en, text);
}
}  // namespace en

namespace es {
std::optional<std::string> normalize(std::string_view text) {
    return normalize_with(shipped_grammars(), Language::es, text);
}
}  // namespace es

namespace fr {
std::optional<std::string> normalize(std::string_view text) {
    return normalize_with(shipped_grammars(), Language::fr, text);
}
}  // namespace fr

namespace hi {
std::optional<std::string> normalize(std::string_view text) {
    return normalize_with(shipped_grammars(), Language::hi, text);
}
}  // namespace hi

namespace ja {
std::optional<std::string> normalize(std::string_view text) {
    return normalize_with(shipped_grammars(), Language::ja, text);
}
}  // namespace ja

namespace zh {
std::optional<std::string> normalize(std::string_view text) {
    return normalize_with(shipped_grammars(), Language::zh, text);
}
}  // namespace zh


}  // namespace textproc::fst
