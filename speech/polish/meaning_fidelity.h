#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmar::MeaningFidelity {

// Whether a language-model rewrite still says what the dictated text said. A rewrite is refused
// when it
// - keeps fewer than half of the words of a text of three or more, dropped fillers aside (an
//   answer, not a correction);
// - lacks the text's last words near its end (a cut answer);
// - holds words before the text's first words or after its last ones that are not words of the
//   text left over by the rest (a lead-in such as "Jistě! Zde je opravený text:" or a closing
//   remark); the edges are found by two or three words of the text in order, the start among
//   its first few words even when the rewrite dropped them, and added punctuation and capitals
//   pass, and so does a left-over word of the text written out («zejtra» as «zítra», «můžu» as
//   «mohu»: one letter off, or two with the same first and last letters);
// - holds a word of the text with «ne» added or removed (přines → nepřinášej, není → je), or
//   more or fewer English negations (not, n't with or without its apostrophe, never);
// - names other numbers in words («šest» → «sedm», «dva» → «tři»);
// - lacks a name of the text: a capitalised word inside a sentence, or one opening a sentence
//   that is no ordinary Czech word; a word with the same first letter that shares its first four
//   letters or is one letter away may stand for it, so that a Czech ending may change.
// Where the text corrects itself («Janě teda ne Petrovi»), a name or a negated word just before
// the cue may go, as long as what follows the cue is kept.
// Words are compared without regard to case and diacritics; inside the text a word one letter
// away from another, or sharing its first four letters, counts as its counterpart (a fixed slip,
// a changed ending).
bool preservesMeaning(std::string_view from, std::string_view to);

// Whether the rewrite still holds the text's last words near its end: two or three of them, in
// order, with at most a few of the text's last words dropped. A text without words always is.
bool keepsTheEnd(std::string_view from, std::string_view to);

// How many words of the text the rewrite may let go without missing them: the fillers it
// dropped («no», «jako»), and the cue and the words taken back of a self-correction it resolved
// («ve středu, teda ne,» of «ve středu, teda ne, ve čtvrtek»), unless it lost what followed the cue.
std::size_t wordsLetGo(std::string_view from, std::string_view to);

// The answer without a pair of quotation marks or a code fence around the whole of it that the
// text itself does not have, trimmed; otherwise the answer as it is.
std::string unwrapped(std::string_view answer, std::string_view text);

}  // namespace velmar::MeaningFidelity
