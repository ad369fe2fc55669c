#pragma once

#include <string>
#include <string_view>

namespace velmar {

// Lays a dictated Czech e-mail out as one: the greeting ‹ahoj Petře› on a
// line of its own, the body in paragraphs, and a two-line sign-off (‹s
// pozdravem Jan›, ‹s přáním hezkého dne: Jan›). Everything else stays in the
// body; a text of fewer than three sentences comes back unchanged.
namespace EmailLayout {

std::string apply(std::string_view text);

}  // namespace EmailLayout
}  // namespace velmar
