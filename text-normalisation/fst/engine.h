#pragma once

// Runs one text through one finite-state grammar and reads the output of its cheapest path.

// Declarations only: the OpenFst headers themselves need C++17 (see CMakeLists.txt).
#include <fst/fst-decl.h>

#include <optional>
#include <string>
#include <string_view>

namespace textproc::fst {

// Composes the byte acceptor of `input` with `grammar` and returns what the cheapest complete path
// writes, decoded as UTF-8 (each invalid sequence becomes U+FFFD). Nothing means the grammar leaves
// the text unchanged: it rejects the input, or its best path writes only epsilons. A present result
// is never empty. The grammar is only read, never copied or written (not even its cached
// property bits), so any number of threads may share it.
std::optional<std::string> FstEngineCompose(const ::fst::StdVectorFst& grammar, std::string_view input);

}  // namespace textproc::fst
