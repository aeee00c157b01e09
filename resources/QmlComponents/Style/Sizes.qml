pragma Singleton
import QtQuick 2.15

// The screen and the bands its pages share. A size given to one screen stays with it.
QtObject {
    readonly property int screenWidth: 480
    readonly property int screenHeight: 360
    // A corner button's square, and the room a title keeps free beside the corners.
    readonly property int buttonBand: 72
    // The page title along the top edge.
    readonly property int titleBand: 72
}
