import QtQuick 2.15

// The path of the wheels: an item comes in tilted and faded at one end, stands upright and
// opaque in the middle and leaves tilted the other way at the other end.
Path {
    id: idPath

    property real centerX: 0
    property real fromY: 0
    property real middleY: 0
    property real toY: 0
    property real edgeAngle: 60
    property real edgeOpacity: 0.2

    startX: idPath.centerX
    startY: idPath.fromY
    PathAttribute { name: "itemAngle"; value: -idPath.edgeAngle }
    PathAttribute { name: "itemOpacity"; value: idPath.edgeOpacity }
    PathLine { x: idPath.centerX; y: idPath.middleY }
    PathAttribute { name: "itemAngle"; value: 0 }
    PathAttribute { name: "itemOpacity"; value: 1.0 }
    PathLine { x: idPath.centerX; y: idPath.toY }
    PathAttribute { name: "itemAngle"; value: idPath.edgeAngle }
    PathAttribute { name: "itemOpacity"; value: idPath.edgeOpacity }
}
