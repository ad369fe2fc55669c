/*
 * Supplies two fixed tables: pairs of a Mac wording and its Linux counterpart, and a list of terms
 * that belong to macOS. The code only hands out the data and replaces nothing itself. Both
 * accessors return spans over arrays with static lifetime, so nothing is copied and the views stay
 * valid for the whole run.
 */
#include "app/support/linux_wording.h"

namespace velmar {

namespace {

// Each row holds the Mac text first and the Linux text second. Whole phrases are paired because
// Czech endings depend on the phrase: "Macu" becomes "počítači" in "na tomto Macu" but "počítače"
// in "z tohoto Macu". Some left sides are contained in others. The bare "Mac" gives "Linux", so
// applied inside "tento Mac" it would give "tento Linux" instead of "tento počítač". Spaces at the
// ends, as in "Keychain: ", are part of the text. Neighbouring literals without a comma join into
// one string.
constexpr LinuxWording kWordings[] = {
    // Hotkey names, as the settings and the onboarding list them (the stored raw values stay).
    {"Pravý Option ⌥", "Pravý Alt"},
    {"Pravý Command ⌘", "Pravá klávesa Super"},
    {"Levý Control ⌃", "Levý Ctrl"},
    {"Pravý Shift ⇧", "Pravý Shift"},
    {"⌃ ⌥ mezerník", "Ctrl Alt mezerník"},
    {"Pravý ⌘", "Pravý Super"},
    // Key caps of the hotkey tiles and of the onboarding demonstration.
    {"⌥", "Alt"},
    {"⌘", "Super"},
    {"⌃", "Ctrl"},
    {"⇧", "Shift"},
    {"⌃⌥␣", "Ctrl Alt ␣"},
    {"option", "pravý"},
    {"control", "levý"},
    {"⌘V", "Ctrl+V"},
    // The computer.
    {"tento Mac", "tento počítač"},
    {"Tento Mac", "Tento počítač"},
    {"na tomto Macu", "na tomto počítači"},
    {"Na tomto Macu", "Na tomto počítači"},
    {"z tohoto Macu", "z tohoto počítače"},
    {"Z tohoto Macu", "Z tohoto počítače"},
    {"Identifikátor tohoto Macu", "Identifikátor tohoto počítače"},
    {"Registraci tohoto Macu", "Registraci tohoto počítače"},
    {"na tvém Macu", "na vašem počítači"},
    {"na Macu", "na počítači"},
    {"Odpojený Mac", "Odpojený počítač"},
    {"Mac nespí", "Počítač nespí"},
    {"Mac neusne", "Počítač neusne"},
    {"Nenech Mac usnout", "Nenechte počítač usnout"},
    {"Nespi, Mac nepůjde spát", "Nespi, počítač nepůjde spát"},
    {"Mac zase může spát", "počítač zase může spát"},
    // The microphone of the onboarding's mirror demonstration.
    {"MacBook", "Mikrofon"},
    // A device without a host name, as the account's device list shows it.
    {"Mac", "Linux"},
    // Services.
    {"v Keychainu", "v úložišti klíčů"},
    {"z Keychainu", "z úložiště klíčů"},
    {"Uložit do Keychainu", "Uložit do úložiště klíčů"},
    {"do Keychainu", "do úložiště klíčů"},
    {"Keychain: ", "Úložiště klíčů: "},
    {"Vývojový klíč (Keychain)", "Vývojový klíč (úložiště klíčů)"},
    {"Zpřístupnění", "Přístupnost"},
    {"přes Zpřístupnění", "přes rozhraní přístupnosti"},
    {"Sledování vstupu", "Čtení klávesnice"},
    {"Povol kameru v Nastavení systému", "Povolte kameru v nastavení soukromí"},
    {"macOS se zeptá, jestli může Velmar používat mikrofon.", "Velmar použije mikrofon vybraný v nastavení zvuku."},
    {"macOS klávesu pustí až po novém spuštění.", "Klávesnici Velmar začne číst až po novém spuštění."},
    {"Svítí Velmar v Nastavení systému jako zapnuté, ale tady stále chybí? macOS drží záznam starší verze aplikace: "
     "v Nastavení systému → Soukromí a zabezpečení odeberte Velmar tlačítkem − a znovu ho přidejte.",
     "Je v nastavení prostředí vše zapnuté, ale tady stále něco chybí? Přístupnost potřebuje zapnuté asistenční "
     "technologie (sběrnici AT-SPI) a čtení klávesnice sezení X11; po změně Velmar restartujte."},
    {"Funguje od macOS 15", "Funguje tam, kde jde model spustit"},
    {"Lokální přepis Parakeet vyžaduje macOS 15 nebo novější.", "Lokální přepis Parakeet vyžaduje novější systém."},
    {"Převod pro Mac: Quarnel.", "Převod modelu: Quarnel."},
    {" · TCC reset: ", " · Přístupnost zapne: "},
    {"tccutil reset Accessibility|ListenEvent|Microphone", "gsettings set org.gnome.desktop.interface toolkit-accessibility true"},
};

// Inflected forms are listed one by one, as in "Mac", "Macu" and "Macem". Case matters: "Nastavení
// systému" is a term here, while the Linux texts use the lower-case "nastavení". None of the
// second texts in `kWordings` contains a term from this list.
constexpr std::string_view kMacosTerms[] = {
    "Mac",      "Macu",      "Macem",       "Macy",       "Maců",         "MacBook",       "iMac",
    "macOS",    "Option",    "Command",     "Control",    "⌘",            "⌥",             "⌃",
    "Keychain", "Keychainu", "tccutil",     "TCC",        "Finder",       "Spotlight",     "Dock",
    "Apple",    "iCloud",    "Zpřístupnění", "Sledování vstupu", "Nastavení systému", "Předvolby systému",
    "System Settings", "System Preferences", "osascript", "Bundle ID", "FaceTime", "com.apple.",
    "Soukromí a zabezpečení",
};

}  // namespace

// The span takes its length from the array, so a new row needs no change here.
std::span<const LinuxWording> linuxWordings() { return kWordings; }

std::span<const std::string_view> macosTerms() { return kMacosTerms; }

}  // namespace velmar
