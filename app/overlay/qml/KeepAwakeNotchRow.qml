import QtQuick
import Velmar.Overlay.Native

// The idle row while keep-awake is on and nothing else runs: the cup alone, the right ear empty.
NotchEarRow {
    objectName: "keepAwakeNotchRow"
    row: "keepAwake"
}
