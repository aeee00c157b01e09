import QtQuick 2.15
import "../../CommonItems"
import "../../Style"

// A value in thousandths dialled as whole units and tenths, with a unit behind; the tenths
// carry into the whole units when they wrap.
Row {
    id: idRoot

    property int wholeCount: 99
    property string unit: ""
    signal edited(int value)

    // Read from the wheels when asked: a binding may not have caught up inside their signals.
    function value() {
        return idWhole.currentIndex * 1000 + idTenths.currentIndex * 100
    }

    function setStartValue(thousandths) {
        var value = Math.max(0, thousandths)
        idWhole.setStartValues(Math.min(wholeCount - 1, Math.floor(value / 1000)))
        idTenths.setStartValues(Math.floor(value / 100) % 10)
    }

    spacing: 4

    SettingsNumberWheel {
        id: idWhole
        objectName: "wholeWheel"
        itemWidth: 110
        model: idRoot.wholeCount
        onCurrentValue: idRoot.edited(idRoot.value())
    }
    Label {
        anchors.verticalCenter: parent.verticalCenter
        text: "."
        pixelSize: Style.fontSizeWheel
    }
    SettingsNumberWheel {
        id: idTenths
        objectName: "tenthsWheel"
        itemWidth: 50
        informAboutChange: true
        onUpChange: idWhole.incByNeighbour()
        onDownChange: idWhole.decByNeighbour()
        onCurrentValue: idRoot.edited(idRoot.value())
    }
    Label {
        anchors.verticalCenter: parent.verticalCenter
        // The gap a space makes, as in the status bar: the last digit's wheel has no margin.
        leftPadding: 8
        text: idRoot.unit
        textColor: Label.TextColor.Grey
        pixelSize: Style.fontSizeHeadline
    }
}
