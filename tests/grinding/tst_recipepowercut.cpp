// A process saving the recipes in a loop is killed at arbitrary moments; every restart must
// load either the recipes saved last or the ones being saved, never the factory recipes.
#include "SaveCycleChild.h"
#include "RecipeTestSupport.h"
#include "TestRoot.h"

#include <QProcess>
#include <QtTest>

using namespace RecipeTest;

class TstRecipePowerCut : public QObject
{
    Q_OBJECT

private slots:
    void killedWhileSaving();
};

void TstRecipePowerCut::killedWhileSaving()
{
    TestRoot root;
    QVERIFY(root.isValid());
    {
        // Factory recipes first; the first time recipe grinds 1000 ms.
        QTest::ignoreMessage(QtCriticalMsg, "RecipeControl::factoryReset()");
        Model m(Mode::Time);
        QCOMPARE(m.rc->timeRecipeList().first()->dosingTimeMs(), 1000);
    }

    int lastConfirmed = 1000;
    int cutMidSave = 0;
    for (int round = 0; round < 50; ++round) {
        // Let it complete a varying number of saves, then cut it off in the middle of the next.
        QByteArray output;
        QVERIFY2(killChildMidSave(QStringLiteral(RECIPES_SAVECYCLE), { root.path() }, 1 + (round * 7) % 11, output),
                 output.constData());

        const QList<QByteArray> lines = output.split('\n');
        QVERIFY2(lines.first().startsWith("loaded " + QByteArray::number(lastConfirmed) + ' '),
                 lines.first().constData());
        int lastSaved = -1;
        for (const QByteArray& line : lines) {
            QVERIFY2(!line.startsWith("failed"), line.constData());
            if (line.startsWith("saved "))
                lastSaved = line.mid(6).toInt();
        }
        QVERIFY(lastSaved > lastConfirmed);

        if (QFile::exists(recipeFile() + QStringLiteral(".new"))
            || QFile::exists(recipeFile() + QStringLiteral(".new.fp")))
            ++cutMidSave;
        Model check(Mode::Time);
        const int loaded = check.rc->timeRecipeList().first()->dosingTimeMs();
        // The save reported last, or the one that was cut after its file was in place.
        QVERIFY2(loaded == lastSaved || loaded == lastSaved + 1,
                 qPrintable(QStringLiteral("round %1: loaded %2 after save %3").arg(round).arg(loaded).arg(lastSaved)));
        QCOMPARE(check.rc->libraryRecipeList().first()->beanName(), QStringLiteral("cycle-%1").arg(loaded));
        const QStringList files = QDir(root.file(QStringLiteral("/config"))).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files, (QStringList{ QStringLiteral("ZyrRecipes.json"), QStringLiteral("ZyrRecipes.json.fp") }));
        lastConfirmed = loaded;
    }
    qInfo() << "rounds cut in the middle of a save:" << cutMidSave;
}

QTEST_GUILESS_MAIN(TstRecipePowerCut)
#include "tst_recipepowercut.moc"
