// The recipe items: initial values, the setter rule, the grind-size cap, calibration and notes.
#include "LibraryGrammage.h"
#include "LibraryRecipe.h"
#include "TimeRecipe.h"

#include <QSignalSpy>
#include <QtTest>

class TstRecipeObjects : public QObject
{
    Q_OBJECT

private slots:
    void initialValues();
    void grindingSizeCap_data();
    void grindingSizeCap();
    void setterAnnouncesOnlyChanges();
    void calibration_data();
    void calibration();
    void grammagesOrderAndOwnership();
};

void TstRecipeObjects::initialValues()
{
    const TimeRecipe time(false, nullptr);
    QVERIFY(!time.persisted());
    QCOMPARE(time.motorSpeed(), 800);
    QVERIFY(time.recipeIconOn());
    QVERIFY(time.showCoarseness());
    QVERIFY(!time.showRecipeName());
    QCOMPARE(time.dosingTimeMs(), 0);

    const LibraryRecipe bean(true, nullptr);
    QVERIFY(bean.persisted());
    QCOMPARE(bean.motorSpeed(), 1500);
    QVERIFY(!bean.calibrated());
    QCOMPARE(bean.grammagesNum(), 0);

    const LibraryGrammage note(false, nullptr);
    QCOMPARE(note.icon(), LibraryGrammage::Cup);
    QCOMPARE(note.grammageMg(), 0);
}

void TstRecipeObjects::grindingSizeCap_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("announced");
    QTest::newRow("above the cap") << 0 << 950 << 800 << true;
    QTest::newRow("at the cap") << 0 << 800 << 800 << true;
    QTest::newRow("cap again") << 800 << 950 << 800 << false;
    QTest::newRow("negative stays") << 0 << -20 << -20 << true;
}

void TstRecipeObjects::grindingSizeCap()
{
    QFETCH(int, start);
    QFETCH(int, value);
    QFETCH(int, stored);
    QFETCH(bool, announced);

    TimeRecipe time(true, nullptr);
    LibraryRecipe bean(true, nullptr);
    time.setGrindingSize(start);
    bean.setGrindingSize(start);
    QSignalSpy timeSpy(&time, &TimeRecipe::grindingSizeChanged);
    QSignalSpy beanSpy(&bean, &LibraryRecipe::grindingSizeChanged);
    time.setGrindingSize(value);
    bean.setGrindingSize(value);
    QCOMPARE(time.grindingSize(), stored);
    QCOMPARE(bean.grindingSize(), stored);
    QCOMPARE(timeSpy.count(), announced ? 1 : 0);
    QCOMPARE(beanSpy.count(), announced ? 1 : 0);
}

void TstRecipeObjects::setterAnnouncesOnlyChanges()
{
    TimeRecipe time(true, nullptr);
    QSignalSpy nameSpy(&time, &TimeRecipe::recipeNameChanged);
    time.setRecipeName(QStringLiteral("Lungo"));
    time.setRecipeName(QStringLiteral("Lungo"));
    QCOMPARE(nameSpy.count(), 1);

    LibraryGrammage note(false, nullptr);
    QSignalSpy iconSpy(&note, &LibraryGrammage::iconChanged);
    note.setIcon(LibraryGrammage::DoubleFilter);
    note.setIcon(LibraryGrammage::DoubleFilter);
    QCOMPARE(iconSpy.count(), 1);
    QSignalSpy persistedSpy(&note, &LibraryGrammage::persistedChanged);
    note.setPersisted(true);
    QCOMPARE(persistedSpy.count(), 1);
}

void TstRecipeObjects::calibration_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<bool>("calibrated");
    QTest::addColumn<int>("slopeSignals");
    QTest::addColumn<int>("calibratedSignals");
    QTest::newRow("becomes calibrated") << 0.0 << 0.25 << true << 1 << 1;
    QTest::newRow("stays calibrated") << 0.25 << 0.5 << true << 1 << 0;
    QTest::newRow("negative slope") << 0.0 << -0.5 << true << 1 << 1;
    QTest::newRow("tiny slope is none") << 0.0 << 1e-13 << false << 1 << 0;
    QTest::newRow("calibration removed") << 0.25 << 0.0 << false << 1 << 1;
    QTest::newRow("same slope") << 0.25 << 0.25 << true << 0 << 0;
}

void TstRecipeObjects::calibration()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(bool, calibrated);
    QFETCH(int, slopeSignals);
    QFETCH(int, calibratedSignals);

    LibraryRecipe bean(true, nullptr);
    bean.setCalibrationSlope(from);
    QSignalSpy slopeSpy(&bean, &LibraryRecipe::calibrationSlopeChanged);
    QSignalSpy calibratedSpy(&bean, &LibraryRecipe::calibratedChanged);
    bean.setCalibrationSlope(to);
    QCOMPARE(bean.calibrated(), calibrated);
    QCOMPARE(slopeSpy.count(), slopeSignals);
    QCOMPARE(calibratedSpy.count(), calibratedSignals);
}

void TstRecipeObjects::grammagesOrderAndOwnership()
{
    QPointer<LibraryGrammage> first;
    QPointer<LibraryGrammage> second;
    {
        LibraryRecipe bean(true, nullptr);
        first = new LibraryGrammage(true, nullptr);
        second = new LibraryGrammage(true, nullptr);
        QSignalSpy spy(&bean, &LibraryRecipe::grammagesChanged);
        bean.addGrammage(first);
        bean.addGrammage(second);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(first->parent(), &bean);

        bean.setGrammages({ first, second });
        QCOMPARE(spy.count(), 2); // same notes, same order
        bean.setGrammages({ second, first });
        QCOMPARE(spy.count(), 3);
        QCOMPARE(bean.grammages().first(), second.data());
        // The copy is the caller's: changing it changes nothing in the recipe.
        LibraryGrammage::List copy = bean.grammages();
        copy.removeLast();
        QCOMPARE(bean.grammagesNum(), 2);
    }
    // Added notes go with their recipe.
    QVERIFY(first.isNull());
    QVERIFY(second.isNull());
}

QTEST_GUILESS_MAIN(TstRecipeObjects)
#include "tst_recipeobjects.moc"
