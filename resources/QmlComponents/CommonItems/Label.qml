import QtQuick 2.15
import "../Style"

// Plain text in the house style: every text of the screens is one of these.
Text {
    id: idRoot

    enum FontFamily {
        Condensed,
        MonoNumbers,
        LightNumbers,
        LightMonoNumbers
    }

    enum TextColor {
        White,
        Grey,
        ConfirmGreen,
        ConfirmRed
    }

    property bool bold: false
    property int pixelSize: Style.fontSizeLabel
    property int fontFamily: Label.FontFamily.Condensed
    property int textColor: Label.TextColor.White

    textFormat: Text.PlainText
    font.family: {
        switch (fontFamily) {
        case Label.FontFamily.MonoNumbers: return Style.fontZyrMonoNumbers
        case Label.FontFamily.LightNumbers: return Style.fontZyrLightNumbers
        case Label.FontFamily.LightMonoNumbers: return Style.fontZyrLightMonoNumbers
        default: return Style.fontZyrCondensed
        }
    }
    // The free replacement font keeps its light style under the family's common name.
    font.weight: bold ? Font.Bold
                      : (fontFamily === Label.FontFamily.LightNumbers || fontFamily === Label.FontFamily.LightMonoNumbers
                         ? Font.Light : Font.Normal)
    font.pixelSize: pixelSize
    color: {
        switch (textColor) {
        case Label.TextColor.White: return Style.colorZyrTextWhite
        case Label.TextColor.Grey: return Style.colorZyrTextGrey
        case Label.TextColor.ConfirmGreen: return Style.colorZyrConfirmGreen
        case Label.TextColor.ConfirmRed: return Style.colorZyrConfirmRed
        default: return enabled ? Style.colorZyrTextWhite : Style.colorZyrTextGrey
        }
    }
}
