#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmar::MeaningFidelity {

// How much of the dictation a rewrite may leave out.
enum class Reach {
    whole,    // a correction or a layout: everything said stays
    summary,  // a summary in points: words may go, nothing may be added
};

// Whether a language-model rewrite still says what the dictated text said. The two texts are
// aligned word by word, in order, and the words left over on both sides are then paired where
// they stand for each other anywhere (a moved clause). A word stands for another when both fold
// (case and diacritics) to the same word, or to an inflection of it (the same stem under a Czech
// ending, or the same base form in the Czech word list: Marek, Marku; mohu, můžu), when a spoken
// form is written out («zejtra», «celej», «vokno», «bysme», «mejl»), when both name the same
// number, and, for a word of the dictation that is no ordinary Czech word (a slip of the
// recogniser, a name), when they are a letter apart or share their first four letters.
// Free to go unpaired: on the dictation's side fillers, a self-correction's cue and what it takes
// back, a word said twice, and short function words; on the answer's side function words and
// list numbers. The rewrite is refused when
// - the dictation's first or last word that is not free has no counterpart (a command carried
//   out, a cut end), or the answer's first or last (a lead-in, a closing remark), or the answer's
//   last word stands only for the start of a word (cut inside it);
// - fewer than four in five of the dictation's words that are not free are paired, or one of its
//   sentences keeps fewer than half of its own, or two such words in a row are lost, or a word
//   that stands alone as an item of a list;
// - more than two of the answer's words that are not free, or more than one in ten, are
//   unpaired, or three in a row, or one of its sentences is mostly new (an added sentence);
// - a word is negated or no longer negated, or the English negations differ in number;
// - a verb changes its person («přijdu» → «přijdeš»), or a preposition or pronoun is exchanged
//   for another between the same words («od Petra» → «pro Petra», «bez» → «s»);
// - numbers said in words, ordinals, weekdays, dnes/zítra/včera or ráno/večer differ;
// - a name of the text has no counterpart with its first letter, or loses the «a» of a woman's
//   name (Jana → Jan);
// - what follows a self-correction's cue is lost.
// A summary is judged only by what it adds and changes, not by what it leaves out, and may turn a
// name's case round.
bool preservesMeaning(std::string_view from, std::string_view to, Reach reach = Reach::whole);

// Whether the rewrite still holds the text's end: the last word of the text that is not free
// has a counterpart, and the rewrite does not end inside a word. A text without words always is.
bool keepsTheEnd(std::string_view from, std::string_view to);

// How many words of the text the rewrite may let go without missing them: the fillers it
// dropped («no», «jako»), and the cue and the words taken back of a self-correction it resolved
// («ve středu, teda ne,» of «ve středu, teda ne, ve čtvrtek»), unless it lost what followed the cue.
std::size_t wordsLetGo(std::string_view from, std::string_view to);

// The answer without a pair of quotation marks or a code fence around the whole of it that the
// text itself does not have, trimmed; otherwise the answer as it is.
std::string unwrapped(std::string_view answer, std::string_view text);

}  // namespace velmar::MeaningFidelity
