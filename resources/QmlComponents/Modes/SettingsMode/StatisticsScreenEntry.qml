import QtQuick 2.15
import "../../CommonItems" as Common
import "../../Style"

// One row of the statistics list: optional porta-filter icon, what is counted, the value at
// the right and, for the disc wear, a level bar under the key.
Rectangle {
    id: idRoot

    property string key: "UNDEF"
    property string value: "UNDEF\nDUMMY"
    property bool isLoading: false
    property bool hasBar: false
    property real barCurrentPercentage: 0.0
    property real barCriticalPercentage: 0.8
    property int iconIndex: 0
    property string sectionTitle: ""
    property int paddingVert: 10
    property int paddingHoriz: 16

    readonly property bool hasIcon: iconIndex !== 0
    readonly property real iconHeight: hasIcon ? idIcon.implicitHeight : 0
    readonly property real barGap: 10
    // Key and bar together, measured from the key's top.
    readonly property real keyBlockHeight: hasBar ? idKey.implicitHeight + barGap + idBar.height
                                                  : idKey.implicitHeight
    readonly property real textBlockHeight: Math.max(idValue.implicitHeight, keyBlockHeight)
    readonly property real contentHeight: Math.max(idValue.implicitHeight, idKey.implicitHeight,
                                                   iconHeight, keyBlockHeight)

    width: Sizes.screenWidth
    height: contentHeight + 2 * paddingVert
    color: "black"

    function iconSource(index) {
        switch (index) {
        case 0:
        case 1: return "qrc:/Icons/ICON-Strokes_Single-80px_portafilter_white.png"
        case 2: return "qrc:/Icons/ICON-Strokes_Double-80px_portafilter_white.png"
        case 3: return "qrc:/Icons/ICON-Strokes_Bottomless-80px_portafilter_white.png"
        default: return ""
        }
    }

    Image {
        id: idIcon
        objectName: "icon"
        x: idRoot.paddingHoriz
        anchors.verticalCenter: parent.verticalCenter
        visible: idRoot.hasIcon
        opacity: 0.5
        source: idRoot.hasIcon ? idRoot.iconSource(idRoot.iconIndex) : ""
    }

    Common.Label {
        id: idValue
        objectName: "value"
        anchors.right: parent.right
        anchors.rightMargin: idRoot.paddingHoriz
        // With a bar the key's top sets the text block; the value stays centred in it.
        y: idRoot.paddingVert + (idRoot.contentHeight - idRoot.textBlockHeight) / 2
           + (idRoot.textBlockHeight - implicitHeight) / 2
        visible: !idRoot.isLoading
        text: idRoot.value
        horizontalAlignment: Text.AlignRight
        pixelSize: Style.fontSizeSmall
        font.letterSpacing: 2

        // The second line of a bar row (the remainder) is dimmed.
        Rectangle {
            objectName: "valueDimmer"
            visible: idRoot.hasBar && idValue.lineCount > 1
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.height / 2
            color: "black"
            opacity: 0.5
        }
    }

    AnimatedImage {
        id: idLoading
        objectName: "loading"
        anchors.right: parent.right
        anchors.rightMargin: idRoot.paddingHoriz
        anchors.verticalCenter: parent.verticalCenter
        visible: idRoot.isLoading
        playing: visible
        source: "qrc:/Icons/ZYR_Loading.gif"
    }

    Common.Label {
        id: idKey
        objectName: "key"
        x: idRoot.hasIcon ? idIcon.x + idIcon.width + 10 : idRoot.paddingHoriz
        y: idRoot.hasBar ? idRoot.paddingVert + (idRoot.contentHeight - idRoot.textBlockHeight) / 2
                         : idValue.y
        height: idRoot.hasBar ? implicitHeight : Math.max(implicitHeight, idValue.implicitHeight)
        width: Math.max(0, idValue.x - 10 - x)
        verticalAlignment: idRoot.hasBar ? Text.AlignTop : Text.AlignVCenter
        elide: Text.ElideRight
        text: idRoot.key
        textColor: Common.Label.TextColor.Grey
        pixelSize: Style.fontSizeSmall
        font.letterSpacing: 2
    }

    Common.BarGraph {
        id: idBar
        objectName: "bar"
        visible: idRoot.hasBar
        x: idRoot.paddingHoriz
        y: idKey.y + idKey.implicitHeight + idRoot.barGap
        width: 350
        height: 14
        currentPercentage: idRoot.barCurrentPercentage
        criticalLowPercentage: 0.0
        criticalHighPercentage: idRoot.barCriticalPercentage
    }
}
