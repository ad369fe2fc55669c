#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop/pasteboard.h"

namespace platform {

// A pasteboard in memory. Every change of content (ours or a simulated user's) bumps the change
// count; data reads can be made to fail per item and type, our writes can be made to fail, and
// every write is logged. A late answer is kept as asked (its period is not timed) and served to a
// paste of its process until the content changes.
class FakePasteboard final : public Pasteboard {
public:
    static constexpr std::string_view plainTextType = "text/plain;charset=utf-8";

    // Scripted failures of the next writes.
    bool setStringFails = false;
    bool writeItemsFails = false;
    // Runs after each data read, for example to simulate another owner taking the pasteboard
    // while it is being copied.
    std::function<void(std::size_t item, std::string_view type)> onDataRead;

    // The content as another application would leave it, with a new change count.
    void userCopies(std::vector<PasteboardItem> items) {
        items_ = std::move(items);
        ++changeCount_;
    }
    void userCopiesText(std::string_view text) { userCopies({textItem(text)}); }

    // Fetches are counted only once this is set: until then fetchCountSinceWrite cannot tell.
    bool tracksFetches = false;
    // Another application reads the content, as its selection request would.
    void targetFetches() { ++fetches_; }

    struct LateAnswer {
        std::int32_t pid = 0;
        std::string text;
        std::chrono::milliseconds period{0};
        bool operator==(const LateAnswer&) const = default;
    };
    // Every answerLateFetch, in order.
    const std::vector<LateAnswer>& lateAnswers() const { return lateAnswers_; }
    // The plain text that a paste by process `pid` takes now: the late answer's text for its
    // process, once, while the content is still the one it was given for; else what is on the
    // pasteboard.
    std::optional<std::string> pasteBy(std::int32_t pid) {
        if (pendingLate_ && pendingLate_->pid == pid && lateChangeCount_ == changeCount_) {
            std::string text = std::move(pendingLate_->text);
            pendingLate_.reset();
            return text;
        }
        return plainText();
    }

    void makeUnreadable(std::size_t item, std::string type) { unreadable_.emplace(item, std::move(type)); }

    static PasteboardItem textItem(std::string_view text) {
        return PasteboardItem{{{std::string(plainTextType), std::vector<std::uint8_t>(text.begin(), text.end())}}};
    }

    const std::vector<PasteboardItem>& items() const { return items_; }
    // Our writes in order: "clear", "setString <text>", "writeItems <count>".
    const std::vector<std::string>& writes() const { return writes_; }
    // The plain text of the only item, when that is all there is.
    std::optional<std::string> plainText() const {
        if (items_.size() != 1 || items_[0].types.size() != 1 || items_[0].types[0].first != plainTextType) {
            return std::nullopt;
        }
        const auto& bytes = items_[0].types[0].second;
        return std::string(bytes.begin(), bytes.end());
    }

    std::int64_t changeCount() override { return changeCount_; }
    std::size_t itemCount() override { return items_.size(); }
    std::vector<std::string> types(std::size_t item) override {
        std::vector<std::string> names;
        if (item < items_.size()) {
            for (const auto& [type, data] : items_[item].types) {
                names.push_back(type);
            }
        }
        return names;
    }
    std::optional<std::vector<std::uint8_t>> data(std::size_t item, std::string_view type) override {
        std::optional<std::vector<std::uint8_t>> found;
        if (item < items_.size() && !unreadable_.contains({item, std::string(type)})) {
            for (const auto& [name, bytes] : items_[item].types) {
                if (name == type) {
                    found = bytes;
                    break;
                }
            }
        }
        if (onDataRead) {
            onDataRead(item, type);
        }
        return found;
    }

    std::optional<std::int64_t> fetchCountSinceWrite() override {
        return tracksFetches ? std::optional<std::int64_t>(fetches_) : std::nullopt;
    }

    void answerLateFetch(std::int32_t pid, std::string_view text, std::chrono::milliseconds period) override {
        lateAnswers_.push_back({pid, std::string(text), period});
        pendingLate_ = lateAnswers_.back();
        lateChangeCount_ = changeCount_;
    }

    void clearContents() override {
        writes_.push_back("clear");
        items_.clear();
        unreadable_.clear();
        ++changeCount_;
    }
    bool setString(std::string_view text) override {
        writes_.push_back("setString " + std::string(text));
        if (setStringFails) {
            return false;
        }
        items_ = {textItem(text)};
        ++changeCount_;
        fetches_ = 0;
        return true;
    }
    bool writeItems(const std::vector<PasteboardItem>& items) override {
        writes_.push_back("writeItems " + std::to_string(items.size()));
        if (writeItemsFails) {
            return false;
        }
        items_.insert(items_.end(), items.begin(), items.end());
        ++changeCount_;
        fetches_ = 0;
        return true;
    }

private:
    std::vector<PasteboardItem> items_;
    std::set<std::pair<std::size_t, std::string>, std::less<>> unreadable_;
    std::vector<std::string> writes_;
    std::int64_t fetches_ = 0;
    std::vector<LateAnswer> lateAnswers_;
    std::optional<LateAnswer> pendingLate_;
    std::int64_t lateChangeCount_ = 0;
    std::int64_t changeCount_ = 100;
};

}  // namespace platform
