/*
 * Pins down the wire format and the read rules of Message and its fields with small records
 * declared here. A write sets fields, calls serialize() and then looks at serializedData(); a read
 * passes bytes to deserialize() and then looks at the fields and the read position. Tests with a
 * _data() partner run once per row of its table. No record is shared between tests, so they can
 * run in any order.
 */
#include "ProtoApi.h"

#include <QtTest>

#include <functional>

using namespace ZyrProtocol::ProtoApi;

namespace {

// The quint8 base makes a field of this type one byte on the wire: Blue, 200, is written as C8.
enum class Colour : quint8 { Red = 1, Blue = 200 };

class OneU32 : public Message
{
public:
    // Passing this registers the field with its record. Members are initialised in declaration
    // order, so moving one changes the wire layout.
    DataFixed<quint32> value{ this };
};

class TwoU32 : public Message
{
public:
    DataFixed<quint32> first{ this };
    DataFixed<quint32> second{ this };
};

// The flag is byte 0, the string's count bytes 1 and 2, and its text starts at byte 3. With an
// empty text the record takes 1 + 2 + 0 + 8 + 1 = 12 bytes.
class Mixed : public Message
{
public:
    DataFixed<bool> flag{ this };
    DataString text{ this };
    DataFixed<quint64> big{ this };
    DataFixed<Colour> colour{ this };
};

class NoFields : public Message
{ };

} // namespace

using Producer = std::function<QByteArray()>;
// Lets a Producer be stored as a column of the test table and fetched back by type.
Q_DECLARE_METATYPE(Producer)

class TstProtoApi : public QObject
{
    Q_OBJECT

private slots:
    void wireForms_data()
    {
        QTest::addColumn<Producer>("produce");
        QTest::addColumn<QByteArray>("expected");

        // The low byte goes first: 0x5AA55AA5 becomes A5 5A A5 5A.
        QTest::newRow("u32 0x5AA55AA5") << Producer([] {
            OneU32 r;
            r.value.setValue(0x5AA55AA5);
            r.serialize();
            return r.serializedData();
        }) << QByteArray::fromHex("A55AA55A");
        QTest::newRow("empty string") << Producer([] {
            Mixed r;
            r.serialize();
            return r.serializedData().mid(1, 2);
        }) << QByteArray::fromHex("0000");
        // 300 is 0x012C, so the count is 2C 01; mid() skips the flag and takes 2 + 300 bytes.
        QTest::newRow("300-byte string") << Producer([] {
            Mixed r;
            r.text.setValue(QByteArray(300, 'x'));
            r.serialize();
            return r.serializedData().mid(1, 302);
        }) << QByteArray::fromHex("2C01") + QByteArray(300, 'x');
        QTest::newRow("fields in declaration order") << Producer([] {
            Mixed r;
            r.flag.setValue(true);
            r.text.setValue("ab");
            r.big.setValue(0x0102030405060708ull);
            r.colour.setValue(Colour::Blue);
            r.serialize();
            return r.serializedData();
        }) << QByteArray::fromHex("01 0200 6162 0807060504030201 C8");
        QTest::newRow("no fields") << Producer([] {
            NoFields r;
            r.serialize();
            return r.serializedData();
        }) << QByteArray();
    }

    void wireForms()
    {
        QFETCH(Producer, produce);
        QFETCH(QByteArray, expected);
        // Compared as hex so that a failure prints readable bytes.
        QCOMPARE(produce().toHex(' '), expected.toHex(' '));
    }

    void topLevelRead_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<quint32>("value");
        QTest::addColumn<bool>("endMismatch");

