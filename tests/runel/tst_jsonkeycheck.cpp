#include "JsonHelper.h"
#include "JsonKeyCheck.h"

#include <QtTest>

using Runel::JsonKeyCheck;

Q_DECLARE_METATYPE(JsonKeyCheck::Result)

namespace {

QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

class TstJsonKeyCheck : public QObject
{
    Q_OBJECT

private slots:
    void check_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<JsonKeyCheck::Result>("expected");
        QTest::addColumn<int>("offset");
        const auto unique = JsonKeyCheck::Result::Unique;
        const auto repeated = JsonKeyCheck::Result::RepeatedKey;
        QTest::newRow("flat") << QByteArray(R"({"msgType":"Ping","page":1})") << unique << -1;
        QTest::newRow("object value repeated")
            << QByteArray(R"({"msgType":"Ping","o":{"a":"x"},"o":{"a":"y"}})") << repeated << 32;
        QTest::newRow("array value repeated") << QByteArray(R"({"a":[1,{"b":2}],"a":[3]})") << repeated << 17;
        QTest::newRow("number repeated") << QByteArray(R"({"a":1, "a" :2})") << repeated << 8;
        QTest::newRow("empty key repeated") << QByteArray(R"({"":1,"":2})") << repeated << 6;
        QTest::newRow("repeated deep inside") << QByteArray(R"([{"x":{"y":[{"k":1,"k":2}]}}])") << repeated << 19;
        QTest::newRow("same key in sibling objects")
            << QByteArray(R"([{"a":1},{"a":2},{"a":{"a":3}}])") << unique << -1;
        QTest::newRow("same key in parent and child") << QByteArray(R"({"a":{"a":{"a":1}},"b":2})") << unique << -1;
        QTest::newRow("key again after a nested object")
            << QByteArray(R"({"a":{"b":1,"c":2},"b":3,"c":{"a":4},"a":5})") << repeated << 37;
        QTest::newRow("case differs") << QByteArray(R"({"Ping":1,"ping":2})") << unique << -1;
        QTest::newRow("keys inside a string value")
            << QByteArray("{\"s\":\"{\\\"a\\\":1,\\\"a\\\":2}\",\"t\":\"x\"}") << unique << -1;
        QTest::newRow("escaped quote in key") << QByteArray("{\"a\\\"\":1,\"a\":2}") << unique << -1;
        QTest::newRow("escaped quote in both keys") << QByteArray("{\"a\\\"b\":1,\"a\\\"b\":2}") << repeated << 10;
        QTest::newRow("escaped backslash ends key") << QByteArray("{\"a\\\\\":{},\"a\":{}}") << unique << -1;
        QTest::newRow("escaped backslash both") << QByteArray("{\"a\\\\\":{},\"a\\\\\":{}}") << repeated << 10;
        QTest::newRow("unicode escape spells letter") << QByteArray("{\"A\":{},\"\\u0041\":{}}") << repeated << 8;
        QTest::newRow("lower-case hex digits") << QByteArray("{\"\\u00e9\":{},\"é\":{}}") << repeated << 13;
        QTest::newRow("slash escaped") << QByteArray("{\"a/b\":1,\"a\\/b\":2}") << repeated << 9;
        QTest::newRow("line feed two ways") << QByteArray("{\"\\n\":1,\"\\u000A\":2}") << repeated << 8;
        QTest::newRow("surrogate pair and raw UTF-8")
            << QByteArray("{\"\\ud83d\\ude00\":{},\"\xF0\x9F\x98\x80\":{}}") << repeated << 19;
        QTest::newRow("different escapes") << QByteArray("{\"\\u0041\":1,\"\\u0042\":2}") << unique << -1;
        QTest::newRow("after an array of strings") << QByteArray(R"({"a":["b","a"],"b":1})") << unique << -1;
        QTest::newRow("string with colon and comma") << QByteArray("{\"a\":\"x,\\\"a\\\":y\",\"b\":1}") << unique << -1;
        QTest::newRow("not JSON") << QByteArray("}}]],\"a\":") << unique << -1;
        QTest::newRow("empty") << QByteArray() << unique << -1;
        QTest::newRow("at the depth limit") << nested(JsonKeyCheck::MaxDepth) << unique << -1;
        QTest::newRow("beyond the depth limit")
            << nested(JsonKeyCheck::MaxDepth + 1) << JsonKeyCheck::Result::TooDeep << JsonKeyCheck::MaxDepth;
    }

    void check()
    {
        QFETCH(QByteArray, text);
        QFETCH(JsonKeyCheck::Result, expected);
        QFETCH(int, offset);
        int found = -1;
        QCOMPARE(JsonKeyCheck::check(text, &found), expected);
        QCOMPARE(found, offset);
    }

    // The check refuses no depth that Qt's parser takes, and the parser takes none deeper.
    void depthLimitIsTheParsers()
    {
        QJsonParseError error{};
        QVERIFY(!QJsonDocument::fromJson(nested(JsonKeyCheck::MaxDepth), &error).isNull());
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(QJsonDocument::fromJson(nested(JsonKeyCheck::MaxDepth + 1), &error).isNull());
        QCOMPARE(error.error, QJsonParseError::DeepNesting);
    }

    void parseRefusesRepeatedKeyAsInvalid()
    {
        QJsonParseError error{};
        const QJsonDocument document = JsonHelper::parse(R"({"msgType":"Ping","o":{"a":"x"},"o":{"a":"y"}})", &error);
        QVERIFY(document.isNull());
        QVERIFY(error.error != QJsonParseError::NoError);
        QCOMPARE(error.offset, 32);
        QVERIFY(JsonHelper::parse(nested(JsonKeyCheck::MaxDepth + 1), &error).isNull());
        QCOMPARE(error.error, QJsonParseError::DeepNesting);
    }

    void parseTakesWhatTheParserTakes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("object") << QByteArray("{\"msgType\":\"Ping\",\"o\":{\"a\":[1,\"\\u0041\"]}}");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("garbage") << QByteArray("{\"a\":");
        QTest::newRow("empty") << QByteArray();
    }

    void parseTakesWhatTheParserTakes()
    {
        QFETCH(QByteArray, text);
        QJsonParseError ours{};
        QJsonParseError toolkit{};
        QCOMPARE(JsonHelper::parse(text, &ours), QJsonDocument::fromJson(text, &toolkit));
        QCOMPARE(ours.error, toolkit.error);
        QCOMPARE(ours.offset, toolkit.offset);
    }

    // A settings or state file written by another party is outside text too.
    void readJsonFileRefusesRepeatedKey()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("state.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"State":{"a":1},"State":{"a":2}})");
        file.close();
        QJsonObject object;
        QVERIFY(!JsonHelper::readJsonFile(path, object));
        QVERIFY(object.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstJsonKeyCheck)
#include "tst_jsonkeycheck.moc"
