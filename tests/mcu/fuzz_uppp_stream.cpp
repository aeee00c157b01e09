// libFuzzer target: random bytes into the UPPP stream parser (see UpppStreamCheck.h).
#include "UpppStreamCheck.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    // The first byte, when there is one, also picks a slicing of the stream.
    const int chunk = size > 0 ? data[0] % 17 : 0;
    for (const int c : { 0, chunk }) {
        const QString error = UpppTest::checkUpppStream(input, c);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "UPPP stream check failed: %s\n", qPrintable(error));
            std::abort();
        }
    }
    return 0;
}
