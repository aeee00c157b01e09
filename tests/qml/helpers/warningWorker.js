// Logs the asked number of warnings from the worker's own thread.
WorkerScript.onMessage = function(message) {
    for (var i = 0; i < message.count; ++i)
        console.warn("worker warning " + i)
    WorkerScript.sendMessage({ done: true })
}
