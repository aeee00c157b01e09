import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.2
import "qrc:/QmlComponents/CommonItems"
import "../helpers"

// The layout check that every picture run applies: each fault it is there for is found,
// and what is laid out on purpose (eliding, a text scrolled out, a text under an opaque
// pop-up) is not.
ZyrTestCase {
    id: idMain
    name: "LayoutCheck"
    width: 480
    height: 360

    Item {
        id: idScreen
        width: 480
        height: 360
    }

    readonly property string longText: "AGSA Possible Blockage Warning"

    Component {
        id: idClipped
        Item {
            x: 100; y: 100; width: 120; height: 50
            clip: true
            Text { width: 120; text: idMain.longText; font.pixelSize: 40 }
        }
    }
    Component {
        id: idElided
        Text { x: 100; y: 100; width: 120; elide: Text.ElideRight; text: idMain.longText; font.pixelSize: 40 }
    }
    Component {
        id: idFitted
        Text {
            x: 100; y: 100; width: 200; height: 50
            fontSizeMode: Text.Fit; minimumPixelSize: 10; font.pixelSize: 40
            text: idMain.longText
        }
    }
    Component {
        id: idOffScreen
        Text { x: -40; y: 100; text: "Library Mode"; font.pixelSize: 40 }
    }
    Component {
        id: idBesideScreen
        Text { x: 500; y: 100; text: "Library Mode"; font.pixelSize: 40 }
    }
    Component {
        id: idOverlap
        Item {
            Text { x: 100; y: 100; text: "Description"; font.pixelSize: 40 }
            Text { x: 120; y: 110; text: "Cancel"; font.pixelSize: 40 }
        }
    }
    Component {
        id: idTwice
        Item {
            Text { x: 100; y: 10; text: "STATISTICS"; font.pixelSize: 40 }
            Text { x: 101; y: 10; text: "STATISTICS"; font.pixelSize: 40 }
        }
    }
    Component {
        id: idStacked
        Item {
            Text { x: 100; y: 10; text: "Shots"; font.pixelSize: 40 }
            Text { x: 100; y: 70; text: "Grind Time"; font.pixelSize: 40 }
        }
    }
    Component {
        id: idOverButton
        Item {
            width: 480; height: 360
            Text { x: 20; y: 300; text: "Bar-Counter 1"; font.pixelSize: 40 }
            ZyrButton { buttonType: ZyrButton.ButtonType.PREVIOUS }
        }
    }
    Component {
        id: idCovered
        Item {
            width: 480; height: 360
            Text { x: 100; y: 100; text: "Classic"; font.pixelSize: 40 }
            Rectangle {
                anchors.fill: parent
                color: "black"
                Text { x: 110; y: 100; text: "Stop grind failed"; font.pixelSize: 40; color: "white" }
            }
        }
    }
    Component {
        id: idUnderShadow
        Item {
            width: 480; height: 360
            Text { x: 100; y: 300; text: "Description"; font.pixelSize: 40 }
            Text { x: 120; y: 310; text: "Cancel"; font.pixelSize: 40 }
            Rectangle {
                y: 260; width: 480; height: 100
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "transparent" }
                    GradientStop { position: 1.0; color: "black" }
                }
            }
        }
    }
    Component {
        id: idThroughHeader
        Item {
            Text { x: 40; y: 12; text: "INFO"; font.pixelSize: 40 }
            Flickable {
                y: 60; width: 480; height: 200
                contentHeight: 600
                contentY: 40
                Text { x: 40; y: 0; text: "Machine Information"; font.pixelSize: 40 }
            }
        }
    }
    Component {
        id: idScrolledHalfOut
        Flickable {
            y: 60; width: 480; height: 200
            clip: true
            contentHeight: 600
            contentY: 20
            Text { y: 0; text: "Machine Information"; font.pixelSize: 40 }
            Text { y: 300; text: "Display Test"; font.pixelSize: 40 }
        }
    }

    Component {
        id: idAtRightEdge
        // The item fits the screen; its right-aligned glyphs touch the edge.
        Text { x: 380; y: 100; width: 100; horizontalAlignment: Text.AlignRight; text: "°C"; font.pixelSize: 40 }
    }
    Component {
        id: idClearOfEdge
        Text { x: 380; y: 100; width: 100; rightPadding: 8; horizontalAlignment: Text.AlignRight; text: "°C"; font.pixelSize: 40 }
    }
    Component {
        id: idWheelUnderTitle
        Item {
            width: 480; height: 360
            PathView {
                width: 480; height: 360
                model: 5
                pathItemCount: 5
                path: Path {
                    startX: 240; startY: 405
                    PathLine { x: 240; y: -45 }
                }
                delegate: Text { text: "Row " + index; font.pixelSize: 40 }
            }
            Text { objectName: "title"; x: 72; width: 336; height: 72; text: "DATE"; font.pixelSize: 40 }
        }
    }
    Component {
        id: idFadedFirstRow
        Item {
            width: 480; height: 360
            ListView {
                id: idList
                y: 72; width: 480; height: 288
                model: 6
                delegate: Text { x: 40; height: 96; text: "Row " + index; font.pixelSize: 40 }
            }
            Rectangle {
                y: 72; width: 480; height: 100
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "black" }
                    GradientStop { position: 1.0; color: "transparent" }
                }
            }
        }
    }
    // A detail view at rest: a headline, and the description wholly below the view's edge.
    Component {
        id: idHeadlineInFade
        Item {
            width: 480; height: 360
            Flickable {
                id: idDetail
                y: 72; width: 480; height: 251
                clip: true
                contentHeight: 400
                Text { y: 84; width: 480; height: 147; text: "MCU interface failed"; wrapMode: Text.WordWrap
                       horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter; font.pixelSize: 58 }
                Text { y: 251; text: "Check the cable."; font.pixelSize: 43 }
            }
            Rectangle {
                y: 72 + 251 - 75; width: 480; height: 75
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "transparent" }
                    GradientStop { position: 1.0; color: "black" }
                }
            }
        }
    }
    Component {
        id: idHeadlineWithScrollBar
        Item {
            width: 480; height: 360
            Flickable {
                y: 72; width: 480; height: 251
                clip: true
                contentHeight: 400
                Text { y: 84; width: 480; height: 147; text: "MCU interface failed"; wrapMode: Text.WordWrap
                       horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter; font.pixelSize: 58 }
                Text { y: 251; text: "Check the cable."; font.pixelSize: 43 }
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
            }
        }
    }
    // A list from the top of the screen whose bar shows, its track from the top or below
    // the corner.
    Component {
        id: idBarInCorner
        ListView {
            width: 480; height: 288
            clip: true
            model: 8
            delegate: Item { width: 480; height: 96 }
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
        }
    }
    Component {
        id: idBarBelowCorner
        ListView {
            width: 480; height: 288
            clip: true
            model: 8
            delegate: Item { width: 480; height: 96 }
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn; topPadding: 72 }
        }
    }
    Component {
        id: idNameUnderStrip
        Item {
            width: 480; height: 360
            Text { x: 72; y: 100; text: "Start of Week"; font.pixelSize: 58 }
            Rectangle { x: 330; y: 95; width: 15; height: 80; color: "black"; opacity: 0.5 }
        }
    }
    Component {
        id: idLineDimmed
        Item {
            width: 480; height: 360
            Text { x: 72; y: 100; text: "Start of Week"; font.pixelSize: 58 }
            Rectangle { y: 95; width: 480; height: 80; color: "black"; opacity: 0.5 }
        }
    }
    Component {
        id: idHalfUnderBand
        Item {
            width: 480; height: 360
            Text { x: 16; y: 50; text: "Interlocks"; font.pixelSize: 40 }
            Rectangle { width: 480; height: 72; color: "black" }
        }
    }
    Component {
        id: idWhollyUnderBand
        Item {
            width: 480; height: 360
            Text { x: 16; y: 10; text: "Interlocks"; font.pixelSize: 40 }
            Rectangle { width: 480; height: 72; color: "black" }
        }
    }
    Component {
        id: idEndUnderButton
        Item {
            width: 480; height: 360
            Text { x: 16; y: 100; text: "Grinding Chamber"; font.pixelSize: 40 }
            Rectangle { x: 200; y: 95; width: 130; height: 50; radius: 25; color: "grey" }
        }
    }
    Component {
        id: idUnderlined
        Item {
            width: 480; height: 360
            Text { id: idWord; x: 100; y: 100; text: "Espresso"; font.pixelSize: 58 }
            Rectangle { x: 100; y: idWord.y + idWord.baselineOffset + 6; width: 200; height: 4; color: "#41ffaa" }
        }
    }
    // Rows 70 px apart in a view 280 px high: the fifth row lies just beyond its edge.
    component RowList: Flickable {
        width: 480; height: 280
        clip: true
        contentHeight: 700
        Column {
            Repeater {
                model: 10
                Text { x: 40; height: 70; text: "Row " + index; font.pixelSize: 33; verticalAlignment: Text.AlignVCenter }
            }
        }
    }
    component BottomFade: Rectangle {
        width: 480
        gradient: Gradient {
            GradientStop { position: 0.0; color: "transparent" }
            GradientStop { position: 1.0; color: "black" }
        }
    }
    Component {
        id: idFadeOverBlack
        Item {
            width: 480; height: 360
            RowList { }
            BottomFade { y: 270; height: 90 }
        }
    }
    Component {
        id: idRowsFadingOut
        Item {
            width: 480; height: 360
            RowList { }
            BottomFade { y: 180; height: 100 }
        }
    }
    Component {
        id: idWordBroken
        Text { x: 40; y: 100; width: 200; wrapMode: Text.Wrap; text: "qrc:/videos/channelnumberone"; font.pixelSize: 40 }
    }

    // A colour pattern under a page's title and close button: white at the left, dark at
    // the right; the same pattern below the title band leaves both on black.
    component WhiteToBlack: Rectangle {
        width: 480
        height: 90
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: "#ffffff" }
            GradientStop { position: 1.0; color: "black" }
        }
    }
    component PatternPage: Item {
        property int patternTop: 0
        width: 480; height: 360
        Rectangle { anchors.fill: parent; color: "black" }
        WhiteToBlack { y: parent.patternTop }
        Text {
            x: 72; width: 336; height: 72
            horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
            text: "DISPLAY TEST"; font.pixelSize: 40; color: Qt.rgba(0.5, 0.5, 0.5, 1.0)
        }
        ZyrButton { buttonType: ZyrButton.ButtonType.CLOSE }
    }
    Component {
        id: idOnPattern
        PatternPage { }
    }
    Component {
        id: idBelowPattern
        PatternPage { patternTop: 72 }
    }

    // Icons: the heat icon's picture is 40 px with little margin.
    readonly property string iconSource: "qrc:/Icons/ICON_Heat-40px.png"
    Component {
        id: idIconOnButton
        Item {
            width: 480; height: 360
            Image { x: 30; y: 300; source: idMain.iconSource }
            ZyrButton { buttonType: ZyrButton.ButtonType.PREVIOUS }
        }
    }
    Component {
        id: idIconThroughText
        Item {
            width: 480; height: 360
            Text { x: 100; y: 100; text: "1500 rpm"; font.pixelSize: 40 }
            Image { x: 130; y: 100; source: idMain.iconSource }
        }
    }
    Component {
        id: idIconsThroughEachOther
        Item {
            width: 480; height: 360
            Image { x: 100; y: 100; source: idMain.iconSource }
            Image { x: 115; y: 110; source: idMain.iconSource }
        }
    }
    Component {
        id: idMarkThroughIcon
        Item {
            width: 480; height: 360
            Image { x: 100; y: 100; source: idMain.iconSource }
            Rectangle { x: 118; y: 96; width: 6; height: 32; radius: 2; color: "white" }
        }
    }
    // A band that hides a live value beside an icon, reaching over most of the icon.
    Component {
        id: idIconUnderBand
        Item {
            width: 480; height: 360
            Image { x: 410; y: 150; source: idMain.iconSource }
            Rectangle { x: 48; y: 64; width: 384; height: 176; color: "black" }
        }
    }
    Component {
        id: idIconWhollyUnderBand
        Item {
            width: 480; height: 360
            Image { x: 200; y: 150; source: idMain.iconSource }
            Rectangle { x: 48; y: 64; width: 384; height: 176; color: "black" }
        }
    }
    // Two values of one list, each shrinking to its own cell: one at half the other's size.
    component ValueRow: Text {
        width: 80; height: 50
        fontSizeMode: Text.HorizontalFit; minimumPixelSize: 16; font.pixelSize: 40
        horizontalAlignment: Text.AlignRight
    }
    component Values: Column {
        property alias texts: idRepeater.model
        x: 300; y: 100
        Repeater {
            id: idRepeater
            ValueRow { id: idValue; text: modelData }
        }
    }
    Component {
        id: idSiblingsShrunk
        Values { texts: ["318", "123.4°"] }
    }
    Component {
        id: idSiblingsAlike
        Values { texts: ["318", "312"] }
    }
    Component {
        id: idIconOffEdge
        Image { x: 460; y: 100; source: idMain.iconSource }
    }
    Component {
        id: idIconBesideText
        Item {
            width: 480; height: 360
            Image { x: 50; y: 100; source: idMain.iconSource }
            Text { x: 100; y: 100; text: "25 °C"; font.pixelSize: 40 }
        }
    }
    // The last whole row of a list at rest, in the dark part of the bottom shadow, with the
    // free band below the list: the shadow leaves it about 2:1.
    component WhiteRows: Flickable {
        width: 480; height: 280
        clip: true
        contentHeight: 700
        Column {
            Repeater {
                model: 10
                Text { x: 40; height: 70; text: "Row " + index; color: "white"; font.pixelSize: 33
                       verticalAlignment: Text.AlignVCenter }
            }
        }
    }
    Component {
        id: idRowDimmed
        Item {
            width: 480; height: 360
            WhiteRows { }
            BottomFade { y: 180; height: 100 }
            BottomFade { y: 180; height: 100; opacity: 0.6 }
        }
    }
    Component {
        id: idRowLightlyDimmed
        Item {
            width: 480; height: 360
            WhiteRows { }
            BottomFade { y: 240; height: 120 }
        }
    }
    // A pop-up: the text goes on under the answers at the bottom; a dimmed line alone tells
    // nothing, a scroll bar does.
    component PopUp: Item {
        property alias bar: idBar.policy
        width: 480; height: 360
        Flickable {
            width: 480; height: 280
            clip: true
            contentHeight: 448
            Column {
                Repeater {
                    model: ["Loading of", "configuration", "data failed.", "Please attempt", "to reconfigure",
                            "the grinder.", "Defaults are", "used."]
                    Text { x: 40; height: 56; text: modelData; color: "white"; font.pixelSize: 36
                           verticalAlignment: Text.AlignVCenter }
                }
            }
            ScrollBar.vertical: ScrollBar { id: idBar; policy: ScrollBar.AsNeeded; topPadding: 72 }
        }
        BottomFade { y: 225; height: 135 }
        Text { x: 40; y: 300; text: "Cancel"; color: "white"; font.pixelSize: 36 }
        Text { x: 300; y: 300; text: "OK"; color: "white"; font.pixelSize: 36 }
    }
    Component {
        id: idPopUpWithoutBar
        PopUp { }
    }
    Component {
        id: idPopUpWithBar
        PopUp { bar: ScrollBar.AlwaysOn }
    }

    function cleanupTest() {
        for (var i = idScreen.children.length - 1; i >= 0; --i)
            idScreen.children[i].destroy()
        wait(0)
    }

    function test_findings_data() {
        return [
            { tag: "clipped", component: idClipped, kinds: ["does not fit its item", "clipped"] },
            { tag: "elided on purpose", component: idElided, kinds: [] },
            { tag: "shrunk to fit", component: idFitted, kinds: [] },
            { tag: "off the left edge", component: idOffScreen, kinds: ["outside the screen"] },
            { tag: "a page beside the screen", component: idBesideScreen, kinds: [] },
            { tag: "overlapping", component: idOverlap, kinds: ["overlaps another text"] },
            { tag: "drawn twice", component: idTwice, kinds: ["drawn twice"] },
            { tag: "rows one under the other", component: idStacked, kinds: [] },
            { tag: "over the back button", component: idOverButton, kinds: ["overlaps a button"] },
            { tag: "under an opaque pop-up", component: idCovered, kinds: [] },
            { tag: "under an edge shadow", component: idUnderShadow, kinds: ["overlaps another text"] },
            { tag: "list through its header", component: idThroughHeader,
              kinds: ["outside the view it scrolls in", "overlaps another text"] },
            { tag: "scrolled half out", component: idScrolledHalfOut,               kinds: ["line cut by its view at rest", "more follows without a cue", "more lies above without a cue"] },
            { tag: "glyphs at the right edge", component: idAtRightEdge, kinds: ["glyphs at the screen's edge"] },
            { tag: "clear of the right edge", component: idClearOfEdge, kinds: [] },
            { tag: "wheel under a title", component: idWheelUnderTitle, kinds: ["under a title"] },
            { tag: "first row in the top fade", component: idFadedFirstRow,
              kinds: ["faded though nothing lies above", "more follows without a cue"] },
            { tag: "word broken", component: idWordBroken, kinds: ["a word broken across lines"] },
            { tag: "headline hidden in the fade", component: idHeadlineInFade,
              kinds: ["the last line shown under the fade at rest"] },
            { tag: "scroll bar for a cue", component: idHeadlineWithScrollBar, kinds: [] },
            { tag: "scroll bar in the top-right corner", component: idBarInCorner,
              kinds: ["scroll bar in the screen's top-right corner"] },
            { tag: "scroll bar below the corner", component: idBarBelowCorner, kinds: [] },
            { tag: "name under the value strip", component: idNameUnderStrip,
              kinds: ["partly under a half-transparent strip"] },
            { tag: "a whole line dimmed", component: idLineDimmed, kinds: [] },
            { tag: "half under a header band", component: idHalfUnderBand, kinds: ["partly under an opaque item"] },
            { tag: "wholly under a header band", component: idWhollyUnderBand, kinds: [] },
            { tag: "end under a button", component: idEndUnderButton, kinds: ["partly under an opaque item"] },
            { tag: "underlined", component: idUnderlined, kinds: [] },
            { tag: "a fade over the black below the list", component: idFadeOverBlack,
              kinds: ["more follows without a cue"] },
            { tag: "rows fading out below whole rows", component: idRowsFadingOut, kinds: [] },
            { tag: "title and close on a light pattern", component: idOnPattern,
              kinds: ["too little contrast with what lies under it", "button over a card"] },
            { tag: "pattern below the title band", component: idBelowPattern, kinds: [] },
            { tag: "icon on the back button", component: idIconOnButton, kinds: ["icon overlaps a button"] },
            { tag: "icon through a text", component: idIconThroughText, kinds: ["icon overlaps a text"] },
            { tag: "icons through each other", component: idIconsThroughEachOther, kinds: ["icons overlap"] },
            { tag: "icon off the right edge", component: idIconOffEdge, kinds: ["icon cut by the screen's edge"] },
            { tag: "mark through an icon", component: idMarkThroughIcon, kinds: ["icon overlaps a mark"] },
            { tag: "icon partly under a band", component: idIconUnderBand, kinds: ["icon partly under an opaque item"] },
            { tag: "icon wholly under a band", component: idIconWhollyUnderBand, kinds: [] },
            { tag: "siblings shrunk apart", component: idSiblingsShrunk, kinds: ["siblings shrunk to different sizes"] },
            { tag: "siblings at one size", component: idSiblingsAlike, kinds: [] },
            { tag: "icon beside its text", component: idIconBesideText, kinds: [] },
            { tag: "last whole row dimmed", component: idRowDimmed,
              kinds: ["too little contrast with what lies under it"] },
            { tag: "last row touched by the shadow", component: idRowLightlyDimmed, kinds: [] },
            { tag: "pop-up text below its answers", component: idPopUpWithoutBar,
              kinds: ["lines hidden below the answers"] },
            { tag: "pop-up with its scroll bar", component: idPopUpWithBar, kinds: [] }
        ]
    }

    function test_findings(data) {
        var item = data.component.createObject(idScreen)
        verify(item)
        wait(0)
        var findings = layoutCheck.rawFindings(idScreen, data.tag)
        var kinds = []
        for (var i = 0; i < findings.length; ++i) {
            var kind = findings[i].split(": ")[1]
            if (kinds.indexOf(kind) < 0)
                kinds.push(kind)
            verify(findings[i].indexOf(data.tag + ": ") === 0, findings[i])
        }
        compare(kinds.sort(), data.kinds.slice().sort(), findings.join("\n"))
    }

    // Each finding names the object, its text and the rectangles.
    function test_findingNamesObjectAndRectangles() {
        idClipped.createObject(idScreen)
        wait(0)
        var findings = layoutCheck.rawFindings(idScreen, "probe")
        verify(findings.length > 0)
        var line = findings[0]
        verify(line.indexOf("\"" + longText + "\"") > 0, line)
        verify(/\(100,100 \d+x\d+\)/.test(line), line)
    }

    // The table of exceptions is applied by screen.
    function test_exceptions() {
        idOffScreen.createObject(idScreen)
        wait(0)
        compare(layoutCheck.findings(idScreen, "swipe-classic-to-time"), [])
        compare(layoutCheck.findings(idScreen, "mode-classic").length, 1)
    }
}
