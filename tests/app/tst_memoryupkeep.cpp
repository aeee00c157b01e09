#include "MemoryUpkeep.h"

#include <QJSEngine>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

// The upkeep collects what only the JavaScript engine's garbage still holds, without the
// engine's own pressure to collect.
class TestMemoryUpkeep : public QObject
{
    Q_OBJECT

private slots:
    void garbageOfTheEngineIsCollected()
    {
        QJSEngine engine;
        QPointer<QObject> dropped = new QObject;
        QSignalSpy destroyed(dropped.data(), &QObject::destroyed);
        // Owned by the engine and referenced by nothing once the value is gone.
        engine.newQObject(dropped.data());
        engine.evaluate(QStringLiteral("var kept = []; for (var i = 0; i < 100; ++i) kept.push('x' + i);"));

        MemoryUpkeep upkeep;
        upkeep.create(&engine, 10);
        QVERIFY(destroyed.wait(10000));
        QVERIFY(dropped.isNull());
        // What the scripts still refer to stays.
        QCOMPARE(engine.evaluate(QStringLiteral("kept.length")).toInt(), 100);
    }

    // An engine that is gone leaves the heap's part to do.
    void engineGoneIsNoFault()
    {
        MemoryUpkeep upkeep;
        {
            QJSEngine engine;
            upkeep.create(&engine, 10);
        }
        QTest::qWait(50);
    }
};

QTEST_GUILESS_MAIN(TestMemoryUpkeep)
#include "tst_memoryupkeep.moc"