        QTest::newRow("exact") << QByteArray::fromHex("01000000") << true << 1u << false;
        QTest::newRow("little-endian") << QByteArray::fromHex("A55AA55A") << true << 0x5AA55AA5u << false;
        QTest::newRow("three bytes") << QByteArray::fromHex("010000") << false << 0u << false;
        QTest::newRow("empty") << QByteArray() << false << 0u << false;
        // The value is read before the end check fails, hence 1 here but 0 for the short inputs.
        QTest::newRow("five bytes") << QByteArray::fromHex("0100000000") << false << 1u << true;
    }

    void topLevelRead()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, ok);
        QFETCH(quint32, value);
        QFETCH(bool, endMismatch);

        // Has to be announced before the read; an announced warning that never comes also fails
        // the test.
        if (endMismatch)
            QTest::ignoreMessage(QtWarningMsg, "Message::deserialize() parsed data not matching to message end");
        OneU32 r;
        QCOMPARE(r.deserialize(input), ok);
        QCOMPARE(r.value.value(), value);
        // The record keeps the input as its buffer even when the read failed.
        QCOMPARE(r.serializedData(), input);
    }

    void recordWithoutFieldsAcceptsOnlyEmptyInput()
    {
        NoFields r;
        QVERIFY(r.deserialize(QByteArray()));
        QTest::ignoreMessage(QtWarningMsg, "Message::deserialize() parsed data not matching to message end");
        QVERIFY(!r.deserialize(QByteArray(1, '\0')));
    }

    void stringCountBeyondTheDataFails_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("count 3, two bytes") << QByteArray::fromHex("01 0300 6162");
        QTest::newRow("count byte only") << QByteArray::fromHex("01 03");
        QTest::newRow("count 65535, nothing") << QByteArray::fromHex("01 FFFF");
    }

    // The flag precedes the string, so it keeps the 01 it read although the record as a whole
    // fails.
    void stringCountBeyondTheDataFails()
    {
        QFETCH(QByteArray, input);
        Mixed r;
        QVERIFY(!r.deserialize(input));
        QVERIFY(r.flag.value());
        QVERIFY(r.text.value().isEmpty());
    }

    // Four bytes fill the first field and two are left for the second. The failed read takes
    // neither: the position stays at 4, not 6, and the second field keeps 22.
    void shortReadKeepsThePositionAndLaterValues()
    {
        TwoU32 r;
        r.first.setValue(11);
        r.second.setValue(22);
        QVERIFY(!r.deserialize(QByteArray::fromHex("05000000 0600")));
        QCOMPARE(r.first.value(), 5u);
        QCOMPARE(r.second.value(), 22u);
        QCOMPARE(r.readPosition(), 4u);
    }

    // Asking for nothing succeeds even at the end of the data and with a null target, while one
    // byte more fails without moving the position.
    void zeroByteReadSucceedsEverywhere()
    {
        OneU32 r;
        QVERIFY(r.deserialize(QByteArray::fromHex("01000000")));
        QCOMPARE(r.remaining(), 0u);
        QVERIFY(r.deserializeData(nullptr, 0));
        char byte = 0;
        QVERIFY(!r.deserializeData(&byte, 1));
        QCOMPARE(r.readPosition(), 4u);
    }

    // The outer record has no fields, so its failed read still loads the nine bytes and leaves the
    // position at 0. The nested read takes 4 + 4 of them from there and, unlike a read from bytes,
    // accepts the one left over.
    void nestedReadStopsInsideTheOuterBuffer()
    {
        NoFields outer;
        QTest::ignoreMessage(QtWarningMsg, "Message::deserialize() parsed data not matching to message end");
        QVERIFY(!outer.deserialize(QByteArray::fromHex("07000000 08000000 09")));
        TwoU32 inner;
        QVERIFY(inner.deserialize(outer));
        QCOMPARE(inner.first.value(), 7u);
        QCOMPARE(inner.second.value(), 8u);
        QCOMPARE(outer.readPosition(), 8u);
        QCOMPARE(outer.remaining(), 1u);
        // The nested record's own buffer is untouched.
        QVERIFY(inner.serializedData().isEmpty());
    }

    void sizeMatchesTheSerializedBytes()
    {
        Mixed r;
        r.text.setValue("hello");
        r.serialize();
        QCOMPARE(int(r.size()), r.serializedData().size());
        QCOMPARE(r.size(), 1u + 2u + 5u + 8u + 1u);
    }

    // A 02 reads as true and is written back as 02. Setting true again replaces it with 01,
    // although the value looks unchanged.
    void boolKeepsTheByteItWasReadWith()
    {
        Mixed r;
        const QByteArray input = QByteArray::fromHex("02 0000 0000000000000000 00");
        QVERIFY(r.deserialize(input));
        QVERIFY(r.flag.value());
        r.serialize();
        QCOMPARE(r.serializedData(), input);
        r.flag.setValue(true);
        r.serialize();
        QCOMPARE(r.serializedData().at(0), '\x01');
    }

    // FF names no Colour, yet the read succeeds and keeps the number.
    void enumerationsTakeAnyByte()
    {
        Mixed r;
        QVERIFY(r.deserialize(QByteArray::fromHex("00 0000 0000000000000000 FF")));
        QCOMPARE(static_cast<quint8>(r.colour.value()), quint8(0xFF));
    }

    // The count has 16 bits, so 65535 bytes is the most it can state; the setter drops the other
    // 4465 before anything is written.
    void overlongStringIsCutAtTheCountLimit()
    {
        Mixed r;
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^DataString::setValue\\(\\) value of 70000 bytes cut to 65535"));
        r.text.setValue(QByteArray(70000, 'z'));
        QCOMPARE(r.text.value().size(), 65535);
        r.serialize();
        QCOMPARE(r.serializedData().mid(1, 2), QByteArray::fromHex("FFFF"));
        Mixed back;
        QVERIFY(back.deserialize(r.serializedData()));
        QCOMPARE(back.text.value(), QByteArray(65535, 'z'));
    }

    // The copy takes the values and the serialized bytes, but its field list must still point at
    // its own members. Otherwise serializing b would write the text of a after the change.
    void assignmentCopiesValuesAndKeepsOwnFields()
    {
        Mixed a;
        a.flag.setValue(true);
        a.text.setValue("copy me");
        a.big.setValue(42);
        a.serialize();
        Mixed b;
        b = a;
        QCOMPARE(b.serializedData(), a.serializedData());
        QCOMPARE(b.fields().size(), 4);
        QCOMPARE(b.fields().at(1), static_cast<DataBase*>(&b.text));
        QCOMPARE(b.text.message(), static_cast<Message*>(&b));
        a.text.setValue("changed");
        b.serialize();
        Mixed expected;
        QVERIFY(expected.deserialize(b.serializedData()));
        QCOMPARE(expected.text.value(), QByteArray("copy me"));
    }

    void fieldWithoutOwnerRegistersNowhere()
    {
        DataFixed<quint32> loose(nullptr);
        loose.setValue(5);
        loose.serializeData();
        QVERIFY(!loose.deserializeData());
        QCOMPARE(loose.size(), 4u);
    }
};

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TstProtoApi)
#include "tst_protoapi.moc"
