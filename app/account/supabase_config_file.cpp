/*
 * Turns a configuration file into either a checked SupabaseConfig or a Czech error text, the two
 * alternatives of SupabaseConfigResult. The bundled lookup only finds the path and hands it to
 * loadSupabaseConfig, which reads the text under a size limit and then has it parsed and checked.
 * Failures of either step come back as the string alternative.
 */
#include "app/account/supabase_config_file.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/wire/core_resources.h"
#include "core/wire/tavrin_error.h"

namespace velmar {

namespace {

// A configuration is a few hundred bytes; anything far larger is not one.
constexpr std::streamsize kMaxConfigBytes = 64 * 1024;

std::optional<std::string> readText(const std::filesystem::path& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "soubor " + std::string(kSupabaseConfigFile) + " chybí";
        return std::nullopt;
    }
    // One byte over the limit tells a file of exactly 65536 bytes, which passes, from a longer
    // one, without reading the rest.
    std::string text(static_cast<std::size_t>(kMaxConfigBytes) + 1, '\0');
    in.read(text.data(), kMaxConfigBytes + 1);
    // A file shorter than the buffer sets eofbit and failbit, which is the normal case here; only
    // badbit means a read error.
    if (in.bad()) {
        error = "soubor " + std::string(kSupabaseConfigFile) + " nelze přečíst";
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > static_cast<std::size_t>(kMaxConfigBytes)) {
        error = "soubor " + std::string(kSupabaseConfigFile) + " je příliš velký";
        return std::nullopt;
    }
    return text;
}


}  // namespace

SupabaseConfigResult loadSupabaseConfig(const std::filesystem::path& path) {
    std::string error;
    const auto text = readText(path, error);
    // An empty file still gives a text, so it goes on to the parser; only nullopt stops here.
    if (!text) return error;
    try {
        return SupabaseConfig::load(*text);
    } catch (const TavrinError& failure) {
        return failure.text();
    } catch (const nlohmann::json::exception&) {
        // The reader's own text may quote the file, and so the key.
        return std::string(kSupabaseConfigFile) + ": neplatný obsah";
    }
}

SupabaseConfigResult loadBundledSupabaseConfig() {
    const auto path = CoreResources::bundle().url("supabase-config", "json");
    if (!path) return "soubor " + std::string(kSupabaseConfigFile) + " chybí";
    return loadSupabaseConfig(*path);
}

std::optional<SupabaseConfig> configOrNone(const SupabaseConfigResult& result) {
    if (const auto* config = std::get_if<SupabaseConfig>(&result)) return *config;
    return std::nullopt;
}

}  // namespace velmar
