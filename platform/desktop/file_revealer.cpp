/*
 * Shows a file in the desktop's file manager, first by a D-Bus call that selects it and, when that
 * fails, by starting the opener on the file's folder. Only the bus call is waited for, so success
 * of the fallback means that the opener was started, not that a window appeared.
 */
#include "platform/desktop/file_revealer.h"

#include <glib.h>

#include <utility>

#include "platform/desktop/dbus/dbus_bus_client.h"
#include "platform/desktop/process/child_process.h"
#include "platform/log/logger.h"

namespace platform {

namespace {

const Logger& logger() {
    static const Logger logger("com.velmar.platform", "files");
    return logger;
}

// The file's address with every byte that needs it percent-encoded.
std::optional<std::string> fileURI(const std::filesystem::path& file) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
    if (!uri) {
        g_clear_error(&error);
        return std::nullopt;
    }
    std::string text(uri);
    g_free(uri);
    return text;
}

}  // namespace

DesktopFileRevealer::DesktopFileRevealer(std::optional<std::string> sessionBusAddress, std::string opener,
                                         std::chrono::milliseconds timeout)
    : bus_(std::make_unique<DBusBusClient>(std::move(sessionBusAddress), timeout, DBusBusKind::session)),
      opener_(std::move(opener)) {}

// Defined here because the header only declares DBusBusClient, and unique_ptr needs the complete
// type to delete it.
DesktopFileRevealer::~DesktopFileRevealer() = default;

bool DesktopFileRevealer::reveal(const std::filesystem::path& file) {
    // g_filename_to_uri refuses relative paths, and a bare "a.png" would have an empty parent
    // folder for the fallback.
    const std::filesystem::path absolute = std::filesystem::absolute(file);
    // A path that cannot be turned into an address skips the bus and goes straight to the folder.
    if (const auto uri = fileURI(absolute)) {
        // The "^as" below reads the array up to its null entry.
        const gchar* items[] = {uri->c_str(), nullptr};
        try {
            // The bus may start the file manager for this call.
            bus_->call("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                       "ShowItems", g_variant_new("(^ass)", items, ""), nullptr);
            return true;
        } catch (const DBusCallError& error) {
            // Every DBusCallError is treated alike, a time-out included, and leads on to the
            // folder.
            logger().info("no file manager on the bus to show a file: %{public}s", std::string(error.what()));
        }
    }
    const std::filesystem::path folder = absolute.parent_path();
    if (startDetached({opener_, folder.string()})) return true;
    logger().error("a folder cannot be opened: %{public}s is not installed", opener_);
    return false;
}

}  // namespace platform
