#pragma once

#include <optional>
#include <string>
#include <string_view>

// Written → spoken text through each language's grammars. Each call loads its language's
// grammars on first use (classify, verbalize, post-process) and runs the grammar driver with the
// language's joiner: one space, or none for Japanese and Chinese.
//
// Nothing comes back for a language whose grammars the library does not ship; otherwise there is
// always a text (the input unchanged when the classify grammar cannot read it).
namespace textproc::fst {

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
