/*
 * Checks the radio button item and its menu, first through their C++ functions and then as QML
 * sees them. Qt Test calls initTestCase() first, so the types are registered before a test needs
 * them, and then runs the other slots in turn. The tests build their own objects and share no
 * state, so they can also run singly.
 */
#include "RadioButtonMenu.h"
#include "RadioButtonMenuItem.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QtQml>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TstRadioButtonMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As the program's type registration does.
        qmlRegisterAnonymousType<RadioButtonMenuItem>("ZyrQmlApi", 1);
        qmlRegisterAnonymousType<RadioButtonMenu>("ZyrQmlApi", 1);
    }

    void newItemHasEmptyKeyAndIsChoosable()
    {
        // Comparing with QString() accepts a null as well as an empty string.
        RadioButtonMenuItem plain;
        QCOMPARE(plain.key(), QString());
        QCOMPARE(plain.value(), QString());
        QVERIFY(plain.isChoosable());
        QCOMPARE(plain.parent(), nullptr);

        QObject owner;
        // The owner on the stack deletes the item at the end of the test, so there is no delete
        // here.
        auto* item = new RadioButtonMenuItem(QStringLiteral("Current Week"), &owner);
        QCOMPARE(item->parent(), &owner);
        QCOMPARE(item->key(), QString());
        QCOMPARE(item->value(), QStringLiteral("Current Week"));
        QVERIFY(item->isChoosable());
    }

    // The property name picks the setter and also forms the signal name. The sameValue column must
    // equal what the new item already holds, such as "Today" from the constructor call in the
    // test, or the first check fails.
    void settersSignalOnlyChanges_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("sameValue");
        QTest::addColumn<QVariant>("newValue");
        QTest::newRow("key") << "key" << QVariant(QString()) << QVariant(QStringLiteral("W"));
        QTest::newRow("value") << "value" << QVariant(QStringLiteral("Today")) << QVariant(QStringLiteral("Yesterday"));
        QTest::newRow("isChoosable") << "isChoosable" << QVariant(true) << QVariant(false);
    }

    void settersSignalOnlyChanges()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, sameValue);
        QFETCH(QVariant, newValue);

        RadioButtonMenuItem item(QStringLiteral("Today"), nullptr);
        // Builds by hand what the SIGNAL() macro yields, where the leading 2 marks a signal: "key"
        // becomes "2keyChanged()". The isValid() check catches a name that does not exist.
        const QByteArray signal = "2" + property.toLatin1() + "Changed()";
        QSignalSpy spy(&item, signal.constData());
        QVERIFY(spy.isValid());
        auto set = [&item, &property](const QVariant& v) {
            // Any name other than key and value ends in setChoosable(), so a row for a further
            // property needs its own branch.
            if (property == QLatin1String("key"))
                item.setKey(v.toString());
            else if (property == QLatin1String("value"))
                item.setValue(v.toString());
            else
                item.setChoosable(v.toBool());
        };

        set(sameValue);
        QCOMPARE(spy.count(), 0);
        set(newValue);
        QCOMPARE(spy.count(), 1);
        // Reads through the Qt property rather than the getter, so the property declaration is
        // tested too.
        QCOMPARE(item.property(property.toLatin1().constData()), newValue);
        set(newValue);
        // The spy's count adds up over the test, so 1 here means that the repeated value sent
        // nothing.
        QCOMPARE(spy.count(), 1);
    }

    void menuSelectedIndexSignalsOnlyChanges()
    {
        RadioButtonMenu menu(nullptr);
        QSignalSpy spy(&menu, &RadioButtonMenu::selectedIndexChanged);
        // Setting the current index again tests the unchanged case without assuming what the
        // starting index is.
        menu.setSelectedIndex(menu.selectedIndex());
        QCOMPARE(spy.count(), 0);
        menu.setSelectedIndex(3);
        QCOMPARE(menu.selectedIndex(), 3);
        QCOMPARE(spy.count(), 1);
        menu.setSelectedIndex(3);
        QCOMPARE(spy.count(), 1);
    }

    void newMenuListIsEmptyAndReadOnlyForQml()
    {
        RadioButtonMenu menu(nullptr);
        // Looks the list up by property name, as QML does, and relies on the registration in
        // initTestCase().
        QQmlListReference list(&menu, "menuItems");
        QVERIFY(list.isValid());
        QCOMPARE(list.count(), 0);
        QVERIFY(list.canCount());
        QVERIFY(list.canAt());
        QVERIFY(!list.canAppend());
        QVERIFY(!list.canClear());
        // Index 0 is already past the end of an empty list, so the menu's access function has to
        // answer null here.
        QCOMPARE(list.at(0), nullptr);
    }

    void qmlReadsTheItemAndTheMenu()
    {
        QQmlEngine engine;
        RadioButtonMenuItem item(QStringLiteral("Current Month"), nullptr);
        item.setKey(QStringLiteral("M"));
        RadioButtonMenu menu(nullptr);
        // The context properties must be set before create(), because the bindings look up these
        // names when the object is made. The engine does not take ownership of the two stack
        // objects.
        engine.rootContext()->setContextProperty(QStringLiteral("choice"), &item);
        engine.rootContext()->setContextProperty(QStringLiteral("menu"), &menu);

        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\n"
                          "QtObject {\n"
                          "  property string text: choice.key + '/' + choice.value + '/' + choice.isChoosable\n"
                          "  property int count: menu.menuItems.length\n"
                          "  property int selected: menu.selectedIndex\n"
                          "}\n",
                          QUrl());
        // A binding that fails does not make create() fail; it only raises a warning. Collecting
        // the warnings from before the creation turns such an error into a test failure.
        QStringList warnings;
        QObject::connect(&engine, &QQmlEngine::warnings, [&warnings](const QList<QQmlError>& list) {
            for (const QQmlError& e : list)
                warnings << e.toString();
        });
        // The caller owns the created object. Being declared last, it is destroyed before the menu
        // and item its bindings read.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        QCOMPARE(object->property("text").toString(), QStringLiteral("M/Current Month/true"));
        QCOMPARE(object->property("count").toInt(), 0);
        menu.setSelectedIndex(2);
        // The binding follows selectedIndexChanged at once, so no event loop has to run between
        // the setter and this check.
        QCOMPARE(object->property("selected").toInt(), 2);
    }
};

// Runs the tests with a QCoreApplication, without a GUI. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstRadioButtonMenu)
#include "tst_radiobuttonmenu.moc"
