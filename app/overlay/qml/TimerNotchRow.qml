import QtQuick
import Velmar.Overlay.Native

// The idle row while the countdown runs or rings: its ring on the left, its clock on the right.
NotchEarRow {
    objectName: "timerNotchRow"
    row: "timer"
    leading: NotchTimerRing { timer: NotchCompanions.lineTimer }
    trailing: NotchTimerClock { timer: NotchCompanions.lineTimer }
}
