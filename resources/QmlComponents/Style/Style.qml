pragma Singleton
import QtQuick 2.15

// The house style of every screen: the palette, the typeface's families and the text sizes
// most screens share. A size used once stays with its screen.
QtObject {
    readonly property color colorZyrTextWhite: "white"
    readonly property color colorZyrTextGrey: Qt.rgba(0.5, 0.5, 0.5, 1.0)
    readonly property color colorZyrConfirmGreen: "#00ffb3"
    readonly property color colorZyrConfirmRed: "#ff465f"
    readonly property color colorZyrDarkGreen: "#00805a"
    readonly property color colorZyrWarning: "#ff8b00"
    readonly property color colorZyrError: "#ff465f"

    // ZyrResources::loadApplicationFonts() maps these names onto the font files.
    readonly property string fontZyrCondensed: "D-DIN Condensed DORVA"
    readonly property string fontZyrMonoNumbers: "D-DIN Condensed DORVA _Mono_Numbers"
    readonly property string fontZyrLightNumbers: "D-DIN Condensed DORVA Light_Numbers"
    readonly property string fontZyrLightMonoNumbers: "D-DIN Condensed DORVA Light_Mono_Numbers"

    readonly property int fontSizeWheel: 82
    readonly property int fontSizeHeadline: 58
    readonly property int fontSizeText: 43
    readonly property int fontSizeLabel: 40
    readonly property int fontSizeSmall: 36
}
