#pragma once

#include <future>
#include <span>
#include <vector>

#include "core/text/dictionary_entry.h"

namespace velmar {

// Builds what the first dictation would otherwise build while the user waits,
// when the dictionary loads: the compiled patterns of every stage, the tables
// and platform data they read, the keyed forms of the dictionary's entries
// and the protected keys of their canonical forms. Dictations may run at the
// same time.
namespace PolishWarmUp {

// The stages' side, which needs no entries, on threads of its own. Started
// when loading begins, it runs while the pack is read. The future is ready
// when it is done, and waits for it when it is destroyed.
std::future<void> prepareStages();

// The entries' side: the correction's index of their forms and the sentence
// assembly's protected words.
void prepare(std::span<const DictionaryEntry> entries);
// The same for the entries of `first` followed by those of `then`, without
// joining the lists: the dictionary store keeps the user's entries and the
// pack's apart.
void prepare(std::span<const DictionaryEntry> first, std::span<const DictionaryEntry> then);

// Both, for entries that are already loaded.
void run(std::span<const DictionaryEntry> entries);

// `run` on a thread of its own, with the future as `prepareStages` returns it.
std::future<void> start(std::vector<DictionaryEntry> entries);

}  // namespace PolishWarmUp
}  // namespace velmar
