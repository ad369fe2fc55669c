#include "app/settings/credential_mode.h"

#include <array>

namespace velmar {

namespace {

constexpr std::array kModes{CredentialMode::account, CredentialMode::developerKey, CredentialMode::broker};

}  // namespace

std::string_view rawValue(CredentialMode mode) {
    switch (mode) {
        case CredentialMode::account: return "account";
        case CredentialMode::developerKey: return "developerKey";
        case CredentialMode::broker: return "broker";
    }
    return {};
}

std::string_view id(CredentialMode mode) { return rawValue(mode); }

template <>
std::optional<CredentialMode> fromRaw<CredentialMode>(std::string_view raw) {
    return caseWithRawValue<CredentialMode>(kModes, raw);
}

template <>
std::span<const CredentialMode> allCases<CredentialMode>() {
    return kModes;
}

}  // namespace velmar
