#pragma once

#include <future>
#include <span>
#include <vector>

#include "core/text/dictionary_entry.h"

namespace velmar {

// Builds what the first dictation would otherwise build while the user waits:
// the compiled patterns of every stage, the tables and platform data they
// read, the keyed forms of the dictionary's entries and the protected keys of
// their canonical forms. Meant to run when the language pack loads, off the
// main thread; dictations may run at the same time.
namespace PolishWarmUp {

void run(std::span<const DictionaryEntry> entries);

// `run` on a thread of its own. The future is ready when it is done, and
// waits for it when it is destroyed.
std::future<void> start(std::vector<DictionaryEntry> entries);

}  // namespace PolishWarmUp
}  // namespace velmar
