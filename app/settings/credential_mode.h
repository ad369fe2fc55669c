#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/raw_value.h"

namespace velmar {

// Where the speech-recognition credential comes from: short-lived tokens of the signed-in
// account, the user's own provider keys, or a token broker. The raw values are stored keys.
enum class CredentialMode { account, developerKey, broker };

std::string_view rawValue(CredentialMode mode);
std::string_view id(CredentialMode mode);

// Exact and case-sensitive.
template <>
std::optional<CredentialMode> fromRaw<CredentialMode>(std::string_view raw);

template <>
std::span<const CredentialMode> allCases<CredentialMode>();

}  // namespace velmar
