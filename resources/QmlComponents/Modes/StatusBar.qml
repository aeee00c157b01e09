import QtQuick 2.15
import QtGraphicalEffects 1.15
import ZyrQmlApi 1.0
import "../CommonItems"
import "../Style"

// Temperature and motor speed at the bottom of a mode page; a long press asks for the
// motor-speed editor.
Item {
    id: idRoot

    readonly property bool showTemp: settingsSerializer.showTemp
    readonly property bool showRpm: settingsSerializer.showRpm
    readonly property bool fahrenheit: settingsSerializer.tempUnit !== SettingsSerializer.TEMPUNIT_CELSIUS
    readonly property int displayedTemp: fahrenheit ? Math.round(ntcTempDriver.currentTemp * 9 / 5 + 32)
                                                    : Math.round(ntcTempDriver.currentTemp)
    readonly property color tempColor: !ntcTempDriver.currentTempValid ? Style.colorZyrWarning
                                     : ntcTempDriver.overtempWarningActive ? Style.colorZyrConfirmRed
                                     : Style.colorZyrTextGrey
    property alias longPressAnimationInt: idLongPress
    // Buttons lie in the bottom corners (a tutorial's demonstration over the live page): the
    // parts move inwards past them.
    property bool cornersTaken: false
    readonly property int sideMargin: cornersTaken ? 64 : 50

    signal rpmEditSelected()

    width: Sizes.screenWidth
    height: 64
    anchors.bottom: parent ? parent.bottom : undefined

    Item {
        id: idParts
        anchors.fill: parent
        layer.enabled: idLongPress.layerEnabled
        layer.effect: LongPressShaderEffect { longPressAnimation: idLongPress }

        Row {
            id: idTemp
            objectName: "tempPart"
            visible: idRoot.showTemp
            height: parent.height
            spacing: 4
            x: idRoot.showRpm ? idRoot.sideMargin : (parent.width - width) / 2

            Item {
                width: idHeatIcon.width
                height: idHeatIcon.height
                anchors.verticalCenter: parent.verticalCenter
                Image {
                    id: idHeatIcon
                    source: "qrc:/Icons/ICON_Heat-40px.png"
                }
                ColorOverlay {
                    anchors.fill: idHeatIcon
                    source: idHeatIcon
                    color: idRoot.tempColor
                }
            }
            Label {
                objectName: "tempValue"
                anchors.baseline: idTempUnit.baseline
                text: String(idRoot.displayedTemp)
                color: idRoot.tempColor
                pixelSize: Style.fontSizeHeadline
                font.letterSpacing: 0.23
            }
            Label {
                id: idTempUnit
                objectName: "tempUnit"
                anchors.verticalCenter: parent.verticalCenter
                text: idRoot.fahrenheit ? "°F" : "°C"
                color: idRoot.tempColor
                pixelSize: 46
            }
        }

        Row {
            id: idRpm
            objectName: "rpmPart"
            visible: idRoot.showRpm
            height: parent.height
            spacing: 6
            x: idRoot.showTemp ? parent.width - width - (idRoot.cornersTaken ? idRoot.sideMargin : 16)
                               : (parent.width - width) / 2

            Label {
                objectName: "rpmValue"
                anchors.baseline: idRpmUnit.baseline
                text: String(recipeControl.currentMotorSpeed)
                textColor: Label.TextColor.Grey
                pixelSize: Style.fontSizeHeadline
            }
            Label {
                id: idRpmUnit
                anchors.verticalCenter: parent.verticalCenter
                text: "rpm"
                textColor: Label.TextColor.Grey
                pixelSize: 46
            }
        }
    }

    LongPressAnimation {
        id: idLongPress
        fillColor: Style.colorZyrConfirmGreen
        onLongPressed: {
            stop()
            idRoot.rpmEditSelected()
        }
    }
}
