#include "text-normalisation/fst/normalizers.h"


#include "text-normalisation/fst/driver.h"
#include "text-normalisation/fst/grammar.h"

namespace textproc::fst {
namespace {

struct Pipeline {
    GrammarId classify;
    GrammarId verbalize;
    std::optional<GrammarId> postprocess;
    std::string_view joiner;
};

// A language runs only with its whole grammar set: the library ships grammars for some
// languages only, and a missing one means no result rather than a crash of the host.
std::optional<std::string> run(const Pipeline& pipeline, std::string_view text) {
    const ::fst::StdVectorFst* classify = embedded_grammar(pipeline.classify);
    if (classify == nullptr) {
        return std::nullopt;
    }
    const ::fst::StdVectorFst* verbalize = embedded_grammar(pipeline.verbalize);
    if (verbalize == nullptr) {
        return std::nullopt;
    }
    const ::fst::StdVectorFst* postprocess = nullptr;
    if (pipeline.postprocess) {
        postprocess = embedded_grammar(*pipeline.postprocess);
        if (postprocess == nullptr) {
            return std::nullopt;
        }
    }
    return driver::normalize_with_grammars(*classify, *verbalize, postprocess, text, pipeline.joiner);
}

}  // namespace

namespace de {
std::optional<std::string> normalize(std::string_view text) {
    return run({GrammarId::de_classify, GrammarId::de_verbalize, std::nullopt, " "}, text);
}
}  // namespace de

namespace en {
std::optional<std::string> normalize(std::string_view text) {
    return run({GrammarId::en_classify, GrammarId::en_verbalize, GrammarId::en_postprocess, " "}, text);
}
}  // namespace en

namespace es {
std::optional<std::string> normalize(std::string_view text) {
    return run({GrammarId::es_classify, GrammarId::es_verbalize, std::nullopt, " "}, text);
}
}  // namespace es

namespace fr {
std::optional<std::string> normalize(std::string_view text) {
    return run({GrammarId::fr_classify, GrammarId::fr_verbalize, std::nullopt, " "}, text);
}
}  // namespace fr

namespace hi {
std::optional<std::string> normalize(std::string_view text) {
    return run({GrammarId::hi_classify, GrammarId::hi_verbalize, GrammarId::hi_postprocess, " "}, text);
}
}  // namespace hi

namespace ja {
std::optional<std::string> normalize(std::string_view text) {
    return run({GrammarId::ja_classify, GrammarId::ja_verbalize, std::nullopt, ""}, text);
}
}  // namespace ja

namespace zh {
std::optional<std::string> normalize(std::string_view text) {
    return run({GrammarId::zh_classify, GrammarId::zh_verbalize, std::nullopt, ""}, text);
}
}  // namespace zh

}  // namespace textproc::fst
