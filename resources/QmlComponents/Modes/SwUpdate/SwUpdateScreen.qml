import QtQuick 2.15
import "../../CommonItems"
import "../../Style"

// Headline and info of the update controller, its progress bar and the acknowledge control,
// centred in the parent. Where the controller cannot tell the progress (unpacking) it gives
// the expected seconds instead, and the bar fills itself in that time.
Item {
    id: idRoot

    readonly property string headline: swUpdateController.swUpdateHeadline
    readonly property string info: swUpdateController.swUpdateInfo
    readonly property bool showProgressBar: swUpdateController.showProgressBar
    readonly property int progressBarAutoTimer: swUpdateController.progressBarAutoTimer
    // While the auto timer runs the bar shows its own count; otherwise the controller's value.
    readonly property bool autoProgress: progressBarAutoTimer > 0
    property real animationValue: 0
    property real animationIncrement: 0
    readonly property int progressValue: autoProgress ? animationValue : swUpdateController.progressValue

    anchors.centerIn: parent
    width: parent.width
    height: idMainText.height + idProgressElement.height + idAcknowledgeElement.height

    onProgressBarAutoTimerChanged: {
        animationValue = 0
        // Read the value itself: the bindings on it may not have followed yet.
        if (progressBarAutoTimer > 0)
            idAutoTimer.restart()
        else
            idAutoTimer.stop()
    }

    Timer {
        id: idAutoTimer
        objectName: "autoTimer"

        readonly property int maxTimeSec: idRoot.progressBarAutoTimer

        interval: 100
        repeat: true
        onMaxTimeSecChanged: {
            idRoot.animationValue = 0
            idRoot.animationIncrement = maxTimeSec > 0 ? 100 / (maxTimeSec * 1000 / interval) : 0
        }
        onTriggered: {
            idRoot.animationValue += idRoot.animationIncrement
            if (idRoot.animationValue >= 100)
                stop()
        }
    }

    Label {
        id: idMainText
        objectName: "updateText"
        width: parent.width
        leftPadding: 16
        rightPadding: 16
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: idRoot.headline !== "" ? idRoot.headline + "\n" + idRoot.info : idRoot.info
        pixelSize: Style.fontSizeHeadline
        font.letterSpacing: 2.1
        bold: true
    }

    Item {
        id: idProgressElement
        objectName: "progressElement"
        anchors.top: idMainText.bottom
        width: parent.width
        height: visible ? 20 + idBarGraph.height : 0
        visible: idRoot.showProgressBar

        BarGraph {
            id: idBarGraph
            objectName: "progressBar"
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: 350
            height: 14
            currentPercentage: idRoot.progressValue * 0.01
            criticalLowPercentage: 0.0
            criticalHighPercentage: 1.0
        }
    }

    Item {
        id: idAcknowledgeElement
        objectName: "acknowledgeElement"
        anchors.top: idProgressElement.bottom
        width: parent.width
        height: visible ? idAcknowledgeText.height : 0
        visible: swUpdateController.showUpdateCompScreen

        Label {
            id: idAcknowledgeText
            width: parent.width
            height: 50
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignBottom
            text: "Acknowlegde"
            textColor: Label.TextColor.ConfirmGreen
            pixelSize: 30
            font.letterSpacing: 1.48
        }

        MouseArea {
            objectName: "acknowledgeArea"
            anchors.centerIn: idAcknowledgeText
            width: idAcknowledgeText.paintedWidth + 200
            height: idAcknowledgeText.paintedHeight + 100
            onClicked: swUpdateController.userAcknowlegeCall()
        }
    }
}
