#include "app/support/qt_pasteboard.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>

#include "app/support/x11_selection_answer.h"

namespace velmar {

struct QtPasteboard::Fetches {
    std::int64_t count = 0;
};

namespace {

// Our own reads of what we put on a selection are not fetches by a paste target.
bool gReadingOwnContent = false;

class OwnRead {
public:
    OwnRead() : previous_(gReadingOwnContent) { gReadingOwnContent = true; }
    ~OwnRead() { gReadingOwnContent = previous_; }

private:
    bool previous_;
};

// Content we put on a selection; Qt asks it for its data each time another client fetches it.
class CountingMimeData final : public QMimeData {
public:
    explicit CountingMimeData(std::shared_ptr<QtPasteboard::Fetches> fetches) : fetches_(std::move(fetches)) {}

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        if (!gReadingOwnContent) ++fetches_->count;
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::shared_ptr<QtPasteboard::Fetches> fetches_;
};

// Targets that describe the selection itself rather than hold its content, and Qt's own image
// conversion that it lists beside a foreign owner's image formats.
bool isContentFormat(const QString& format) {
    static const QStringList meta = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INCR",
                                     "application/x-qt-image"};
    return !meta.contains(format);
}

// Qt answers an owner that never delivers with empty data after its time-out (seconds), just as
// it answers empty data; only the former takes that long.
constexpr qint64 unansweredAfterMs = 1000;

QClipboard* clipboard() { return qGuiApp ? QGuiApplication::clipboard() : nullptr; }

std::vector<std::string> contentFormats(const QMimeData* content) {
    std::vector<std::string> result;
    if (!content) return result;
    for (const QString& format : content->formats()) {
        if (isContentFormat(format)) result.push_back(format.toStdString());
    }
    return result;
}

std::optional<std::vector<std::uint8_t>> formatData(const QMimeData* content, const QString& format) {
    QElapsedTimer elapsed;
    elapsed.start();
    const QByteArray bytes = content->data(format);
    if (bytes.isEmpty() && elapsed.elapsed() >= unansweredAfterMs) return std::nullopt;
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

QMimeData* contentOf(const platform::PasteboardItem& item, std::shared_ptr<QtPasteboard::Fetches> fetches) {
    auto* content = new CountingMimeData(std::move(fetches));
    for (const auto& [type, bytes] : item.types) {
        const QString format = QString::fromStdString(type);
        if (content->hasFormat(format)) continue;
        content->setData(format, QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    }
    return content;
}

}  // namespace

QtPasteboard::QtPasteboard(QObject* parent) : QObject(parent), lateAnswer_(std::make_unique<X11SelectionAnswer>()) {
    if (QClipboard* board = clipboard()) {
        // Our own writes signal this too, at once; other owners when the event loop sees them.
        connect(board, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard) ++changeCount_;
        });
    }
}

QtPasteboard::~QtPasteboard() = default;

std::int64_t QtPasteboard::changeCount() { return changeCount_; }

std::size_t QtPasteboard::itemCount() { return types(0).empty() ? 0 : 1; }

std::vector<std::string> QtPasteboard::types(std::size_t item) {
    QClipboard* board = clipboard();
    if (item != 0 || !board) return {};
    OwnRead own;
    return contentFormats(board->mimeData(QClipboard::Clipboard));
}

std::optional<std::vector<std::uint8_t>> QtPasteboard::data(std::size_t item, std::string_view type) {
    QClipboard* board = clipboard();
    if (item != 0 || !board) return std::nullopt;
    OwnRead own;
    const QMimeData* content = board->mimeData(QClipboard::Clipboard);
    const QString format = QString::fromUtf8(type.data(), qsizetype(type.size()));
    if (!content || !isContentFormat(format) || !content->hasFormat(format)) return std::nullopt;
    return formatData(content, format);
}

std::shared_ptr<QtPasteboard::Fetches> QtPasteboard::startWrite() {
    // Whatever we write now is what everybody gets.
    lateAnswer_->disarm();
    fetches_ = std::make_shared<Fetches>();
    return fetches_;
}

bool QtPasteboard::put(QMimeData* content, QClipboard::Mode mode) {
    QClipboard* board = clipboard();
    if (!board) {
        delete content;
        return false;
    }
    const std::int64_t before = changeCount_;
    board->setMimeData(content, mode);
    if (mode == QClipboard::Clipboard && changeCount_ == before) ++changeCount_;
    OwnRead own;
    return board->mimeData(mode) == content;
}

void QtPasteboard::clearContents() { put(new CountingMimeData(startWrite()), QClipboard::Clipboard); }

bool QtPasteboard::setString(std::string_view text) {
    QClipboard* board = clipboard();
    if (!board) return false;
    const QString string = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const bool withSelection = board->supportsSelection();
    // While PRIMARY still holds an earlier text of ours, what it held before that stays saved.
    if (withSelection && (!savedSelection_ || !board->ownsSelection())) {
        OwnRead own;
        platform::PasteboardItem saved;
        if (const QMimeData* selection = board->mimeData(QClipboard::Selection)) {
            for (const auto& type : contentFormats(selection)) {
                if (auto bytes = formatData(selection, QString::fromStdString(type))) saved.types.emplace_back(type, std::move(*bytes));
            }
        }
        savedSelection_ = std::move(saved);
    }
    const auto fetches = startWrite();
    auto* content = new CountingMimeData(fetches);
    content->setText(string);
    const bool written = put(content, QClipboard::Clipboard);
    if (withSelection) {
        auto* selection = new CountingMimeData(fetches);
        selection->setText(string);
        put(selection, QClipboard::Selection);
    }
    return written;
}

bool QtPasteboard::writeItems(const std::vector<platform::PasteboardItem>& items) {
    QClipboard* board = clipboard();
    if (!board) return false;
    const auto fetches = startWrite();
    platform::PasteboardItem merged;
    for (const auto& item : items) merged.types.insert(merged.types.end(), item.types.begin(), item.types.end());
    const bool written = put(contentOf(merged, fetches), QClipboard::Clipboard);
    if (savedSelection_) {
        // Somebody who selected text meanwhile owns PRIMARY now; that selection stays.
        // An empty one stays ours, as the clipboard does, so that a late fetch of the text can
        // still be answered there.
        if (board->ownsSelection()) put(contentOf(*savedSelection_, fetches), QClipboard::Selection);
        savedSelection_.reset();
    }
    return written;
}

std::optional<std::int64_t> QtPasteboard::fetchCountSinceWrite() { return fetches_ ? fetches_->count : 0; }

void QtPasteboard::answerLateFetch(std::int32_t pid, std::string_view text, std::chrono::milliseconds period) {
    QClipboard* board = clipboard();
    if (!board) return;
    lateAnswer_->arm(pid, QByteArray(text.data(), qsizetype(text.size())), period, board->ownsClipboard(),
                     board->supportsSelection() && board->ownsSelection());
}

}  // namespace velmar
