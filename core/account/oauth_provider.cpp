#include "core/account/oauth_provider.h"

namespace velmar {

std::string_view rawValue(OAuthProvider provider) {
    switch (provider) {
        case OAuthProvider::google: return "google";
    }
    return "";
}

std::string_view title(OAuthProvider provider) {
    switch (provider) {
        case OAuthProvider::google: return "Google";
    }
    return "";
}

template <>
std::optional<OAuthProvider> fromRaw<OAuthProvider>(std::string_view raw) {
    return caseWithRawValue<OAuthProvider>(kOAuthProviders, raw);
}

template <>
std::span<const OAuthProvider> allCases<OAuthProvider>() {
    return kOAuthProviders;
}

}  // namespace velmar
