/*
 * Pins down what JsonKeyCheck::check() answers for a byte text and how JsonHelper builds on it.
 * One large table gives check() texts with the expected result and byte offset; two more tests
 * hold its depth limit against Qt's parser and its escapes against the JSON grammar. The last
 * tests cover JsonHelper: client text is refused for the same faults and otherwise parsed as
 * QJsonDocument parses it, while a file with a repeated key is accepted. The tests share no state.
 */
#include "JsonHelper.h"
#include "JsonKeyCheck.h"

#include <QtTest>

using Runel::JsonKeyCheck;

// Needed so that QTest::addColumn() and QFETCH can carry the enum. The macro has to stand outside
// any namespace and before the first use.
Q_DECLARE_METATYPE(JsonKeyCheck::Result)

namespace {

// nested(3) is "[[[]]]". The opening brackets fill offsets 0 to depth - 1, so the first bracket
// beyond a limit of N stands at offset N, which is what the depth rows expect.
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

// Qt Test runs the private slots in turn. A slot ending in _data is no test: it fills the table
// for the slot named before that ending, which then runs once per row, so the two names must
// change together.
class TstJsonKeyCheck : public QObject
{
    Q_OBJECT

private slots:
    void check_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<JsonKeyCheck::Result>("expected");
        // A byte index from 0, not a character index; -1 goes with Unique. A repeated key is
        // reported at the opening quote of its second appearance, a stray byte or bad escape where
        // it begins.
        QTest::addColumn<int>("offset");
        const auto unique = JsonKeyCheck::Result::Unique;
        const auto repeated = JsonKeyCheck::Result::RepeatedKey;
        const auto notStrict = JsonKeyCheck::Result::NotStrict;
        QTest::newRow("flat") << QByteArray(R"({"msgType":"Ping","page":1})") << unique << -1;
        // The brace is 0, the first member takes 1 to 16, "o" with its value 18 to 30, and commas
        // stand at 17 and 31, so the second "o" opens at 32. The two inner "a" belong to different
        // objects and are no repeat.
        QTest::newRow("object value repeated")
            << QByteArray(R"({"msgType":"Ping","o":{"a":"x"},"o":{"a":"y"}})") << repeated << 32;
        QTest::newRow("array value repeated") << QByteArray(R"({"a":[1,{"b":2}],"a":[3]})") << repeated << 17;
        QTest::newRow("number repeated") << QByteArray(R"({"a":1, "a" :2})") << repeated << 8;
        QTest::newRow("empty key repeated") << QByteArray(R"({"":1,"":2})") << repeated << 6;
        QTest::newRow("repeated deep inside") << QByteArray(R"([{"x":{"y":[{"k":1,"k":2}]}}])") << repeated << 19;
        // Names are compared within one object. Here "a" appears four times, but in four objects.
        QTest::newRow("same key in sibling objects")
            << QByteArray(R"([{"a":1},{"a":2},{"a":{"a":3}}])") << unique << -1;
        QTest::newRow("same key in parent and child") << QByteArray(R"({"a":{"a":{"a":1}},"b":2})") << unique << -1;
        // The outer object must get its own names back when a nested one closes: the inner "b" and
        // "c" do not clash with the outer ones, yet the outer "a" at 1 still clashes with the one
        // at 37.
        QTest::newRow("key again after a nested object")
            << QByteArray(R"({"a":{"b":1,"c":2},"b":3,"c":{"a":4},"a":5})") << repeated << 37;
        QTest::newRow("case differs") << QByteArray(R"({"Ping":1,"ping":2})") << unique << -1;
        QTest::newRow("keys inside a string value")
            << QByteArray("{\"s\":\"{\\\"a\\\":1,\\\"a\\\":2}\",\"t\":\"x\"}") << unique << -1;
        QTest::newRow("escaped quote in key") << QByteArray("{\"a\\\"\":1,\"a\":2}") << unique << -1;
        QTest::newRow("escaped quote in both keys") << QByteArray("{\"a\\\"b\":1,\"a\\\"b\":2}") << repeated << 10;
        // Two backslashes are one escaped backslash, so the quote after them closes the name.
        // Taking that quote for an escaped one would run the string on past the colon.
        QTest::newRow("escaped backslash ends key") << QByteArray("{\"a\\\\\":{},\"a\":{}}") << unique << -1;
        QTest::newRow("escaped backslash both") << QByteArray("{\"a\\\\\":{},\"a\\\\\":{}}") << repeated << 10;
        QTest::newRow("unicode escape spells letter") << QByteArray("{\"A\":{},\"\\u0041\":{}}") << repeated << 8;
        // The é has to reach the array as the UTF-8 bytes C3 A9, so this file must be saved and
        // compiled as UTF-8.
        QTest::newRow("lower-case hex digits") << QByteArray("{\"\\u00e9\":{},\"é\":{}}") << repeated << 13;
        QTest::newRow("slash escaped") << QByteArray("{\"a/b\":1,\"a\\/b\":2}") << repeated << 9;
        QTest::newRow("line feed two ways") << QByteArray("{\"\\n\":1,\"\\u000A\":2}") << repeated << 8;
        QTest::newRow("surrogate pair and raw UTF-8")
            << QByteArray("{\"\\ud83d\\ude00\":{},\"\xF0\x9F\x98\x80\":{}}") << repeated << 19;
        QTest::newRow("different escapes") << QByteArray("{\"\\u0041\":1,\"\\u0042\":2}") << unique << -1;
        QTest::newRow("after an array of strings") << QByteArray(R"({"a":["b","a"],"b":1})") << unique << -1;
        QTest::newRow("string with colon and comma") << QByteArray("{\"a\":\"x,\\\"a\\\":y\",\"b\":1}") << unique << -1;
        QTest::newRow("valid scalars and nesting")
            << QByteArray("{\"n\":[-0,1E+2,0.5e-3,12],\"t\":true,\"f\":false,\"z\":null,\"o\":{},\"a\":[]}") << unique
            << -1;
        QTest::newRow("all JSON white space") << QByteArray(" \t\r\n{ \"a\" :\t1 ,\n\"b\":[ ]\r} \n") << unique << -1;
        QTest::newRow("top-level scalar") << QByteArray("\"text\"") << unique << -1;
        // An escaped NUL passes in a value, though rows further down refuse it in a name. DEL is
        // 0x7F, outside the range below 0x20 that JSON bans from strings in raw form.
        QTest::newRow("raw DEL and escaped NUL in a value")
            << QByteArray("{\"a\":\"\x7f\\u0000\",\"\x7f\":1}") << unique << -1;
        // What the parser reads as one name and a loose reading as two.
        QTest::newRow("backslash before a high byte") << QByteArray("{\"\\\xC3"
                                                                    "a\":{},\"\\uD7BF\\uDFC3a\":{}}")
                                                      << notStrict << 2;
        // QString::fromUtf8 drops a byte-order mark that opens a string held as UTF-8, and
        // the writer spells an escaped one raw: a string may not open with one.
        QTest::newRow("BOM opens a name beside the plain one") << QByteArray("{\"\xEF\xBB\xBF"
                                                                             "a\":1,\"a\":2}")
                                                               << notStrict << 2;
        // The literal is split because a C++ hex escape runs on through hex digits and would
        // swallow the letter a. The offset is 8, the mark itself, not 7, the quote before it.
        QTest::newRow("BOM opens the second name") << QByteArray("{\"a\":1,\"\xEF\xBB\xBF"
                                                                 "a\":2}")
                                                   << notStrict << 8;
        QTest::newRow("BOM opens a name, escaped beside") << QByteArray("{\"\xEF\xBB\xBF"
                                                                        "a\":{},\"\\uFEFFa\":{}}")
                                                          << notStrict << 2;
        QTest::newRow("escaped BOM opens a name") << QByteArray("{\"\\uFEFFState\":1}") << notStrict << 2;
        QTest::newRow("escaped BOM in lower case") << QByteArray("{\"\\ufeffState\":1}") << notStrict << 2;
        QTest::newRow("two BOMs open a name") << QByteArray("{\"\xEF\xBB\xBF\xEF\xBB\xBF"
                                                            "a\":1,\"\xEF\xBB\xBF"
                                                            "a\":2}")
                                              << notStrict << 2;
        QTest::newRow("BOM alone as a name") << QByteArray("{\"\xEF\xBB\xBF\":1,\"\":2}") << notStrict << 2;
        QTest::newRow("BOM before an escape")
            << QByteArray("{\"\xEF\xBB\xBF\\n\":1,\"\\uFEFF\\u000A\":2}") << notStrict << 2;
        QTest::newRow("BOM opens a value") << QByteArray("{\"a\":\"\xEF\xBB\xBF"
                                                         "x\"}")
                                           << notStrict << 6;
        QTest::newRow("escaped BOM opens a value") << QByteArray("[\"x\",\"\\uFEFF\"]") << notStrict << 6;
        QTest::newRow("cut BOM opens a name") << QByteArray("{\"\xEF\xBB"
                                                            "a\":1}")
                                              << notStrict << 2;
        // After another character the mark is ordinary content, so its raw and escaped spellings
        // mean the same and the second name is a repeat.
        QTest::newRow("BOM after an escape")
            << QByteArray("{\"\\n\xEF\xBB\xBF\":1,\"\\n\\ufeff\":2}") << repeated << 11;
        QTest::newRow("BOM within names") << QByteArray("{\"a\xEF\xBB\xBF\":1,\"a\\uFEFF\":2}") << repeated << 10;
        QTest::newRow("BOM within a name beside the plain one") << QByteArray("{\"a\xEF\xBB\xBF"
                                                                              "b\":1,\"ab\":2}")
                                                                << unique << -1;
        QTest::newRow("BOM within a value") << QByteArray("{\"a\":\"x\xEF\xBB\xBF\"}") << unique << -1;
        QTest::newRow("noncharacters are characters")
            << QByteArray("{\"\xEF\xBF\xBE\":1,\"\\uFDD0\":2,\"\\uFFFE\":3}") << repeated << 20;
        // Qt orders names by code unit or by code point, as each is held: an object may not
        // mix names beyond U+FFFF with names from U+E000 on.
        QTest::newRow("U+FFFF beside U+10FFFF")
            << QByteArray("{\"\xEF\xBF\xBF\":1,\"\\uDBFF\\uDFFF\":2}") << notStrict << 9;
        // U+1F600 is D83D DE00 in UTF-16, so by code unit it sorts before U+E000 and by code point
        // after it. The fault is put at 17, the quote of the name that completes the mix.
        QTest::newRow("emoji beside U+E000")
            << QByteArray("{\"a\xF0\x9F\x98\x80\":1,\"b\":2,\"a\\uE000\":3}") << notStrict << 17;
        QTest::newRow("one name holding both") << QByteArray("{\"\\uE000\xF0\x9F\x98\x80\":1}") << notStrict << 1;
        QTest::newRow("the two in sibling objects")
            << QByteArray("[{\"\xEF\xBF\xBF\":1},{\"\\uDBFF\\uDFFF\":2}]") << unique << -1;
        QTest::newRow("the two in parent and child")
            << QByteArray("{\"\xEF\xBF\xBF\":{\"\xF0\x9F\x98\x80\":1}}") << unique << -1;
        QTest::newRow("the two in a value") << QByteArray("{\"a\":\"\\uFFFF\\uD83D\\uDE00\"}") << unique << -1;
        // U+D7FF lies just below the surrogates, so both orders put it before U+1F600 and nothing
        // conflicts.
        QTest::newRow("U+D7FF beside beyond")
            << QByteArray("{\"\xED\x9F\xBF\":1,\"\xF0\x9F\x98\x80\":2}") << unique << -1;
        // Without the size of 15 the array would end at the first NUL. A raw NUL is reported where
        // it stands, an escaped one, as in the next two rows, at the opening quote of its name.
        QTest::newRow("raw NUL in names") << QByteArray("{\"\0o\":1,\"\0p\":2}", 15) << notStrict << 2;
        QTest::newRow("escaped NUL in a name") << QByteArray("{\"o\":1,\"\\u0000p\":2}") << notStrict << 7;
        QTest::newRow("escaped NUL ends a name") << QByteArray("{\"o\\u0000\":1}") << notStrict << 1;
        QTest::newRow("raw control in a name") << QByteArray("{\"a\x01\":1}") << notStrict << 3;
        QTest::newRow("raw tab in a value") << QByteArray("{\"a\":\"\t\"}") << notStrict << 6;
        QTest::newRow("raw line feed in a name") << QByteArray("{\"\n\":1,\"\\n\":2}") << notStrict << 2;
        QTest::newRow("raw unit separator") << QByteArray("[\"\x1f\"]") << notStrict << 2;
        QTest::newRow("lone high surrogate") << QByteArray("{\"\\uD800\":1}") << notStrict << 2;
        // A high surrogate needs a low one right after it. The fault is put at the first escape,
        // offset 2, not at the letter's escape at 8.
        QTest::newRow("high surrogate before a letter") << QByteArray("{\"\\uD800\\u0041\":1}") << notStrict << 2;
        QTest::newRow("lone low surrogate") << QByteArray("[\"\\uDC00\"]") << notStrict << 2;
        QTest::newRow("short unicode escape") << QByteArray("[\"\\u12\"]") << notStrict << 2;
        QTest::newRow("continuation byte alone") << QByteArray("{\"\x80\":1}") << notStrict << 2;
        QTest::newRow("overlong slash") << QByteArray("{\"\xC0\xAF\":1}") << notStrict << 2;
        // E0 83 A9 would decode to U+00E9, whose proper form is the shorter C3 A9; UTF-8 permits
        // just the shortest form.
        QTest::newRow("overlong three bytes") << QByteArray("{\"\xE0\x83\xA9\":1}") << notStrict << 2;
        QTest::newRow("encoded surrogate") << QByteArray("{\"\xED\xA0\x80\":1}") << notStrict << 2;
        QTest::newRow("beyond U+10FFFF") << QByteArray("{\"\xF4\x90\x80\x80\":1}") << notStrict << 2;
        QTest::newRow("cut UTF-8 before the quote") << QByteArray("{\"\xE2\x82\":1}") << notStrict << 2;
        QTest::newRow("Latin-1 byte") << QByteArray("{\"\xE9\":1}") << notStrict << 2;
        QTest::newRow("BOM before the text") << QByteArray("\xEF\xBB\xBF{}") << notStrict << 0;
        QTest::newRow("form feed as space") << QByteArray("{\f}") << notStrict << 1;
        QTest::newRow("trailing comma") << QByteArray("{\"a\":1,}") << notStrict << 7;
        // A leading 0 is a whole number by itself, so the digit at 2 is what cannot follow. In the
        // bare fraction the fault is at 3, where a digit is due.
        QTest::newRow("leading zero") << QByteArray("[01]") << notStrict << 2;
        QTest::newRow("plus sign") << QByteArray("[+1]") << notStrict << 1;
        QTest::newRow("bare fraction") << QByteArray("[1.]") << notStrict << 3;
        QTest::newRow("NaN") << QByteArray("[NaN]") << notStrict << 1;
        QTest::newRow("single quotes") << QByteArray("{'a':1}") << notStrict << 1;
        QTest::newRow("missing colon") << QByteArray("{\"a\" 1}") << notStrict << 5;
        QTest::newRow("missing comma") << QByteArray("[1 2]") << notStrict << 3;
        QTest::newRow("wrong bracket") << QByteArray("{\"a\":1]") << notStrict << 6;
        // A text that ends too early is reported at its length: 7 here, 5 in the next row, 0 for
        // the empty text.
        QTest::newRow("unclosed") << QByteArray("{\"a\":[1") << notStrict << 7;
        QTest::newRow("unterminated string") << QByteArray("[\"abc") << notStrict << 5;
        QTest::newRow("two texts") << QByteArray("{}{}") << notStrict << 2;
        QTest::newRow("not JSON") << QByteArray("}}]],\"a\":") << notStrict << 0;
        QTest::newRow("empty") << QByteArray() << notStrict << 0;
        QTest::newRow("at the depth limit") << nested(JsonKeyCheck::MaxDepth) << unique << -1;
        QTest::newRow("beyond the depth limit")
            << nested(JsonKeyCheck::MaxDepth + 1) << JsonKeyCheck::Result::TooDeep << JsonKeyCheck::MaxDepth;
    }

