import QtQuick 2.15
import "../../CommonItems"

// Duration editor of a time recipe (stand-in until the grinding screens exist): whole
// seconds on a wheel, hundredths beside it; edits workflow.dosingTimeMs.
OverlayPage {
    id: idPage

    property alias preDecimalNumberWheel: idSeconds
    readonly property int dosingTimeMs: workflow ? workflow.dosingTimeMs : 0

    title: "Duration"
    rightAction: ZyrButton.ButtonType.OK

    function _store() {
        if (workflow)
            workflow.dosingTimeMs = idSeconds.value * 1000 + idPage.dosingTimeMs % 1000
    }

    onDosingTimeMsChanged: idSeconds.setStartValues(Math.floor(dosingTimeMs / 1000))
    Component.onCompleted: idSeconds.setStartValues(Math.floor(dosingTimeMs / 1000))

    Row {
        anchors.centerIn: parent
        SettingsNumberWheel {
            id: idSeconds
            objectName: "secondsWheel"
            itemWidth: 120
            useIndexData: true
            dataList: {
                var values = []
                for (var i = 0; i < 100; ++i)
                    values.push(String(i))
                return values
            }
            onCurrentValue: idPage._store()
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "." + (Math.floor(idPage.dosingTimeMs % 1000 / 10) < 10 ? "0" : "")
                  + Math.floor(idPage.dosingTimeMs % 1000 / 10) + " s"
            textFormat: Text.PlainText
            color: idMain.colorZyrTextWhite
            font.family: "D-DIN Condensed DORVA"
            font.pixelSize: 82
        }
    }
}
