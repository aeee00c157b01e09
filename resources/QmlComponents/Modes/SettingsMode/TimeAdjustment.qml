import QtQuick 2.15
import "../../CommonItems"

// Time editor of the settings menu (stand-in until the settings screens exist): wheels for
// hours and minutes; it stores nothing yet.
Item {
    id: idRoot

    property int entryType: 0
    readonly property int hour: idHour.value
    readonly property int minute: idMinute.value

    width: 480
    height: 360

    function range(first, last) {
        var values = []
        for (var i = first; i <= last; ++i)
            values.push(i < 10 ? "0" + i : String(i))
        return values
    }

    function setTimeStartValues(hour, minute) {
        idHour.setStartValues(hour)
        idMinute.setStartValues(minute)
    }

    function save() {}
    function beforeExitOnClose() {}
    function beforeExitOnPrevious() {}
    function beforeExitOnOk() {}

    Row {
        anchors.centerIn: parent
        spacing: 24
        SettingsNumberWheel {
            id: idHour
            objectName: "hourWheel"
            itemWidth: 100
            useIndexData: true
            dataList: idRoot.range(0, 23)
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: ":"
            textFormat: Text.PlainText
            color: idMain.colorZyrTextWhite
            font.family: "D-DIN Condensed DORVA"
            font.pixelSize: 82
        }
        SettingsNumberWheel {
            id: idMinute
            objectName: "minuteWheel"
            itemWidth: 100
            useIndexData: true
            dataList: idRoot.range(0, 59)
        }
    }
}
