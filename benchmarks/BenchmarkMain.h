#pragma once

// The common end of the benchmark programs' main(), once their QCoreApplication exists.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <cstdio>

// The program's own log lines would drown the table: only critical ones reach stderr.
inline void keepOnlyCriticalMessages()
{
    qputenv("QT_LOGGING_RULES", "*.info=false");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type >= QtCriticalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
}

// Google Benchmark's own options, then every benchmark they select.
inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
