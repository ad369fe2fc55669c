import QtQuick
import Velmar.Overlay.Native

// The idle row while music plays: the track's cover on the left, its level bars on the right.
NotchEarRow {
    objectName: "nowPlayingNotchRow"
    row: "nowPlaying"
    leading: NotchCover {
        now: NotchCompanions.nowPlaying
        size: IdleNotchRules.coverSize
        radius: IdleNotchRules.coverRadius
    }
    trailing: MusicBars { levels: NotchCompanions.musicLevels }
}
