import QtQuick 2.15

// Black edge shadows over a target: each side is a band that runs from transparent at its
// inner edge to black at the border.
Item {
    id: idRoot

    enum ShadowLeftSizes { NoShadow = 0 }
    enum ShadowRightSizes { NoShadow = 0 }
    enum ShadowTopSizes { NoShadow = 0, StandardSize = 100 }
    enum ShadowBottomSizes { NoShadow = 0, StandardSize = 100 }

    property Item target: parent

    property bool shadowLeftEnabled: true
    property int shadowLeftSize: 0
    property real shadowLeftOuterOpacity: 1.0
    property bool shadowLeftThirdGradientStopEnable: false
    property real shadowLeftThirdGradientStopPosition: 0.4
    property real shadowLeftThirdGradientStopOpacity: 0.6

    property bool shadowRightEnabled: true
    property int shadowRightSize: 0
    property real shadowRightOuterOpacity: 1.0
    property bool shadowRightThirdGradientStopEnable: false
    property real shadowRightThirdGradientStopPosition: 0.4
    property real shadowRightThirdGradientStopOpacity: 0.6

    property bool shadowTopEnabled: true
    property int shadowTopSize: 0
    property real shadowTopOuterOpacity: 1.0
    property bool shadowTopThirdGradientStopEnable: false
    property real shadowTopThirdGradientStopPosition: 0.4
    property real shadowTopThirdGradientStopOpacity: 0.6

    property bool shadowBottomEnabled: true
    property int shadowBottomSize: 0
    property real shadowBottomOuterOpacity: 1.0
    property bool shadowBottomThirdGradientStopEnable: false
    property real shadowBottomThirdGradientStopPosition: 0.4
    property real shadowBottomThirdGradientStopOpacity: 0.6

    anchors.fill: target

    // Positions run from the border (0) to the inner edge (1).
    component Band: Rectangle {
        property real outerOpacity: 1.0
        property bool thirdStopEnabled: false
        property real thirdStopPosition: 0.4
        property real thirdStopOpacity: 0.6
        property bool borderFirst: true
        property int orientationValue: Gradient.Vertical

        function at(fromBorder) {
            return borderFirst ? fromBorder : 1.0 - fromBorder
        }

        gradient: Gradient {
            orientation: orientationValue
            GradientStop { position: at(0.0); color: Qt.rgba(0, 0, 0, outerOpacity) }
            GradientStop {
                position: thirdStopEnabled ? at(thirdStopPosition) : at(0.0)
                color: Qt.rgba(0, 0, 0, thirdStopEnabled ? thirdStopOpacity : outerOpacity)
            }
            GradientStop { position: at(1.0); color: Qt.rgba(0, 0, 0, 0) }
        }
    }

    Band {
        objectName: "shadowTop"
        visible: idRoot.shadowTopEnabled && idRoot.shadowTopSize > 0
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: idRoot.shadowTopSize
        outerOpacity: idRoot.shadowTopOuterOpacity
        thirdStopEnabled: idRoot.shadowTopThirdGradientStopEnable
        thirdStopPosition: idRoot.shadowTopThirdGradientStopPosition
        thirdStopOpacity: idRoot.shadowTopThirdGradientStopOpacity
        borderFirst: true
        orientationValue: Gradient.Vertical
    }
    Band {
        objectName: "shadowBottom"
        visible: idRoot.shadowBottomEnabled && idRoot.shadowBottomSize > 0
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: idRoot.shadowBottomSize
        outerOpacity: idRoot.shadowBottomOuterOpacity
        thirdStopEnabled: idRoot.shadowBottomThirdGradientStopEnable
        thirdStopPosition: idRoot.shadowBottomThirdGradientStopPosition
        thirdStopOpacity: idRoot.shadowBottomThirdGradientStopOpacity
        borderFirst: false
        orientationValue: Gradient.Vertical
    }
    Band {
        objectName: "shadowLeft"
        visible: idRoot.shadowLeftEnabled && idRoot.shadowLeftSize > 0
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        width: idRoot.shadowLeftSize
        outerOpacity: idRoot.shadowLeftOuterOpacity
        thirdStopEnabled: idRoot.shadowLeftThirdGradientStopEnable
        thirdStopPosition: idRoot.shadowLeftThirdGradientStopPosition
        thirdStopOpacity: idRoot.shadowLeftThirdGradientStopOpacity
        borderFirst: true
        orientationValue: Gradient.Horizontal
    }
    Band {
        objectName: "shadowRight"
        visible: idRoot.shadowRightEnabled && idRoot.shadowRightSize > 0
        anchors { right: parent.right; top: parent.top; bottom: parent.bottom }
        width: idRoot.shadowRightSize
        outerOpacity: idRoot.shadowRightOuterOpacity
        thirdStopEnabled: idRoot.shadowRightThirdGradientStopEnable
        thirdStopPosition: idRoot.shadowRightThirdGradientStopPosition
        thirdStopOpacity: idRoot.shadowRightThirdGradientStopOpacity
        borderFirst: false
        orientationValue: Gradient.Horizontal
    }
}
