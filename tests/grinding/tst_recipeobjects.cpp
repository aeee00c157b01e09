// The recipe items: initial values, the setter rule, the editors' ranges, calibration and notes.
#include "LibraryGrammage.h"
#include "LibraryRecipe.h"
#include "TimeRecipe.h"

#include <QSignalSpy>
#include <QtTest>

#include <limits>

// Exercises the three recipe items alone, with no control or file behind them: a test builds items
// on the stack, drives their setters or properties, then reads back the values and counts signals
// with QSignalSpy. The larger tests are table driven. Qt Test pairs a slot with the one of the
// same name ending in _data, runs that first to fill the table, then runs the test once per row.
// QFETCH finds a column by its name, and its type must match the one given to addColumn. Tests
// share no items, so they can run singly or in any order.
class TstRecipeObjects : public QObject
{
    Q_OBJECT

private slots:
    void initialValues();
    void grindingSizeCap_data();
    void grindingSizeCap();
    void setterAnnouncesOnlyChanges();
    void valuesHeldToTheEditorsRanges_data();
    void valuesHeldToTheEditorsRanges();
    void calibration_data();
    void calibration();
    void grammagesOrderAndOwnership();
};

void TstRecipeObjects::initialValues()
{
    // The first constructor argument comes back as persisted(). Passing false here and true to the
    // bean below shows that the flag is taken from the caller and is not a fixed initial value.
    const TimeRecipe time(false, nullptr);
    QVERIFY(!time.persisted());
    QCOMPARE(time.motorSpeed(), 800);
    QVERIFY(time.recipeIconOn());
    QVERIFY(time.showCoarseness());
    QVERIFY(!time.showRecipeName());
    // A new recipe never grinds for no time: it starts at the editor's shortest time.
    QCOMPARE(time.dosingTimeMs(), 10);

    const LibraryRecipe bean(true, nullptr);
    QVERIFY(bean.persisted());
    // The two recipe types start at different speeds, 800 and 1500, so moving the initial value
    // into code they share would break one of these checks.
    QCOMPARE(bean.motorSpeed(), 1500);
    QVERIFY(!bean.calibrated());
    QCOMPARE(bean.grammagesNum(), 0);

    const LibraryGrammage note(false, nullptr);
    QCOMPARE(note.icon(), LibraryGrammage::Cup);
    QCOMPARE(note.grammageMg(), 0);
}

// Each row sets start, then value, and gives the size that must remain and whether the second call
// may signal. "cap again" pins the order inside the setter: 950 is first cut to 800, then compared
// with the stored 800, so nothing is announced. Comparing before the cut would see 950 against 800
// and signal a change that did not happen.
void TstRecipeObjects::grindingSizeCap_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("stored");
    QTest::addColumn<bool>("announced");
    QTest::newRow("above the cap") << 0 << 950 << 800 << true;
    QTest::newRow("at the cap") << 0 << 800 << 800 << true;
    QTest::newRow("cap again") << 800 << 950 << 800 << false;
    QTest::newRow("negative to 0") << 100 << -20 << 0 << true;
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
    // The spies are created after the start value is set, so the signal from reaching 100 or 800
    // is not counted.
    QSignalSpy timeSpy(&time, &TimeRecipe::grindingSizeChanged);
    QSignalSpy beanSpy(&bean, &LibraryRecipe::grindingSizeChanged);
    time.setGrindingSize(value);
    bean.setGrindingSize(value);
    QCOMPARE(time.grindingSize(), stored);
    QCOMPARE(bean.grindingSize(), stored);
    // Both classes run through the same rows, so a change to the cap or the signal rule in one has
    // to be made in the other too.
    QCOMPARE(timeSpy.count(), announced ? 1 : 0);
    QCOMPARE(beanSpy.count(), announced ? 1 : 0);
}

