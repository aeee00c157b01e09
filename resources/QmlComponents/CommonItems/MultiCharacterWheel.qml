import QtQuick 2.15
import "../Style"

// Text entry: one character wheel per position, four of them editable at a time. The text
// may be a password, so nothing here writes it into the log.
Item {
    id: idRoot

    property string currentText: ""
    property var additionalCharacters: []
    property int maximumLength: 15
    // Positions of the editor: a longer text given to init keeps all its characters (a
    // stored name is cut only by the user), so the editor grows to hold it.
    readonly property int positionCount: Math.max(maximumLength, _loadedLength)
    // For secrets: the text line shows a dot for each character and only the wheels
    // being edited show theirs.
    property bool masked: false
    readonly property int windowIndex: _window
    readonly property int editableCount: 4

    readonly property int _wheelWidth: 85
    readonly property int _firstWheelX: 72
    property int _window: 0
    property int _loadedLength: 0
    property bool _created: false

    width: Sizes.screenWidth
    height: Sizes.screenHeight

    function _maxWindow() {
        return Math.max(0, positionCount - editableCount)
    }

    function _setWindow(index) {
        _window = Math.max(0, Math.min(_maxWindow(), index))
    }

    function init(text) {
        var value = text === undefined || text === null ? "" : String(text)
        _loadedLength = value.replace(/\s+$/, "").length
        currentText = value
        _setWindow(0)
    }

    function getBeanName() {
        return currentText
    }

    function deleteText() {
        if (currentText.length === 0)
            return
        currentText = currentText.substring(0, currentText.length - 1).replace(/\s+$/, "")
        var last = Math.max(0, currentText.length - 1)
        if (last < _window || last >= _window + editableCount)
            _setWindow(last)
    }

    function _writeCharacter(position, character) {
        var text = currentText
        while (text.length < position)
            text += " "
        text = text.substring(0, position) + character + text.substring(position + 1)
        currentText = text.replace(/\s+$/, "")
        if (position === _window + editableCount - 1 && _window < _maxWindow())
            _setWindow(_window + 1)
    }

    function _padded(text) {
        var padded = text
        while (padded.length < positionCount)
            padded += " "
        return padded
    }

    function _shown(text) {
        return masked ? text.replace(/[^ ]/g, "\u2022") : text
    }

    onVisibleChanged: {
        if (visible) {
            _created = true
            _setWindow(0)
        }
    }
    Component.onCompleted: {
        if (visible) {
            _created = true
            _setWindow(0)
        }
    }

    ListView {
        id: idWheels
        objectName: "wheels"
        anchors.fill: parent
        orientation: ListView.Horizontal
        interactive: false
        model: idRoot._created ? idRoot.positionCount : 0
        highlightRangeMode: ListView.StrictlyEnforceRange
        preferredHighlightBegin: idRoot._firstWheelX
        preferredHighlightEnd: idRoot._firstWheelX + idRoot._wheelWidth
        highlightMoveDuration: 250
        highlightMoveVelocity: -1
        snapMode: ListView.SnapToItem
        boundsBehavior: Flickable.StopAtBounds
        currentIndex: idRoot._window
        delegate: CharacterWheel {
            width: idRoot._wheelWidth
            height: idWheels.height
            itemWidth: 84
            additionalCharacters: idRoot.additionalCharacters
            enabled: index >= idRoot._window && index < idRoot._window + idRoot.editableCount
            opacity: enabled || !idRoot.masked ? 1.0 : 0.0
            interactive: enabled
            letterToShow: idRoot.currentText.charAt(index)
            onCurrentValue: {
                if (value !== idRoot.currentText.charAt(index)
                        && !(value === " " && index >= idRoot.currentText.length))
                    idRoot._writeCharacter(index, value)
            }
        }
    }

    ShadowGroup {
        target: idWheels
        shadowLeftSize: 85
        shadowRightSize: 85
        shadowTopSize: 135
        // Black all through the title band: no row of the wheels shows under the title.
        shadowTopThirdGradientStopEnable: true
        shadowTopThirdGradientStopPosition: 72 / 135
        shadowTopThirdGradientStopOpacity: 1.0
        shadowBottomSize: 135
        // Black all through the text line's band, as under the title: the rows further down
        // do not show beside or below the line.
        shadowBottomThirdGradientStopEnable: true
        shadowBottomThirdGradientStopPosition: (idRoot.height - idLine.y) / 135
        shadowBottomThirdGradientStopOpacity: 1.0
    }

    // Black corners under the buttons, as deep as the shadows reach: a neighbour row there
    // is hidden whole, never cut to a stray stroke.
    Repeater {
        model: 4
        Rectangle {
            color: "black"
            width: 72
            height: 135
            x: index % 2 === 0 ? 0 : idRoot.width - width
            y: index < 2 ? 0 : idRoot.height - height
        }
    }

    FontMetrics {
        id: idLineMetrics
        font: idLineText.font
    }

    // The whole text under the wheels, with the editable positions underlined; it keeps
    // between the corner buttons below the wheels. Its descenders end 10 px above the
    // screen's edge, the underline runs below them.
    Flickable {
        id: idLine
        objectName: "textLine"
        x: 72
        y: Math.min(295, idRoot.height - 10 - Math.ceil(idLineMetrics.ascent + idLineMetrics.descent))
        width: idRoot.width - 2 * 72
        height: idRoot.height - y
        clip: true
        interactive: false
        contentWidth: Math.max(width, idLineText.contentWidth + 2 * idLine.sideMargin)
        contentHeight: height
        readonly property real sideMargin: 40
        readonly property real underlineStart: sideMargin + idPrefixMetrics.advanceWidth
        readonly property real underlineWidth: idWindowMetrics.advanceWidth
        readonly property bool cut: contentWidth > width

        Behavior on contentX {
            NumberAnimation { duration: 250; easing.type: Easing.InOutQuad }
        }

        function keepUnderlineVisible() {
            var target = contentX
            if (underlineStart + underlineWidth - target > width - sideMargin)
                target = underlineStart + underlineWidth - width + sideMargin
            if (underlineStart - target < sideMargin)
                target = underlineStart - sideMargin
            contentX = Math.max(0, Math.min(contentWidth - width, target))
        }

        onUnderlineStartChanged: keepUnderlineVisible()
        onUnderlineWidthChanged: keepUnderlineVisible()

        TextMetrics {
            id: idPrefixMetrics
            font: idLineText.font
            text: idRoot._shown(idRoot._padded(idRoot.currentText)).substring(0, idRoot._window)
        }
        TextMetrics {
            id: idWindowMetrics
            font: idLineText.font
            text: idRoot._shown(idRoot._padded(idRoot.currentText)).substring(idRoot._window, idRoot._window + idRoot.editableCount)
        }

        Label {
            id: idLineText
            objectName: "lineText"
            x: idLine.sideMargin
            text: idRoot._shown(idRoot._padded(idRoot.currentText))
            renderType: Text.NativeRendering
            pixelSize: Style.fontSizeHeadline
            bold: true
        }
        Rectangle {
            objectName: "underline"
            x: idLine.underlineStart
            y: Math.min(idLine.height - height, idLineText.baselineOffset + Math.ceil(idLineMetrics.descent) + 2)
            width: idLine.underlineWidth
            height: 4
            color: "#41ffaa"
        }
    }

    ShadowGroup {
        target: idLine
        visible: idLine.cut
        shadowLeftSize: 40
        shadowRightSize: 40
        shadowTopEnabled: false
        shadowBottomEnabled: false
    }
}
