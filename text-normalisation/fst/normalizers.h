#pragma once

#include <optional>
#include <string>
#include <string_view>

// Written → spoken text through each language's grammars. Each call loads its language's
// grammars on first use (classify, verbalize, post-process) and runs the grammar driver with the
// language's joiner: one space, or none for Japanese and Chinese.
//
// Nothing comes back for a language whose grammars the library does not ship (today every
// language: see grammar.h); otherwise there is always a text (the input unchanged when the
// classify grammar cannot read it).
namespace textproc::fst {

class GrammarSet;

enum class Language { de, en, es, fr, hi, ja, zh };

// The pipeline of `language` over the grammars of `grammars`: what the per-language entries below
// run over the shipped set.
std::optional<std::string> normalize_with(const GrammarSet& grammars, Language language,
                                          std::string_view text);

namespace de {
std::optional<std::string> normalize(std::string_view text);
}
namespace en {
std::optional<std::string> normalize(std::string_view text);
}
namespace es {
std::optional<std::string> normalize(std::string_view text);
}
namespace fr {
std::optional<std::string> normalize(std::string_view text);
}
namespace hi {
std::optional<std::string> normalize(std::string_view text);
}
namespace ja {
std::optional<std::string> normalize(std::string_view text);
}
namespace zh {
std::optional<std::string> normalize(std::string_view text);
}

}  // namespace textproc::fst
