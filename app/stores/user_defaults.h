#pragma once

#include "platform/defaults/defaults.h"

namespace velmar {

// The standard user-defaults domain as the stores use it: typed values under text keys, backed
// by the platform's defaults layer (a file per domain, or memory in tests).
using UserDefaults = platform::Defaults;
using InMemoryUserDefaults = platform::InMemoryDefaults;

}  // namespace velmar
