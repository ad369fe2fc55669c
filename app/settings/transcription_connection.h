#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/credential_mode.h"
#include "core/wire/stt_provider_id.h"

namespace velmar::transcription {

inline constexpr std::string_view kTitle = "Připojení k přepisu";
inline constexpr std::string_view kCaption = "Připojení služby pro tuto vývojovou verzi aplikace.";
inline constexpr std::string_view kLocalCaption =
    "Zkušební lokální přepis: zvuk zůstává na počítači. Při prvním použití se stáhne model Redux (~220 MB). "
    "Funguje tam, kde jde model spustit; výsledek porovnej se Sonioxem na stejných větách.";
inline constexpr std::string_view kLocalUnavailableCaption =
    "Lokální přepis na tomto systému není k dispozici: model Parakeet tu nejde spustit, proto se nic nestahuje.";
inline constexpr std::string_view kLocalUnavailableStatus = "Na tomto systému není k dispozici.";
inline constexpr std::string_view kCloudCaption =
    "Soniox rozpoznává češtinu i angličtinu v jedné větě. Při testování můžete přepnout na lokální Redux.";
inline constexpr std::string_view kLicenceCaption =
    "Model: Moondream Parakeet Redux (vychází z NVIDIA Parakeet), CC BY 4.0. Převod modelu: Quarnel.";
inline constexpr std::string_view kAccountCaption =
    "Přepis běží přes účet Velmar: server vydá jednorázový klíč služby a v tomto počítači se žádné klíče "
    "služeb neukládají.";
inline constexpr std::string_view kKeyCaption =
    "Klíč není součástí aplikace ani repozitáře. Vlastní klíč je pro místní zkoušení; při distribuci použijte broker "
    "s krátkodobými tokeny.";
inline constexpr std::string_view kModelCaption =
    "Model je uložen samostatně pro každou službu. Výsledky porovnávejte na stejných nahrávkách.";

inline constexpr std::string_view kSaved = "Uloženo v úložišti klíčů.";
inline constexpr std::string_view kDeleted = "Přístupový údaj byl smazán.";
inline constexpr std::string_view kWorks = "Připojení funguje.";
inline constexpr std::string_view kTimedOut = "Ověření vypršelo.";
inline constexpr std::string_view kLocalReady = "Lokální model je připravený. Teď zkuste diktát.";
inline constexpr std::string_view kSignInFirst =
    "Přihlaste se v Účet a tarif – režim Účet Velmar bez přihlášení nemá co ověřit.";
inline constexpr std::string_view kBrokerName = "Přístupový token brokeru";

// Seconds after which a check's pending session is cancelled.
inline constexpr double kWatchdogSeconds = 6;

std::string_view providerLabel(STTProviderID provider);
std::string_view modeLabel(CredentialMode mode);

// Everything but the on-device provider.
bool isCloud(STTProviderID provider);
// A cloud provider with its own key or a broker token.
bool isKeyMode(STTProviderID provider, CredentialMode mode);

// The Keychain account of the transcription credential.
std::string credentialAccount(STTProviderID provider, CredentialMode mode);
// The placeholder of the secure field and the name the status texts use.
std::string credentialName(STTProviderID provider, CredentialMode mode);

// The status line: the last message, else what a check would do or what is stored.
std::string statusText(STTProviderID provider, CredentialMode mode, std::string_view status, bool stored);

// "CS/EN · mono PCM16 · <kHz> kHz".
std::string audioText(STTProviderID provider);

// Which optional rows the section shows.
struct Visibility {
    bool licenceCaption = false;
    bool brokerField = false;
    bool accountCaption = false;
    bool keyRow = false;
    bool deleteButton = false;
    bool keyCaption = false;
    bool modelField = false;
};
Visibility visibility(STTProviderID provider, CredentialMode mode);

// The broker address as typed: none when it may be stored (https for any host, http only for a
// loopback address), else the message shown under the field. The credential source applies the
// same rule again before it sends the token.
std::optional<std::string> brokerURLMessage(std::string_view text);

// The text to store: trimmed of white space and newlines.
std::string trimmedSecret(std::string_view secret);

}  // namespace velmar::transcription
