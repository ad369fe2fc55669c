import QtQuick
import Velmar.Design.Native

// Whether a looping demonstration may move: its item is shown, in a window that is on screen and
// not minimised, and the desktop does not ask for reduced motion (then a still frame shows). An
// idle or hidden window requests no frames.
// Interface: `item` (the demonstration) and `window` (its window: `window: root.Window.window`).
QtObject {
    required property Item item
    required property var window
    property bool reduceMotion: DesignSettings.reduceMotion

    readonly property bool onScreen: !!item && item.visible && !!window && window.visible
                                     && window.visibility !== Window.Minimized
    readonly property bool live: onScreen && !reduceMotion
}
