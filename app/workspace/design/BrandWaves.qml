import QtQuick
import Velmar.Design.Native

// The brand glow: three soft, blurred ellipses; decorative and static.
BrandWavesItem {
    objectName: "brandWaves"
    intensity: 1
    enabled: false
    Accessible.ignored: true
}
