import QtQuick 2.15
import ZyrQmlApi 1.0
import "../CommonItems"

// Purge screen: guides through a purge, one text and set of actions per purge state.
Rectangle {
    id: idRoot

    // Idle keeps the last texts: the main state has already left the purge by then.
    property int shownState: AgsaMotionScheduler.Required
    readonly property var texts: ({
        [AgsaMotionScheduler.Required]: {
            title: "Possible AGSA Blockage",
            description: "Consider purging with large AGSA adjustments towards finer setting.",
            cancel: "Cancel", confirm: "Purge Before", strip: false
        },
        [AgsaMotionScheduler.Confirmed]: {
            title: "Purge",
            description: "Place cup under outlet and start purge with start button. Purge will automatically stop.",
            cancel: "Cancel", confirm: "Start", strip: true
        },
        [AgsaMotionScheduler.Running]: {
            title: "Purge Running",
            description: "Wait until reaching AGSA target or press stop button to abort.",
            cancel: "", confirm: "Stop", strip: true
        }
    })
    readonly property var shown: texts[shownState]

    color: "black"
    anchors.fill: parent

    function confirm() {
        if (shownState === AgsaMotionScheduler.Required)
            agsaMotionScheduler.agsaPurgeState = AgsaMotionScheduler.Confirmed
        else if (shownState === AgsaMotionScheduler.Confirmed)
            grindController.startGrind()
        else
            agsaMotionScheduler.finishPurgeMode()
    }

    Connections {
        target: agsaMotionScheduler
        function onAgsaPurgeStateChanged() {
            if (agsaMotionScheduler.agsaPurgeState !== AgsaMotionScheduler.Idle)
                idRoot.shownState = agsaMotionScheduler.agsaPurgeState
        }
    }

    // Swallows touches meant for the pages underneath.
    MouseArea {
        anchors.fill: parent
    }

    DddModeDisplay {
        objectName: "purgeStrip"
        x: 0
        y: 0
        visible: idRoot.shown.strip
        // The purge keeps its target: the strip only shows where the discs are going.
        interactive: false
        currentGrindingSize: agsaMotionScheduler.purgeGrindSize
    }

    Label {
        id: idTitle
        objectName: "purgeTitle"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 80
        text: idRoot.shown.title
        pixelSize: 45
        bold: true
    }

    Flickable {
        id: idDescriptionArea
        objectName: "purgeDescriptionArea"
        anchors.top: idTitle.bottom
        anchors.topMargin: 8
        anchors.bottom: parent.bottom
        x: 40
        width: 400
        contentHeight: idDescription.height + 135
        interactive: contentHeight > height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Label {
            id: idDescription
            objectName: "purgeDescription"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: idRoot.shown.description
            textColor: Label.TextColor.Grey
            pixelSize: 32
        }
    }

    // Keeps the description clear of the actions.
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 135
        gradient: Gradient {
            GradientStop { position: 0.0; color: "transparent" }
            GradientStop { position: 0.5; color: "black" }
        }
    }

    Label {
        objectName: "purgeCancel"
        visible: idRoot.shown.cancel !== ""
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.margins: 24
        text: idRoot.shown.cancel
        pixelSize: 45
        MouseArea {
            anchors.fill: parent
            anchors.margins: -20
            onClicked: agsaMotionScheduler.finishPurgeMode()
        }
    }

    Label {
        objectName: "purgeConfirm"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        text: idRoot.shown.confirm
        textColor: Label.TextColor.ConfirmGreen
        pixelSize: 45
        MouseArea {
            anchors.fill: parent
            anchors.margins: -20
            onClicked: idRoot.confirm()
        }
    }
}
