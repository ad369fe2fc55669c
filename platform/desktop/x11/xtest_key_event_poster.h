#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
    std::unique_ptr<PasteKeystroke> makePasteEvents(PasteShortcut shortcut) override;
    bool postToPid(const PasteKeystroke& keystroke, std::int32_t pid) override;
    // From the core keyboard's modifiers that keys hold down now (not the locked ones).
    bool modifiersHeld() override;
    // The masking key is the highest key code that has no symbol and no modifier in the current
    // keyboard map: applications get a key event they bind to nothing.
    bool postMaskingKey() override;
    bool postEscape(std::int32_t pid) override;
    // The key code postMaskingKey() sends with the current map; none when every code is taken.
    std::optional<unsigned> maskingKeyCode();

private:
    // Reads the keyboard-map changes queued on this connection.
    void refreshKeyboardMapping();
    // A press and release of the X key code, noted as our own before it is sent.
    void tapOwnKey(unsigned char keyCode);

    struct _XDisplay* display_ = nullptr;
    bool hasXTest_ = false;
};

}  // namespace platform
