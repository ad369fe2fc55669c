#pragma once

#include <string_view>

namespace velmar::MeaningFidelity {

// Whether a language-model rewrite still says what the dictated text said. A rewrite is refused
// when it
// - adds words before the text's first word or after its last one that the text has no
//   counterpart for (a lead-in such as "Jistě! Zde je opravený text:" or a closing remark);
//   added punctuation and capitals pass;
// - holds a word of the text with «ne» added or removed (přines → nepřinášej, není → je);
// - lacks a capitalised word from inside a sentence of the text (a name), unless a word sharing
//   its first four letters stands in the rewrite, so that a Czech ending may change.
// Words are compared without regard to case and diacritics; a word one letter away from
// another, or sharing its first four letters, counts as its counterpart (a fixed slip, a
// changed ending).
bool preservesMeaning(std::string_view from, std::string_view to);

}  // namespace velmar::MeaningFidelity
