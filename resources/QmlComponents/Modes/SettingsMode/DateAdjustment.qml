import QtQuick 2.15
import "../../CommonItems"

// Date editor of the settings menu (stand-in until the settings screens exist): three wheels
// for day, month and year; it stores nothing yet.
Item {
    id: idRoot

    property int entryType: 0
    readonly property int day: idDay.value
    readonly property int month: idMonth.value
    readonly property int year: idYear.value

    width: 480
    height: 360

    function range(first, last) {
        var values = []
        for (var i = first; i <= last; ++i)
            values.push(i < 10 ? "0" + i : String(i))
        return values
    }

    function setDateStartValues(day, month, year) {
        idDay.setStartValues(day)
        idMonth.setStartValues(month)
        idYear.setStartValues(year)
    }

    function save() {}
    function beforeExitOnClose() {}
    function beforeExitOnPrevious() {}
    function beforeExitOnOk() {}

    Row {
        anchors.centerIn: parent
        spacing: 24
        SettingsNumberWheel {
            id: idDay
            objectName: "dayWheel"
            useIndexData: true
            dataList: idRoot.range(1, 31)
            conversionNumber: 1
        }
        SettingsNumberWheel {
            id: idMonth
            objectName: "monthWheel"
            useIndexData: true
            dataList: idRoot.range(1, 12)
            conversionNumber: 1
        }
        SettingsNumberWheel {
            id: idYear
            objectName: "yearWheel"
            itemWidth: 160
            useIndexData: true
            dataList: idRoot.range(2020, 2099)
            conversionNumber: 2020
        }
    }
}
