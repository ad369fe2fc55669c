#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/account/supabase_config.h"

namespace velmar {

// The account-service configuration, or why it could not be read.
using SupabaseConfigResult = std::variant<SupabaseConfig, std::string>;

inline constexpr std::string_view kSupabaseConfigFile = "supabase-config.json";

// Reads and checks "supabase-config.json" (SupabaseConfig::load). Never throws; the error text
// never holds the key.
SupabaseConfigResult loadSupabaseConfig(const std::filesystem::path& path);
// The file among the application's resources; an error when there is none.
SupabaseConfigResult loadBundledSupabaseConfig();
std::optional<SupabaseConfig> configOrNone(const SupabaseConfigResult& result);

}  // namespace velmar
