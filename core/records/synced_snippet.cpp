/*
 * Gives triggers that differ only in case the same key.
 */
#include "core/records/synced_snippet.h"

#include "platform/text/text.h"

namespace velmar {

std::string SyncedSnippet::key() const { return platform::text::lowercased(trigger); }

}  // namespace velmar
