#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QClipboard>
#include <QObject>

#include "platform/desktop/pasteboard.h"

class QMimeData;

namespace velmar {

class X11SelectionAnswer;

// The desktop's CLIPBOARD selection through QClipboard, as one item holding every format its
// owner offers. The PRIMARY selection follows the temporary text, since terminals paste from it:
// setString puts the text on both and keeps PRIMARY's content, and the next writeItems puts that
// content back while PRIMARY is still ours (nobody selected text meanwhile).
//
// Selections are fetched by the paste target from our process while the event loop runs, some
// tens of milliseconds after the paste keys; fetchCountSinceWrite tells when that has happened.
// On X11 a late fetch can be answered for the paste target's process alone (answerLateFetch).
// Needs a QGuiApplication; main thread only.
class QtPasteboard final : public QObject, public platform::Pasteboard {
    Q_OBJECT
public:
    explicit QtPasteboard(QObject* parent = nullptr);
    ~QtPasteboard() override;

    std::int64_t changeCount() override;
    std::size_t itemCount() override;
    std::vector<std::string> types(std::size_t item) override;
    // Absent for a format the owner declares but does not deliver within Qt's time-out.
    std::optional<std::vector<std::uint8_t>> data(std::size_t item, std::string_view type) override;

    // Leaves CLIPBOARD empty. We keep owning it (with no formats) rather than giving it up, so
    // that the write which usually follows changes the owner only once.
    void clearContents() override;
    bool setString(std::string_view text) override;
    // The items' formats go onto the one X11 item; for a type several items hold, the first wins.
    bool writeItems(const std::vector<platform::PasteboardItem>& items) override;
    std::optional<std::int64_t> fetchCountSinceWrite() override;
    // Arms both selections where we hold them still; requesters are told apart by the process
    // of their X connection.
    void answerLateFetch(std::int32_t pid, std::string_view text, std::chrono::milliseconds period) override;

    struct Fetches;

private:
    bool put(QMimeData* content, QClipboard::Mode mode);
    std::shared_ptr<Fetches> startWrite();

    std::int64_t changeCount_ = 0;
    std::shared_ptr<Fetches> fetches_;
    // PRIMARY's content from before our text, while our text is on it.
    std::optional<platform::PasteboardItem> savedSelection_;
    std::unique_ptr<X11SelectionAnswer> lateAnswer_;
};

}  // namespace velmar
