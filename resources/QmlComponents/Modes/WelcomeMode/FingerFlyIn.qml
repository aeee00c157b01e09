import QtQuick 2.15

// The finger fades in and flies on a curve from outside the right edge to a point (its
// centre), then rests there.
SequentialAnimation {
    id: idRoot

    property Item finger: null
    property real toX: 240
    property real toY: 180
    property real timeScale: 1.0

    ScriptAction {
        script: {
            idRoot.finger.opacity = 0
            idRoot.finger.pressed = false
            idRoot.finger.visible = true
        }
    }
    ParallelAnimation {
        NumberAnimation {
            target: idRoot.finger
            property: "opacity"
            from: 0
            to: 1
            duration: 500 * idRoot.timeScale
            easing.type: Easing.OutQuad
        }
        PathAnimation {
            target: idRoot.finger
            duration: 500 * idRoot.timeScale
            easing.type: Easing.InOutQuad
            anchorPoint: Qt.point(idRoot.finger ? idRoot.finger.width / 2 : 0,
                                  idRoot.finger ? idRoot.finger.height / 2 : 0)
            path: Path {
                startX: 550
                startY: 280
                PathQuad {
                    x: idRoot.toX
                    y: idRoot.toY
                    controlX: idRoot.toX
                    controlY: 280
                }
            }
        }
    }
    PauseAnimation { duration: 1000 * idRoot.timeScale }
}
