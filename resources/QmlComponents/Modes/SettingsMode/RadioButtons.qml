import QtQuick 2.15
import ZyrQmlApi 1.0
import "../../CommonItems" as Common
import "../../Style"

// One of n values. A tap only chooses; the page's OK button stores the choice.
Item {
    id: idRoot

    property var valueList: []
    property int entryType: 0
    property int indexOfChoosenValue: 0

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function save() {}
    function beforeExitOnClose() {}
    function beforeExitOnPrevious() {}

    function beforeExitOnOk() {
        var chosen = String(valueList[indexOfChoosenValue])
        if (entryType === SettingsStatemachine.SETTING_SYSTEM_TEMP_UNIT) {
            settingsSerializer.tempUnit = indexOfChoosenValue
            settingsSerializer.saveSettings()
            sqliteInterface.addEvent(ZyrSqliteTypes.SqliteEventType_CHANGE_TEMP_UNIT, chosen)
        } else if (entryType === SettingsStatemachine.SETTING_SYSTEM_START_OF_WEEK) {
            settingsSerializer.startOfWeekSun = indexOfChoosenValue === 1
            settingsSerializer.saveSettings()
            sqliteInterface.addEvent(ZyrSqliteTypes.SqliteEventType_CHANGE_START_OF_WEEK, chosen)
        }
    }

    ListView {
        id: idList
        objectName: "valueList"
        anchors.fill: parent
        topMargin: 80
        clip: true
        interactive: count > 3
        boundsBehavior: Flickable.StopAtBounds
        model: idRoot.valueList
        delegate: Item {
            id: idRow
            required property int index
            required property var modelData
            readonly property bool chosen: idRoot.indexOfChoosenValue === index
            width: Sizes.screenWidth
            height: 96
            Common.Label {
                anchors.centerIn: parent
                text: String(idRow.modelData)
                color: idRow.chosen ? Style.colorZyrConfirmGreen : Style.colorZyrTextWhite
                pixelSize: Style.fontSizeHeadline
                font.letterSpacing: 0.23
            }
            Image {
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.verticalCenter: parent.verticalCenter
                width: 72
                height: 72
                source: idRow.chosen ? "qrc:/Icons/ICON_Indicator-72px_active.png"
                                     : "qrc:/Icons/ICON_Indicator-72px_deactive.png"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: idRoot.indexOfChoosenValue = idRow.index
            }
        }
    }
}
