#pragma once

#include <initializer_list>

namespace Runel {

// Turns the listed termination signals into one warning line and an orderly end of the
// Qt event loop. The handler only writes the signal number into a pipe; the main thread
// reads it through a socket notifier, logs and quits there.
class UnixSignalCatcher
{
public:
    // Call once the application object exists (the notifier lives on its thread).
    static void install(std::initializer_list<int> signalNumbers);
};

} // namespace Runel
