#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// One item to put on the pasteboard: its types (for example MIME types) with their data, in the
// declared order.
struct PasteboardItem {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> types;
    bool operator==(const PasteboardItem&) const = default;
};

// The general pasteboard (the desktop's clipboard). The change count grows with every change of
// its content: our own writes and every new owner. Used on the main thread.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    virtual std::int64_t changeCount() = 0;
    virtual std::size_t itemCount() = 0;
    // The types the item declares, in order.
    virtual std::vector<std::string> types(std::size_t item) = 0;
    // The item's data for a type; absent when it cannot be read.
    virtual std::optional<std::vector<std::uint8_t>> data(std::size_t item, std::string_view type) = 0;

    virtual void clearContents() = 0;
    // Puts the text on the pasteboard as plain text; false when that fails.
    virtual bool setString(std::string_view text) = 0;
    // Puts the items on the pasteboard; false when that fails.
    virtual bool writeItems(const std::vector<PasteboardItem>& items) = 0;

    // How often other applications have read the data of our latest write (setString or
    // writeItems) so far; absent when the pasteboard cannot tell. Where applications fetch the
    // data only when they paste (X11 selections), the previous content must not come back
    // before the paste target has read ours.
    virtual std::optional<std::int64_t> fetchCountSinceWrite() { return std::nullopt; }

    // After our latest write has been given back unfetched (the program it was meant for is
    // busy and fetches late): for `period`, the first request for the content by process `pid`
    // gets `text` instead, once on each selection we hold, while every other requester gets what
    // is on the pasteboard. Ends for a selection when another owner takes it, and altogether at
    // our next write. Does nothing where the pasteboard cannot tell requesters apart.
    virtual void answerLateFetch(std::int32_t /*pid*/, std::string_view /*text*/,
                                 std::chrono::milliseconds /*period*/) {}
};

}  // namespace platform
