.pragma library

// How the tutorial pages set up the carousel below them.

function describe(modeSelector, mainStatemachine, mode) {
    modeSelector.opacity = 0
    modeSelector.blendOutEnabled = false
    if (mode > 0) {
        modeSelector.allModesEnabled = true
        mainStatemachine.zyrMainstate = mode
    }
}

function demonstrate(modeSelector, mainStatemachine, mode) {
    modeSelector.opacity = 1
    modeSelector.allModesEnabled = true
    if (mode > 0)
        mainStatemachine.zyrMainstate = mode
}