    void check()
    {
        QFETCH(QByteArray, text);
        QFETCH(JsonKeyCheck::Result, expected);
        QFETCH(int, offset);
        // Starts at the value the Unique rows expect, so they pass whether check() leaves the
        // offset alone or writes -1.
        int found = -1;
        QCOMPARE(JsonKeyCheck::check(text, &found), expected);
        QCOMPARE(found, offset);
    }

    // The check refuses no depth that Qt's parser takes, and the parser takes none deeper.
    void depthLimitIsTheParsers()
    {
        QJsonParseError error{};
        // The two parses fix MaxDepth from both sides: a constant above the parser's limit fails
        // here, one below it fails at MaxDepth + 1.
        QVERIFY(!QJsonDocument::fromJson(nested(JsonKeyCheck::MaxDepth), &error).isNull());
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(QJsonDocument::fromJson(nested(JsonKeyCheck::MaxDepth + 1), &error).isNull());
        QCOMPARE(error.error, QJsonParseError::DeepNesting);
    }

    // JSON has nine escapes; the parser would take any other byte after a backslash as a
    // character of its own reading.
    void onlyJsonEscapesPass()
    {
        for (int byte = 0; byte < 256; ++byte) {
            const QByteArray escape = QByteArray("\\") + char(byte);
            // u needs four hex digits to be complete, hence 0041. For the quote the text is
            // ["\""], where the first inner quote is content and the second closes the string.
            const QByteArray text = "[\"" + escape + (byte == 'u' ? "0041" : "") + "\"]";
            const bool json = QByteArray("\"\\/bfnrtu").contains(char(byte)) && byte != 0;
            QCOMPARE(JsonKeyCheck::check(text), json ? JsonKeyCheck::Result::Unique : JsonKeyCheck::Result::NotStrict);
        }
    }

