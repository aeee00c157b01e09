// The recipe file: the save behind every edit (file, fingerprint, renames), and the start-up
// load of a hostile file with a valid fingerprint (2000 time recipes with 20,000-character
// names and values outside every range), which is held to the limits and written back.

#include "BenchmarkMain.h"
#include "FileFingerprint.h"
#include "RecipeControl.h"
#include "RootPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Root
{
    Root()
    {
        Runel::setRootPath(dir.path());
        QDir().mkpath(dir.path() + QStringLiteral("/config"));
    }
    QTemporaryDir dir;
};

// An edit of a time recipe as the editor makes it: the values, the row, the event, the save.
void BM_EditTimeRecipeSave(benchmark::State& state)
{
    Root root;
    RecipeControl rc;
    rc.create(nullptr, nullptr, nullptr);
    TimeRecipe* recipe = rc.timeRecipeList().first();
    int dosingTime = 1000;
    for (auto _ : state) {
        dosingTime = dosingTime == 1000 ? 1010 : 1000;
        rc.editTimeRecipe(recipe, dosingTime, 300, 800, 0, true, true, QStringLiteral("Recipe 1"), false);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EditTimeRecipeSave)->Unit(benchmark::kMicrosecond);

// The fingerprint of a saved recipe file: read back from the disc and decoded, as the save
// did, against taken from the bytes just written, as it does.
void BM_FingerprintOfSavedFile(benchmark::State& state)
{
    Root root;
    RecipeControl rc;
    rc.create(nullptr, nullptr, nullptr);
    const QString path = RecipeControl::recipeFilePath();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray content = file.readAll();
    const bool readBack = state.range(0) != 0;
    for (auto _ : state) {
        const QString fingerprint = readBack ? Runel::FileFingerprint(path).targetFingerprint()
                                             : Runel::FileFingerprint::fingerprintOf(content);
        benchmark::DoNotOptimize(fingerprint);
    }
    state.SetLabel(readBack ? "read back" : "from the bytes");
    state.counters["file_bytes"] = double(content.size());
}
BENCHMARK(BM_FingerprintOfSavedFile)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

QByteArray hostileFile()
{
    const QString longName(20000, QLatin1Char('n'));
    QJsonArray time;
    for (int i = 0; i < 2000; ++i)
        time.append(QJsonObject{ { "uuid", "1efe7671-b365-4a3c-8cbb-90f0cf6a7baf" },
                                 { "recipeName", longName },
                                 { "dosingTime", -5 },
                                 { "motorSpeed", -1500 } });
    return QJsonDocument(QJsonObject{ { "version", 4 }, { "timeRecipes", time }, { "libraryRecipes", QJsonArray() } })
        .toJson();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// From the start of the recipe model on file (with a valid fingerprint) to the file it
// leaves on disc; loaded tells whether the model holds what it should.
void loadRepeatedly(benchmark::State& state, const QByteArray& file, bool (*loaded)(const RecipeControl&))
{
    Root root;
    const QString path = RecipeControl::recipeFilePath();
    const QByteArray fingerprint = Runel::FileFingerprint::fingerprintOf(file).toLatin1();
    for (auto _ : state) {
        state.PauseTiming();
        if (!writeFile(path, file) || !writeFile(path + QStringLiteral(".fp"), fingerprint)) {
            state.SkipWithError("cannot write the recipe file");
            break;
        }
        auto rc = std::make_unique<RecipeControl>();
        state.ResumeTiming();
        rc->create(nullptr, nullptr, nullptr);
        state.PauseTiming();
        if (!loaded(*rc))
            state.SkipWithError("the file was not loaded as expected");
        rc.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["file_MB"] = double(file.size()) / 1e6;
}

void BM_LoadHostileRecipeFile(benchmark::State& state)
{
    loadRepeatedly(state, hostileFile(), [](const RecipeControl& rc) {
        return rc.currentTimeRecipeCount() == RecipeControl::MaxTimeRecipesNum;
    });
}
BENCHMARK(BM_LoadHostileRecipeFile)->Unit(benchmark::kMillisecond)->Iterations(5);

// Files that must load at once: a version outside the known ones (refused: the factory
// recipes), a bean sharing a time recipe's uuid and calibration values beyond every range.
QByteArray boundedFile(int variant)
{
    QJsonObject time{ { "uuid", "1efe7671-b365-4a3c-8cbb-90f0cf6a7baf" }, { "dosingTime", 1200 } };
    QJsonObject bean{ { "uuid", "1efe7671-b365-4a3c-8cbb-90f0cf6a7baf" },
                      { "beanName", "Kona" },
                      { "slope", 1e300 },
                      { "offset", 1e15 } };
    const qint64 versions[] = { -2147483647 - 1, 2147483647, 5, 4 };
    return QJsonDocument(QJsonObject{ { "version", versions[variant] },
                                      { "timeRecipes", QJsonArray{ time } },
                                      { "libraryRecipes", QJsonArray{ bean } } })
        .toJson();
}

void BM_LoadBoundedRecipeFile(benchmark::State& state)
{
    const int variant = int(state.range(0));
    static const char* const labels[]
        = { "version -2147483648", "version 2147483647", "version 5", "shared uuid, huge calibration" };
    state.SetLabel(labels[variant]);
    if (variant < 3) {
        loadRepeatedly(state, boundedFile(variant), [](const RecipeControl& rc) {
            return rc.libraryRecipeList().size() == 3; // the factory recipes
        });
    } else {
        loadRepeatedly(state, boundedFile(variant), [](const RecipeControl& rc) {
            return rc.libraryRecipeList().first()->uuid() != rc.timeRecipeList().first()->uuid();
        });
    }
}
BENCHMARK(BM_LoadBoundedRecipeFile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    keepOnlyCriticalMessages();
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
