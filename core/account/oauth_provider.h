#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "core/raw_value.h"

namespace velmar {

// The identity providers of the browser sign-in; the sign-in form shows a button for each.
enum class OAuthProvider { google };

inline constexpr std::array<OAuthProvider, 1> kOAuthProviders{OAuthProvider::google};

std::string_view rawValue(OAuthProvider provider);
// The provider's name on its button.
std::string_view title(OAuthProvider provider);

template <>
std::optional<OAuthProvider> fromRaw<OAuthProvider>(std::string_view raw);
template <>
std::span<const OAuthProvider> allCases<OAuthProvider>();

}  // namespace velmar
