import QtQuick 2.15
import QtQuick.Controls 2.15
import QtGraphicalEffects 1.15
// After the controls: the house Label, not theirs.
import "."
import "../Style"

// The one overlay of the shell: stacks the pages handed to it, draws their common header
// and footer, and routes every button and close request to the page first, then to its
// workflow and to the default action last.
Item {
    id: idRoot

    property var pages: []
    property var _workflows: []
    property Item _topItemOwner: null

    readonly property Item currentItem: idStack.currentItem
    readonly property int depth: idStack.depth
    readonly property bool grindingLocked: currentItem !== null && currentItem.grindingLocked === true
    readonly property bool backdrop: currentItem === null || currentItem.backdrop === true
    readonly property var currentWorkflow: currentItem !== null && currentItem.workflow ? currentItem.workflow : null
    readonly property var previousPage: _previousOf(currentItem, idStack.depth, pages)
    readonly property var nextPage: _nextOf(currentItem, pages)
    readonly property bool canGoPrevious: previousPage !== null
    readonly property bool canGoNext: nextPage !== null
    readonly property var topLongPressAnimation: _controls !== null ? _controls.topLongPress : null
    readonly property var rightLongPressAnimation: _controls !== null ? _controls.rightLongPress : null
    readonly property Item _controls: idControlsLayer.item

    visible: idStack.depth > 0

    LoggingCategory {
        id: idLog
        name: "zyr.overlay"
    }

    function _isPage(item) {
        return item !== null && item !== undefined && typeof item === "object" && item.isOverlayPage === true
    }

    function _isWorkflow(item) {
        return item !== null && item !== undefined && typeof item === "object" && item.isOverlayWorkflow === true
    }

    function _setPages(list) {
        pages = list
        Qt.callLater(_updateWorkflows)
    }

    function _stackItems() {
        var items = []
        for (var i = 0; i < idStack.depth; ++i)
            items.push(idStack.get(i, StackView.DontLoad))
        return items
    }

    function _dropAll() {
        idStack.clear(StackView.Immediate)
        _setPages([])
    }

    function _pushPage(page) {
        console.info(idLog, "  Pushing", page)
        idStack.push(page, {}, StackView.Immediate)
    }

    function _push(item) {
        var items = Array.isArray(item) ? item : [item]
        var list = pages.slice()
        var i
        for (i = 0; i < items.length; ++i) {
            if (!_isPage(items[i]) && !_isWorkflow(items[i]))
                throw new Error("Can only add OverlayPage or OverlayWorkflow to the OverlayView!")
        }
        if (items.length === 0)
            return
        var first = items[0]
        var toPush = []
        if (_isPage(first)) {
            console.info(idLog, "Pushed single page:", first)
            toPush.push(first)
        } else {
            var initial = first.initialPage !== null ? first.initialPage
                                                      : (first.pages.length > 0 ? first.pages[0] : null)
            var initialIndex = -1
            for (i = 0; i < first.pages.length; ++i) {
                if (first.pages[i] === initial) {
                    initialIndex = i
                    break
                }
            }
            if (initialIndex < 0)
                throw new Error("Cannot push workflow, failed to find initial page")
            console.info(idLog, "Pushed workflow:", first)
            for (i = 0; i <= initialIndex; ++i)
                toPush.push(first.pages[i])
        }
        for (i = 0; i < items.length; ++i) {
            if (_isPage(items[i])) {
                list.push(items[i])
            } else {
                for (var j = 0; j < items[i].pages.length; ++j)
                    list.push(items[i].pages[j])
            }
        }
        _setPages(list)
        for (i = 0; i < toPush.length; ++i)
            _pushPage(toPush[i])
    }

    function show(item) {
        console.info(idLog, "Show overlay", item)
        _dropAll()
        _push(item)
    }

    function reroute(item) {
        console.info(idLog, "Reroute overlay to", item)
        if (idStack.depth === 0) {
            _dropAll()
        } else {
            _setPages(_stackItems())
        }
        _push(item)
    }

    function close() {
        console.info(idLog, "Close overlay")
        var page = currentItem
        if (page === null)
            return
        var event = { accepted: false }
        page.aboutToClose(event)
        if (!event.accepted && currentItem === page && page.workflow)
            page.workflow.aboutToClose(event)
        if (!event.accepted && currentItem === page)
            _dropAll()
        else
            console.info(idLog, "  Close event was accepted")
    }

    function finish() {
        console.info(idLog, "Finish overlay")
        var page = currentItem
        if (page === null)
            return
        var event = { accepted: false }
        page.aboutToFinish(event)
        if (!event.accepted && currentItem === page && page.workflow)
            page.workflow.aboutToFinish(event)
        if (!event.accepted && currentItem === page)
            close()
        else
            console.info(idLog, "  Finish event was accepted")
    }

    function go(page) {
        console.info(idLog, "Go to", page)
        if (page === null || page === undefined)
            return
        if (!page.navigable)
            throw new Error("Cannot go to non-navigable page")
        var i
        for (i = 0; i < idStack.depth; ++i) {
            if (idStack.get(i, StackView.DontLoad) === page) {
                idStack.pop(page, StackView.Immediate)
                return
            }
        }
        var current = pages.indexOf(currentItem)
        var target = -1
        for (i = current + 1; i < pages.length; ++i) {
            if (pages[i] === page) {
                target = i
                break
            }
        }
        if (target < 0)
            throw new Error("Cannot go, failed to find page")
        for (i = current + 1; i <= target; ++i)
            _pushPage(pages[i])
    }

    function goPrevious() {
        go(previousPage)
    }

    function goNext() {
        go(nextPage)
    }

    function _previousOf(page, depth, list) {
        if (page === null || depth < 2)
            return null
        var previous = page.previousPage
        if (previous === undefined) {
            for (var i = list.indexOf(page) - 1; i >= 0; --i) {
                if (list[i].navigable)
                    return list[i]
            }
            return null
        }
        if (previous === null)
            return null
        if (_isPage(previous))
            return previous
        console.error(idLog, "Failed to determine previous page")
        return null
    }

    function _nextOf(page, list) {
        if (page === null)
            return null
        var next = page.nextPage
        if (next === undefined) {
            var index = list.indexOf(page)
            if (index < 0)
                return null
            for (var i = index + 1; i < list.length; ++i) {
                if (list[i].navigable)
                    return list[i]
            }
            return null
        }
        if (next === null)
            return null
        if (_isPage(next))
            return next
        console.error(idLog, "Failed to determine next page")
        return null
    }

    function _updateWorkflows() {
        var inUse = []
        var i
        for (i = 0; i < pages.length; ++i) {
            var workflow = pages[i].workflow
            if (workflow && inUse.indexOf(workflow) < 0)
                inUse.push(workflow)
        }
        for (i = 0; i < _workflows.length; ++i) {
            // A workflow its owner destroyed since the last update (a finished tutorial) has
            // nothing left to clear, and can no longer even be printed.
            if (_isWorkflow(_workflows[i]) && inUse.indexOf(_workflows[i]) < 0) {
                console.info(idLog, "Workflow", _workflows[i], "no longer in use")
                _workflows[i].inUse = false
            }
        }
        for (i = 0; i < inUse.length; ++i)
            inUse[i].inUse = true
        _workflows = inUse
    }

    function _closeClicked() {
        var page = currentItem
        if (page === null)
            return
        var event = { accepted: false }
        page.closeClicked(event)
        if (!event.accepted && currentItem === page && page.workflow)
            page.workflow.closeClicked(event)
        if (!event.accepted && currentItem === page)
            close()
        else
            console.info(idLog, "  Close clicked was accepted")
    }

    function _leftClicked() {
        var page = currentItem
        if (page === null)
            return
        var event = { accepted: false }
        page.leftActionClicked(event)
        if (!event.accepted && currentItem === page && page.leftAction === ZyrButton.ButtonType.PREVIOUS)
            goPrevious()
    }

    function _rightClicked() {
        var page = currentItem
        if (page === null)
            return
        var type = _controls.rightButton.buttonType
        var event = { accepted: false }
        page.rightActionClicked(event)
        if (event.accepted || currentItem !== page)
            return
        if (type === ZyrButton.ButtonType.NEXT)
            goNext()
        else if (type === ZyrButton.ButtonType.OK)
            finish()
    }

    function _rightLongPressed() {
        var page = currentItem
        if (page === null)
            return
        page.rightActionLongPressed({ accepted: false })
    }

    function _topClicked() {
        var page = currentItem
        if (page !== null)
            page.topActionClicked({ accepted: false })
    }

    function _topLongPressed() {
        var page = currentItem
        if (page !== null)
            page.topActionLongPressed({ accepted: false })
    }

    // The current page's top action item lives in the top-right corner while it is current.
    function _placeTopActionItem() {
        if (_controls === null)
            return
        var area = _controls.topArea
        if (_topItemOwner !== null && _topItemOwner.topActionItem
                && _topItemOwner.topActionItem.parent === area)
            _topItemOwner.topActionItem.parent = null
        _topItemOwner = currentItem
        if (currentItem !== null && currentItem.topActionItem)
            currentItem.topActionItem.parent = area
    }

    onCurrentItemChanged: {
        if (_controls !== null) {
            _controls.topLongPress.abort()
            _controls.rightLongPress.abort()
        }
        _placeTopActionItem()
    }

    Connections {
        target: idRoot.currentItem
        ignoreUnknownSignals: true
        function onGo(page) { idRoot.go(page) }
        function onGoPrevious() { idRoot.goPrevious() }
        function onGoNext() { idRoot.goNext() }
        function onCloseOverlay() { idRoot.close() }
        function onFinish() { idRoot.finish() }
        function onTopActionItemChanged() { idRoot._placeTopActionItem() }
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
        visible: idRoot.backdrop
    }

    StackView {
        id: idStack
        property Item overlayView: idRoot
        anchors.fill: parent
        pushEnter: null
        pushExit: null
        popEnter: null
        popExit: null
        replaceEnter: null
        replaceExit: null
    }

    // The header, buttons and footer are made with the first page and kept from then on: an
    // everyday start shows no overlay, so its first frame need not wait for them.
    LazyLayer {
        id: idControlsLayer
        anchors.fill: parent
        needed: idStack.depth > 0
        // A page made current before its controls existed gets its top action item now.
        onLoaded: idRoot._placeTopActionItem()

        sourceComponent: Item {
            id: idControls
            objectName: "overlayControls"
            visible: idRoot.currentItem !== null && idRoot.currentItem.controlsVisible

            readonly property alias topArea: idTopArea
            readonly property alias rightButton: idRightButton
            readonly property alias topLongPress: idTopLongPress
            readonly property alias rightLongPress: idRightLongPress

            readonly property var page: idRoot.currentItem
            readonly property bool closeVisible: page !== null && page.closeButtonVisible
                                                 && (!page.workflow || page.workflow.closeButtonVisible)
            readonly property int leftType: page !== null ? page.leftAction : ZyrButton.ButtonType.NONE
            readonly property bool leftVisible: leftType === ZyrButton.ButtonType.PREVIOUS ? idRoot.canGoPrevious
                                                                                            : leftType !== ZyrButton.ButtonType.NONE
            readonly property int rightType: page === null ? ZyrButton.ButtonType.NONE
                                             : (page.rightAction === ZyrButton.ButtonType.NEXT && !idRoot.canGoNext)
                                               ? ZyrButton.ButtonType.OK : page.rightAction
            readonly property bool rightVisible: rightType !== ZyrButton.ButtonType.NONE

            ShadowGroup {
                visible: idTitle.visible
                shadowTopSize: ShadowGroup.ShadowTopSizes.StandardSize
            }

            Item {
                id: idCloseArea
                objectName: "closeArea"
                width: 72
                height: 72
                anchors.left: parent.left
                anchors.top: parent.top
                visible: idControls.closeVisible
                ZyrButton {
                    id: idCloseButton
                    objectName: "closeButton"
                    buttonType: ZyrButton.ButtonType.CLOSE
                    onClicked: idRoot._closeClicked()
                }
            }

            Label {
                id: idTitle
                objectName: "title"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 72
                anchors.rightMargin: 72
                height: 72
                visible: idControls.page !== null && idControls.page.title !== ""
                text: idControls.page !== null ? idControls.page.title : ""
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                // A title too wide for the room between the corner buttons shrinks rather than lose
                // its end; eliding is left for what even the smallest size cannot hold.
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 28
                elide: Text.ElideRight
                color: Style.colorZyrTextGrey
                pixelSize: Style.fontSizeLabel
                bold: true
                font.letterSpacing: 2.0
                font.capitalization: Font.AllUppercase
            }

            Item {
                id: idTopArea
                objectName: "topArea"
                width: 72
                height: 72
                anchors.right: parent.right
                anchors.top: parent.top
                layer.enabled: idTopLongPress.layerEnabled
                layer.effect: LongPressShaderEffect { longPressAnimation: idTopLongPress }

                ZyrButton {
                    id: idTopButton
                    objectName: "topButton"
                    buttonType: idControls.page !== null ? idControls.page.topAction : ZyrButton.ButtonType.NONE
                    visible: buttonType !== ZyrButton.ButtonType.NONE
                    onClicked: idRoot._topClicked()
                }
                LongPressAnimation {
                    id: idTopLongPress
                    objectName: "topLongPress"
                    visible: idTopButton.visible && idControls.page !== null && idControls.page.topActionLongPressEnabled
                    fillColor: idControls.page !== null ? idControls.page.topActionLongPressColor : "cyan"
                    longPressOnly: idControls.page !== null && idControls.page.topActionLongPressOnly
                    onStarted: if (idControls.page !== null) idControls.page.longPressAnimationStarted(idTopLongPress)
                    onLongPressed: {
                        stop()
                        idRoot._topLongPressed()
                    }
                    onSimplePressed: {
                        if (!longPressOnly) {
                            stop()
                            idRoot._topClicked()
                        }
                    }
                }
            }

            Item {
                id: idLeftArea
                objectName: "leftArea"
                width: 72
                height: 72
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                visible: idControls.leftVisible
                ZyrButton {
                    id: idLeftButton
                    objectName: "leftButton"
                    buttonType: idControls.leftType
                    onClicked: idRoot._leftClicked()
                }
            }

            Loader {
                id: idFooter
                objectName: "footer"
                readonly property bool besideButtons: idControls.leftVisible || idControls.rightVisible
                anchors.bottom: parent.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: besideButtons ? 72 : 0
                anchors.rightMargin: besideButtons ? 72 : 0
                height: item ? item.height : 0
                sourceComponent: idControls.page !== null ? idControls.page.footerComponent : null
            }

            Item {
                id: idRightArea
                objectName: "rightArea"
                width: 72
                height: 72
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                visible: idControls.rightVisible
                layer.enabled: idRightLongPress.layerEnabled
                layer.effect: LongPressShaderEffect { longPressAnimation: idRightLongPress }

                ZyrButton {
                    id: idRightButton
                    objectName: "rightButton"
                    buttonType: idControls.rightType
                    onClicked: idRoot._rightClicked()
                }
                ColorOverlay {
                    id: idPulseOverlay
                    anchors.fill: idRightButton
                    source: idRightButton
                    color: "#00ffffff"
                    visible: idPulse.running
                }
                PulseAnimation {
                    id: idPulse
                    target: idPulseOverlay
                    property: "color"
                    color: "#00ffffff"
                    highlightColor: idControls.page !== null ? idControls.page.rightActionLongPressColor
                                                             : Style.colorZyrConfirmGreen
                    running: idRightArea.visible && idControls.page !== null
                             && idControls.page.rightActionPulseAnimationEnabled
                }
                LongPressAnimation {
                    id: idRightLongPress
                    objectName: "rightLongPress"
                    visible: idControls.page !== null && idControls.page.rightActionLongPressEnabled
                    fillColor: idControls.page !== null ? idControls.page.rightActionLongPressColor
                                                        : Style.colorZyrConfirmGreen
                    longPressOnly: idControls.page !== null && idControls.page.rightActionLongPressOnly
                    onStarted: if (idControls.page !== null) idControls.page.longPressAnimationStarted(idRightLongPress)
                    onLongPressed: {
                        stop()
                        idRoot._rightLongPressed()
                    }
                    onSimplePressed: {
                        if (!longPressOnly) {
                            stop()
                            idRoot._rightClicked()
                        }
                    }
                }
            }
        }
    }
}
