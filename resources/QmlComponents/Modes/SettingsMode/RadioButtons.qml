import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems"

// Radio-button list of the settings menu (stand-in until the settings screens exist). For the
// temperature unit it shows and stores settingsSerializer.tempUnit.
Item {
    id: idRoot

    property var valueList: []
    property int entryType: 0
    property int selectedIndex: entryType === SettingsStatemachine.SETTING_SYSTEM_TEMP_UNIT ? settingsSerializer.tempUnit : 0

    width: 480
    height: 360

    function textOf(entry) {
        return typeof entry === "string" ? entry : entry.value
    }

    function save() {}
    function beforeExitOnClose() {}
    function beforeExitOnPrevious() {}
    function beforeExitOnOk() {
        if (entryType === SettingsStatemachine.SETTING_SYSTEM_TEMP_UNIT)
            settingsSerializer.tempUnit = selectedIndex
    }

    Column {
        y: 80
        width: parent.width
        Repeater {
            model: idRoot.valueList
            delegate: Item {
                required property int index
                required property var modelData
                width: 480
                height: 96
                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 72
                    anchors.verticalCenter: parent.verticalCenter
                    text: idRoot.textOf(parent.modelData)
                    textFormat: Text.PlainText
                    color: idMain.colorZyrTextWhite
                    font.family: "D-DIN Condensed DORVA"
                    font.pixelSize: 43
                }
                Image {
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    source: idRoot.selectedIndex === parent.index ? "qrc:/Icons/ICON_Indicator-72px_active.png"
                                                                  : "qrc:/Icons/ICON_Indicator-72px_deactive.png"
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: idRoot.selectedIndex = parent.index
                }
            }
        }
    }
}
