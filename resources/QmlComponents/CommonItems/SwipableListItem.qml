import QtQuick 2.15
import "../Style"

// List row whose content can be swiped to the left to uncover controls on its right.
Flickable {
    id: idRoot

    default property alias content: idContent.data
    property bool contentEnabled: true
    property list<Item> controls
    property bool closeWhenDeactivated: true
    property real padding: 0
    property real leftPadding: padding
    property real rightPadding: padding
    property real topPadding: padding
    property real bottomPadding: padding
    property real controlsMargin: 64
    property real controlsTail: 36
    property real controlsSpacing: 64
    property var longPressAnimation: null
    readonly property alias defaultLongPressAnimation: idDefaultLongPress
    readonly property bool active: dragging || flicking || idMove.running || contentX > 0

    signal clicked()
    signal longPressed()

    width: Sizes.screenWidth
    height: 96
    clip: true
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    contentHeight: height
    contentWidth: leftPadding + idContent.width + controlsMargin + idControls.width + controlsTail

    readonly property real _openX: Math.max(0, contentWidth - width)
    property real _dragStartX: 0
    property bool _breakingDrag: false

    // Closed at once, without animation.
    function reset() {
        idMove.stop()
        idJiggle.stop()
        cancelFlick()
        contentX = 0
    }

    function _moveTo(x) {
        idJiggle.stop()
        cancelFlick()
        idMove.stop()
        var distance = Math.abs(contentX - x)
        if (distance < 0.5) {
            contentX = x
            return
        }
        idMove.to = x
        idMove.duration = Math.max(1, 1000 * distance / maximumFlickVelocity)
        idMove.start()
    }

    // Shut at maximum velocity, breaking any drag in progress first.
    function close() {
        if (dragging) {
            _breakingDrag = true
            interactive = false
            interactive = true
            _breakingDrag = false
        }
        _moveTo(0)
    }

    function open() {
        _moveTo(_openX)
    }

    function _listView() {
        return ListView.view ? ListView.view : null
    }

    // Closes the other rows up to three rows up and down in the same list.
    function closeAll() {
        var view = _listView()
        if (!view)
            return
        var ownIndex = -1
        for (var i = 0; i < view.count; ++i) {
            if (view.itemAtIndex(i) === idRoot) {
                ownIndex = i
                break
            }
        }
        if (ownIndex < 0)
            return
        for (var j = Math.max(0, ownIndex - 3); j <= Math.min(view.count - 1, ownIndex + 3); ++j) {
            var row = view.itemAtIndex(j)
            if (row && row !== idRoot && row.closeAll !== undefined && row.controlsTail !== undefined)
                row.close()
        }
    }

    // Hint that the row can be swiped: out by amount and back, after a delay.
    function jiggleContent(amount, duration, delay) {
        if (!visible || dragging)
            return
        idJiggle.stop()
        idJigglePause.duration = Math.max(0, delay)
        idJiggleOut.to = Math.min(amount, _openX)
        idJiggleOut.duration = Math.max(1, duration / 2)
        idJiggleBack.duration = Math.max(1, duration / 2)
        idJiggle.start()
    }

    onDraggingChanged: {
        if (dragging) {
            idJiggle.complete()
            idMove.stop()
            _dragStartX = contentX
            closeAll()
        }
    }
    onDragEnded: {
        if (_breakingDrag)
            return
        if (contentX > _dragStartX)
            open()
        else
            close()
    }
    onEnabledChanged: if (!enabled && closeWhenDeactivated) close()
    onInteractiveChanged: if (!interactive && !_breakingDrag) close()
    onVisibleChanged: {
        if (!visible) {
            idJiggle.complete()
            reset()
        }
    }

    // A long-press animation of the user's stands in for the row's own.
    Connections {
        target: idRoot.longPressAnimation !== idDefaultLongPress ? idRoot.longPressAnimation : null
        ignoreUnknownSignals: true
        function onSimplePressed() { idRoot.clicked() }
        function onLongPressed() { idRoot.longPressed() }
    }

    Connections {
        target: idRoot._listView()
        ignoreUnknownSignals: true
        function onMovementStarted() { idRoot.close() }
    }

    NumberAnimation {
        id: idMove
        target: idRoot
        property: "contentX"
    }

    SequentialAnimation {
        id: idJiggle
        PauseAnimation { id: idJigglePause; duration: 0 }
        NumberAnimation { id: idJiggleOut; target: idRoot; property: "contentX"; to: 30; duration: 100 }
        NumberAnimation { id: idJiggleBack; target: idRoot; property: "contentX"; to: 0; duration: 100 }
    }

    Item {
        id: idContent
        x: idRoot.leftPadding
        y: idRoot.topPadding
        width: idRoot.width - idRoot.leftPadding - idRoot.rightPadding
        height: idRoot.height - idRoot.topPadding - idRoot.bottomPadding
        enabled: idRoot.contentEnabled

        LongPressAnimation {
            id: idDefaultLongPress
            z: -1
            fillColor: Style.colorZyrConfirmGreen
            enabled: idRoot.longPressAnimation === null || idRoot.longPressAnimation === idDefaultLongPress
            onSimplePressed: idRoot.clicked()
            onLongPressed: idRoot.longPressed()
        }
    }

    Row {
        id: idControls
        x: idRoot.leftPadding + idContent.width + idRoot.controlsMargin
        anchors.verticalCenter: idContent.verticalCenter
        spacing: idRoot.controlsSpacing
        children: idRoot.controls
        // Rendered only while at least partly swiped in.
        visible: idRoot.contentX + idRoot.width > x
    }
}