// Whatever QML writes (or the file holds) is held to what the editors offer: dosing times in
// 10 ms steps from 10 ms up to one step below the longest grind (295 s), speeds 500 to 1500
// rpm, six vessels, three note icons, notes up to 98.9 g, names of 15 characters.
void TstRecipeObjects::valuesHeldToTheEditorsRanges_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    // QVariant columns let one table carry both numbers and names.
    QTest::addColumn<QVariant>("stored");

    // The extremes of int also catch arithmetic that overflows before the limit is applied, such
    // as rounding up to a step.
    const int most = std::numeric_limits<int>::max();
    const int least = std::numeric_limits<int>::min();
    QTest::newRow("time: no dosing time") << "time" << QByteArray("dosingTimeMs") << QVariant(0) << QVariant(10);
    QTest::newRow("time: negative dosing time") << "time" << QByteArray("dosingTimeMs") << QVariant(-5) << QVariant(10);
    QTest::newRow("time: shortest dosing time") << "time" << QByteArray("dosingTimeMs") << QVariant(10) << QVariant(10);
    QTest::newRow("time: longest dosing time")
        << "time" << QByteArray("dosingTimeMs") << QVariant(294990) << QVariant(294990);
    QTest::newRow("time: dosing time of the longest grind")
        << "time" << QByteArray("dosingTimeMs") << QVariant(295000) << QVariant(294990);
    QTest::newRow("time: huge dosing time")
        << "time" << QByteArray("dosingTimeMs") << QVariant(most) << QVariant(294990);
    QTest::newRow("time: speed 0") << "time" << QByteArray("motorSpeed") << QVariant(0) << QVariant(500);
    QTest::newRow("time: negative speed") << "time" << QByteArray("motorSpeed") << QVariant(least) << QVariant(500);
    QTest::newRow("time: speed too high") << "time" << QByteArray("motorSpeed") << QVariant(20000) << QVariant(1500);
    // Vessels are indexed from 0, so with six of them 5 is the last valid index, and 6 is the
    // first value that must be pulled back.
    QTest::newRow("time: vessel below") << "time" << QByteArray("portaFilterIndex") << QVariant(-1) << QVariant(0);
    QTest::newRow("time: vessel beyond") << "time" << QByteArray("portaFilterIndex") << QVariant(6) << QVariant(5);
    QTest::newRow("time: long name") << "time" << QByteArray("recipeName") << QVariant(QString(20000, 'x'))
                                     << QVariant(QString(15, 'x'));
    // A character outside the basic plane is never cut in half.
    const QString clef = QString(QChar(0xd834)) + QChar(0xdd1e);
    // Fourteen letters plus the two halves of the pair make 16 QChars, one over the limit. A plain
    // cut at 15 would keep the first half alone, so the name has to end one earlier, at 14.
    QTest::newRow("time: name cut before a pair")
        << "time" << QByteArray("recipeName") << QVariant(QString(14, 'a') + clef) << QVariant(QString(14, 'a'));
    QTest::newRow("bean: negative size") << "bean" << QByteArray("grindingSize") << QVariant(-20) << QVariant(0);
    QTest::newRow("bean: speed too high") << "bean" << QByteArray("motorSpeed") << QVariant(99999) << QVariant(1500);
    QTest::newRow("bean: speed too low") << "bean" << QByteArray("motorSpeed") << QVariant(-1) << QVariant(500);
    QTest::newRow("bean: long name") << "bean" << QByteArray("beanName") << QVariant(QString(300, 'y'))
                                     << QVariant(QString(15, 'y'));
    QTest::newRow("note: icon beyond") << "note" << QByteArray("icon") << QVariant(7) << QVariant(2);
    QTest::newRow("note: icon below") << "note" << QByteArray("icon") << QVariant(-1) << QVariant(0);
    QTest::newRow("note: negative grammage") << "note" << QByteArray("grammageMg") << QVariant(-1) << QVariant(0);
    QTest::newRow("note: grammage too high")
        << "note" << QByteArray("grammageMg") << QVariant(200000) << QVariant(98900);
    // A note holds no dosing time until one is entered.
    QTest::newRow("note: no dosing time") << "note" << QByteArray("dosingTimeMs") << QVariant(0) << QVariant(0);
    QTest::newRow("note: negative dosing time") << "note" << QByteArray("dosingTimeMs") << QVariant(-5) << QVariant(0);
    // A note's upper limit is 294900, which is 90 ms below the 294990 of a time recipe, and its
    // lower limit is 0 instead of 10. The two dosing times therefore cannot share one range.
    QTest::newRow("note: huge dosing time")
        << "note" << QByteArray("dosingTimeMs") << QVariant(1000000000) << QVariant(294900);
}

// Writes by property name, so the rows cover the Q_PROPERTY declarations as well as the setters.
// setProperty returns false for a name the class does not declare, which makes a mistyped property
// fail its row instead of quietly becoming a dynamic property.
void TstRecipeObjects::valuesHeldToTheEditorsRanges()
{
    QFETCH(QString, item);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(QVariant, stored);

    TimeRecipe time(false, nullptr);
    LibraryRecipe bean(false, nullptr);
    LibraryGrammage note(false, nullptr);
    // The casts give the branches of the conditional one common type. Any item text other than
    // "time" or "bean" selects the note, so a new kind of item needs its own branch here.
    QObject* object = item == QLatin1String("time") ? static_cast<QObject*>(&time)
        : item == QLatin1String("bean")             ? static_cast<QObject*>(&bean)
                                                    : static_cast<QObject*>(&note);
    // Through the property, as QML writes it.
    QVERIFY(object->setProperty(property.constData(), value));
    const QVariant read = object->property(property.constData());
    // Names must be compared as text: toInt() gives 0 for any text that is not a number, so two
    // different names would pass as equal. The other rows compare as int, whether the property is
    // an integer or an enum.
    if (stored.type() == QVariant::String)
        QCOMPARE(read.toString(), stored.toString());
    else
        QCOMPARE(read.toInt(), stored.toInt());
}

// QML re-evaluates its bindings on a change signal, so a setter given the value it already holds
// must stay silent. Each pair of equal calls may therefore count only once.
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
    // The note was built with persisted false, so this call is a real change and has to signal.
    note.setPersisted(true);
    QCOMPARE(persistedSpy.count(), 1);
}

// The slope and the calibrated flag have separate signals. A row gives the slope before and after,
// the flag expected at the end, and how often each signal may fire. From 0.25 to 0.5 the slope
// changes but the flag stays true, hence 1 and 0.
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
    // A slope this close to zero still counts as a change of the slope, yet leaves the recipe
    // uncalibrated, so the flag cannot be a plain test for "not equal to 0".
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
    // Brings the recipe to its starting state before the spies exist, so only the step to the
    // second slope is counted.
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
    // A QPointer turns null when its object is destroyed. Declared outside the block, these two
    // can still be asked after the recipe is gone.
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
        // The parent is what ties the lifetimes together: a QObject deletes its children in its
        // destructor.
        QCOMPARE(first->parent(), &bean);

        bean.setGrammages({ first, second });
        QCOMPARE(spy.count(), 2); // same notes, same order
        // Order is part of the value, so swapping the same two notes counts as a change. Both
        // notes must survive the replacement, since they are in the new list as well.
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

// Runs on a QCoreApplication, so no display is needed. The .moc include below is required because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstRecipeObjects)
#include "tst_recipeobjects.moc"
