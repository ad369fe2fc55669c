#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/desktop/key_event_poster.h"

struct _XDisplay;

namespace platform {

// Paste keys through XTest. The keystroke is Shift+Insert, which GUI toolkits and terminals alike
// take as paste (terminals ignore Control+V). XTest keys go to whatever holds the input focus, so
// they are sent only when the focus is in a window of the process they are meant for. Holds one
// display connection; used on the main thread.
class XTestKeyEventPoster final : public KeyEventPoster {
public:
    // An empty `displayName` means $DISPLAY.
    explicit XTestKeyEventPoster(const std::string& displayName = {});
    ~XTestKeyEventPoster() override;
    XTestKeyEventPoster(const XTestKeyEventPoster&) = delete;
    XTestKeyEventPoster& operator=(const XTestKeyEventPoster&) = delete;

    // Empty when the display lacks XTest or its keyboard map has no Insert or no Shift key.
    std::unique_ptr<PasteKeystroke> makePasteEvents() override;
    bool postToPid(const PasteKeystroke& keystroke, std::int32_t pid) override;

private:
    struct _XDisplay* display_ = nullptr;
    bool hasXTest_ = false;
};

}  // namespace platform
