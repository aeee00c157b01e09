// The repeated-key check that JSON from outside passes before Qt's parser.
//
// Cost, per text (bytes_per_second gives the cost per KB):
//   BM_Check/<text>      the check alone
//   BM_Parse/<text>      JsonHelper::parseClientText: the check and Qt's parser
//   BM_QtParse/<text>    Qt's parser alone, for comparison
// Texts: a small web request, a request of 20 KB in one member, an object of 2,000 short
// keys (the check's worst case: a name to remember per member).
//
// Memory, 1,000 requests of 20 KB each (counter rss_kib: what the process's RSS grew):
//   BM_Rss/clean         JsonHelper::parseClientText of clean requests
//   BM_Rss/repeated      JsonHelper::parseClientText of requests that repeat a key holding 20 KB
//   BM_Rss/qt_repeated   Qt's parser alone on the same requests: the memory it loses
#include "BenchmarkMain.h"
#include "JsonHelper.h"
#include "JsonKeyCheck.h"
#include "ProcStatus.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

QByteArray request(const char* second)
{
    return R"({"msgType":"Ping","o":{"a":")" + QByteArray(20 * 1024, 'x') + R"("},")" + second + R"(":{"a":"y"}})";
}

QByteArray text(int which)
{
    switch (which) {
    case 0:
        return R"({"msgType":"RequestRecipeNames","page":2})";
    case 1:
        return request("p");
    default: {
        QByteArray keys = "{";
        for (int i = 0; i < 2000; ++i)
            keys += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":" + QByteArray::number(i);
        return keys + "}";
    }
    }
}

const char* textName(int which)
{
    static const char* names[] = { "small", "20KB", "2000keys" };
    return names[which];
}

template <typename Parse>
void perText(benchmark::State& state, Parse parse)
{
    const QByteArray json = text(int(state.range(0)));
    state.SetLabel(textName(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(parse(json));
    state.SetBytesProcessed(state.iterations() * json.size());
}

void BM_Check(benchmark::State& state)
{
    perText(state, [](const QByteArray& json) { return Runel::JsonKeyCheck::check(json); });
}

void BM_Parse(benchmark::State& state)
{
    perText(state, [](const QByteArray& json) { return JsonHelper::parseClientText(json); });
}

void BM_QtParse(benchmark::State& state)
{
    perText(state, [](const QByteArray& json) { return QJsonDocument::fromJson(json); });
}

template <bool checked>
void rssOver(benchmark::State& state, const char* second)
{
    // Each in a fresh image of the heap would need a process each; the warm-up round
    // brings the heap to its working size instead.
    const QByteArray json = request(second);
    const auto parse = [&] { return checked ? JsonHelper::parseClientText(json) : QJsonDocument::fromJson(json); };
    for (int i = 0; i < 1000; ++i)
        benchmark::DoNotOptimize(JsonHelper::parseClientText(request("p")));
    qint64 grown = 0;
    for (auto _ : state) {
        const qint64 before = procStatusKiB(QStringLiteral("self"), "VmRSS:");
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(parse());
        grown += procStatusKiB(QStringLiteral("self"), "VmRSS:") - before;
    }
    state.counters["rss_kib"] = benchmark::Counter(double(grown) / double(state.iterations()));
}

void BM_Rss_clean(benchmark::State& state)
{
    rssOver<true>(state, "p");
}

void BM_Rss_repeated(benchmark::State& state)
{
    rssOver<true>(state, "o");
}

// Last: what it loses stays lost.
void BM_Rss_qt_repeated(benchmark::State& state)
{
    rssOver<false>(state, "o");
}

} // namespace

BENCHMARK(BM_Check)->DenseRange(0, 2);
BENCHMARK(BM_Parse)->DenseRange(0, 2);
BENCHMARK(BM_QtParse)->DenseRange(0, 2);
BENCHMARK(BM_Rss_clean)->Name("BM_Rss/clean")->Iterations(1);
BENCHMARK(BM_Rss_repeated)->Name("BM_Rss/repeated")->Iterations(1);
BENCHMARK(BM_Rss_qt_repeated)->Name("BM_Rss/qt_repeated")->Iterations(1);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    keepOnlyCriticalMessages();
    return runBenchmarks(argc, argv);
}
