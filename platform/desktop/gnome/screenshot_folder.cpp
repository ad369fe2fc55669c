#include "platform/desktop/gnome/screenshot_folder.h"

#include <gio/gio.h>
#include <libintl.h>

#include <memory>
#include <string_view>
#include <system_error>

namespace platform {

namespace {

template <class T>
struct ObjectUnref {
    void operator()(T* object) const { g_object_unref(object); }
};

constexpr const char* schemaID = "org.gnome.gnome-screenshot";
constexpr const char* locationKey = "auto-save-directory";

}  // namespace

std::optional<std::string> screenshotLocationSetting(const std::optional<std::filesystem::path>& schemaDirectory,
                                                     GSettingsBackend* backend) {
    GSettingsSchemaSource* source = nullptr;
    if (schemaDirectory) {
        source = g_settings_schema_source_new_from_directory(schemaDirectory->c_str(), nullptr, FALSE, nullptr);
    } else if (GSettingsSchemaSource* system = g_settings_schema_source_get_default()) {
        source = g_settings_schema_source_ref(system);
    }
    if (!source) return std::nullopt;
    // Looked up first: GSettings aborts the process on a schema that is not installed.
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaID, TRUE);
    g_settings_schema_source_unref(source);
    if (!schema) return std::nullopt;
    std::optional<std::string> location;
    if (g_settings_schema_has_key(schema, locationKey)) {
        std::unique_ptr<GSettings, ObjectUnref<GSettings>> settings(g_settings_new_full(schema, backend, nullptr));
        gchar* value = g_settings_get_string(settings.get(), locationKey);
        std::string text = value ? value : "";
        g_free(value);
        if (text.starts_with("file:")) {
            gchar* host = nullptr;
            gchar* path = g_filename_from_uri(text.c_str(), &host, nullptr);
            // Another machine's folder is none of ours.
            const bool local = !host || std::string_view(host).empty() || std::string_view(host) == "localhost";
            if (path && local) location = path;
            g_free(path);
            g_free(host);
        } else if (!text.empty()) {
            location = text;
        }
    }
    g_settings_schema_unref(schema);
    return location;
}

std::filesystem::path defaultScreenshotFolder() {
    const gchar* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    return defaultScreenshotFolder(pictures ? std::optional<std::filesystem::path>(pictures) : std::nullopt,
                                   g_get_home_dir());
}

std::filesystem::path defaultScreenshotFolder(const std::optional<std::filesystem::path>& pictures,
                                              const std::filesystem::path& home) {
    const std::filesystem::path parent = pictures.value_or(home);
    // GNOME Shell's own name of the folder, translated by its catalogue where one is installed.
    const std::filesystem::path folder = parent / dgettext("gnome-shell", "Screenshots");
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder;
}

}  // namespace platform