    void parseClientTextRefusesAsInvalid_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("offset");
        QTest::newRow("repeated key") << QByteArray(R"({"msgType":"Ping","o":{"a":"x"},"o":{"a":"y"}})")
                                      << int(QJsonParseError::IllegalValue) << 32;
        // RepeatedKey and NotStrict both come out as IllegalValue, so the offset is what tells a
        // caller where to look: the name's quote is at 18, the backslash at 19.
        QTest::newRow("not strict") << QByteArray("{\"msgType\":\"Ping\",\"\\\xC3\":1}")
                                    << int(QJsonParseError::IllegalValue) << 19;
        QTest::newRow("too deep") << nested(JsonKeyCheck::MaxDepth + 1) << int(QJsonParseError::DeepNesting)
                                  << JsonKeyCheck::MaxDepth;
        QTest::newRow("BOM opens a name") << QByteArray("{\"msgType\":\"Ping\",\"\xEF\xBB\xBF"
                                                        "msgType\":\"x\"}")
                                          << int(QJsonParseError::IllegalValue) << 19;
    }

    void parseClientTextRefusesAsInvalid()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, error);
        QFETCH(int, offset);
        // Starts as NoError, so a null document returned without an error filled in would fail the
        // comparison below.
        QJsonParseError found{};
        QVERIFY(JsonHelper::parseClientText(text, &found).isNull());
        QCOMPARE(int(found.error), error);
        QCOMPARE(found.offset, offset);
    }

    void parseClientTextTakesWhatTheParserTakes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("object") << QByteArray("{\"msgType\":\"Ping\",\"o\":{\"a\":[1,\"\\u0041\"]}}");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("BOM within a name") << QByteArray("{\"msg\xEF\xBB\xBFType\":\"Ping\"}");
    }

    void parseClientTextTakesWhatTheParserTakes()
    {
        QFETCH(QByteArray, text);
        QJsonParseError ours{};
        QJsonParseError toolkit{};
        QCOMPARE(JsonHelper::parseClientText(text, &ours), QJsonDocument::fromJson(text, &toolkit));
        // Two null documents are equal too, so the comparison above proves little unless both
        // parses also succeed.
        QCOMPARE(ours.error, QJsonParseError::NoError);
        QCOMPARE(toolkit.error, QJsonParseError::NoError);
    }

    // A file is ours or the system's, not a client's: it reads as the toolkit reads it,
    // the last of two members of one name winning.
    void readJsonFileReadsAsTheToolkit()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("EspFirmwareConfig.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray text = R"({"version":"1.0.0","file":"esp.bin","version":"1.2.0"})";
        file.write(text);
        // Bytes may sit in QFile's buffer until the file is closed, and readJsonFile() gets just
        // the path.
        file.close();
        QJsonObject object;
        QVERIFY(JsonHelper::readJsonFile(path, object));
        QCOMPARE(object, QJsonDocument::fromJson(text).object());
        QCOMPARE(object.value(QLatin1String("version")).toString(), QStringLiteral("1.2.0"));
    }
};

QTEST_GUILESS_MAIN(TstJsonKeyCheck)
#include "tst_jsonkeycheck.moc"
