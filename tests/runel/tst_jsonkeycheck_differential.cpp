// The key check against Qt's parser over generated texts: objects whose names repeat in
// many spellings, strict and not. The generator knows how many members each text names,
// what each name means and which of them mean the same; the toolkit's parse is the oracle
// for the rule that matters: a text the check lets through keeps every member it names,
// and every view of it (iteration, keys(), lookups, the text written back) reads each
// name as the generator meant it, once.
#include "JsonKeyCheck.h"
#include "JsonMemberCount.h"
#include "JsonNamesAsRead.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

#include <algorithm>

using Runel::JsonKeyCheck;

namespace {

struct Spelling
{
    QByteArray bytes;
    bool strict = true;
};

// A character of a name: what it means to the parser where it is spelled strictly, and
// the ways to spell it.
struct Character
{
    QString meaning;
    QVector<Spelling> spellings;
};

QVector<Character> characters()
{
    const auto loose = [](const char* bytes, int size = -1) { return Spelling{ QByteArray(bytes, size), false }; };
    const auto strict = [](const char* bytes, int size = -1) { return Spelling{ QByteArray(bytes, size), true }; };
    return {
        { QStringLiteral("a"), { strict("a"), strict("\\u0061"), loose("\\a") } },
        { QStringLiteral("j"), { strict("j"), strict("\\u006a"), strict("\\u006A") } },
        { QStringLiteral("0"), { strict("0"), strict("\\u0030"), loose("\\0") } },
        { QStringLiteral("'"), { strict("'"), strict("\\u0027"), loose("\\'") } },
        { QStringLiteral("x"), { strict("x"), strict("\\u0078"), loose("\\x") } },
        { QStringLiteral("v"), { strict("v"), loose("\\v"), loose("\\U") } },
        { QStringLiteral("/"), { strict("/"), strict("\\/"), strict("\\u002f"), strict("\\u002F") } },
        { QStringLiteral("\""), { strict("\\\""), strict("\\u0022") } },
        { QStringLiteral("\\"), { strict("\\\\"), strict("\\u005c"), strict("\\u005C") } },
        { QStringLiteral("\n"), { strict("\\n"), strict("\\u000a"), strict("\\u000A"), loose("\n") } },
        { QStringLiteral("\t"), { strict("\\t"), strict("\\u0009"), loose("\t") } },
        { QStringLiteral("\x01"), { strict("\\u0001"), loose("\x01") } },
        { QStringLiteral("\x7f"), { strict("\x7f"), strict("\\u007f") } },
        { QString(QChar(0xE9)), { strict("\xC3\xA9"), strict("\\u00e9"), strict("\\u00E9"), loose("\xE0\x83\xA9") } },
        // A backslash before a byte of 0x80 or more: the parser reads U+D7BF U+DFC3.
        { QString(QChar(0xC3)), { strict("\xC3\x83"), strict("\\u00c3"), loose("\\\xC3") } },
        { QString(QChar(0xD7BF)) + QChar(0xDFC3), { loose("\\\xC3"), loose("\\uD7BF\\uDFC3") } },
        // The byte-order mark is a character to the parser, wherever it stands; its QString
        // view drops one that opens a string held as UTF-8.
        { QString(QChar(0xFEFF)), { strict("\xEF\xBB\xBF"), strict("\\uFEFF"), strict("\\ufeff") } },
        { QString(QChar(0xFFFF)), { strict("\xEF\xBF\xBF"), strict("\\uffff") } },
        { QString(QChar(0xFFFE)), { strict("\xEF\xBF\xBE"), strict("\\uFFFE") } },
        { QString(QChar(0xFDD0)), { strict("\xEF\xB7\x90"), strict("\\ufdd0") } },
        { QString(QChar(0xDBFF)) + QChar(0xDFFF), { strict("\xF4\x8F\xBF\xBF"), strict("\\uDBFF\\uDFFF") } },
        { QString(QChar(0xD83F)) + QChar(0xDFFE), { strict("\xF0\x9F\xBF\xBE"), strict("\\ud83f\\udffe") } },
        { QString(QChar(0xD83D)) + QChar(0xDE00),
          { strict("\xF0\x9F\x98\x80"), strict("\\ud83d\\ude00"), strict("\\uD83D\\uDE00"),
            loose("\xED\xA0\xBD\xED\xB8\x80") } },
        // Apart, so that two of them never make a pair.
        { QString(QChar(0xD800)), { loose("\\uD800!"), loose("\\udc00"), loose("\xED\xA0\x80") } },
        { QString(QChar(0)), { strict("\\u0000"), loose("\0", 1) } },
        { QString(QChar(0xFFFD)),
          { strict("\xEF\xBF\xBD"), loose("\x80"), loose("\xC0\xAF"), loose("\xF4\x90\x80\x80") } },
    };
}

// One generated text and what the generator knows of it.
struct Sample
{
    QByteArray text;
    int members = 0;
    bool strict = true;
    bool nulInName = false;
    bool opensWithByteOrderMark = false; // a string, name or value
    // An object names characters beyond U+FFFF and from U+E000 to U+FFFF, which Qt orders
    // two ways.
    bool namesOrderedTwoWays = false;
    bool repeated = false; // an object names two members that mean the same
    JsonObjectNames names; // as the generator meant them
};

class Generator
{
public:
    explicit Generator(quint32 seed)
        : m_random(seed)
        , m_characters(characters())
    {
    }

    Sample next()
    {
        m_sample = Sample();
        m_hostile = bounded(2) == 0;
        m_pool.clear();
        for (int i = 0, keys = 1 + bounded(4); i < keys; ++i) {
            QVector<int> name;
            const int length = bounded(4);
            while (name.size() < length) {
                const int index = bounded(m_characters.size());
                if (m_hostile || hasStrictSpelling(m_characters.at(index)))
                    name.append(index);
            }
            m_pool.append(name);
        }
        object(0);
        space();
        std::sort(m_sample.names.begin(), m_sample.names.end());
        return m_sample;
    }

private:
    int bounded(int n) { return int(m_random.bounded(quint32(n))); }

    static bool hasStrictSpelling(const Character& character)
    {
        for (const Spelling& spelling : character.spellings) {
            if (spelling.strict)
                return true;
        }
        return false;
    }

    const Spelling& pick(const Character& character)
    {
        const QVector<Spelling>& all = character.spellings;
        for (;;) {
            const Spelling& spelling = all.at(bounded(all.size()));
            if (spelling.strict || m_hostile)
                return spelling;
        }
    }

    void space()
    {
        static const char* const strictSpaces[] = { "", "", " ", "\n", "\t", "\r\n" };
        static const char* const looseSpaces[] = { "\f", "\v", "\xC2\xA0", "\xEF\xBB\xBF" };
        if (m_hostile && bounded(40) == 0) {
            m_sample.text += looseSpaces[bounded(4)];
            m_sample.strict = false;
        } else {
            m_sample.text += strictSpaces[bounded(6)];
        }
    }

    // Spells the characters; returns their meaning.
    QString string(const QVector<int>& name)
    {
        QString meaning;
        m_sample.text += '"';
        for (int index : name) {
            const Character& character = m_characters.at(index);
            const Spelling& spelling = pick(character);
            m_sample.text += spelling.bytes;
            m_sample.strict = m_sample.strict && spelling.strict;
            meaning += character.meaning;
        }
        m_sample.text += '"';
        m_sample.opensWithByteOrderMark = m_sample.opensWithByteOrderMark || meaning.startsWith(QChar(0xFEFF));
        return meaning;
    }

    void value(int depth)
    {
        switch (bounded(depth < 3 ? 9 : 7)) {
        case 0:
            m_sample.text += "true";
            break;
        case 1:
            m_sample.text += "null";
            break;
        case 2:
            m_sample.text += QByteArray::number(bounded(2000) - 1000);
            break;
        case 3:
            m_sample.text += "-12.5e3";
            break;
        case 4:
        case 5:
        case 6:
            string(m_pool.at(bounded(m_pool.size())));
            break;
        case 7:
            object(depth + 1);
            break;
        default:
            array(depth + 1);
            break;
        }
    }

    void array(int depth)
    {
        m_sample.text += '[';
        for (int i = 0, count = bounded(3); i < count; ++i) {
            if (i > 0)
                m_sample.text += ',';
            space();
            value(depth);
            space();
        }
        m_sample.text += ']';
    }

    void object(int depth)
    {
        m_sample.text += '{';
        QSet<QString> meanings;
        QStringList names;
        bool aboveSurrogates = false;
        bool beyondBmp = false;
        for (int i = 0, count = bounded(5); i < count; ++i) {
            if (i > 0)
                m_sample.text += ',';
            space();
            const QString meaning = string(m_pool.at(bounded(m_pool.size())));
            m_sample.nulInName = m_sample.nulInName || meaning.contains(QChar(0));
            m_sample.repeated = m_sample.repeated || meanings.contains(meaning);
            meanings.insert(meaning);
            names.append(meaning);
            for (const QChar c : meaning) {
                aboveSurrogates = aboveSurrogates || c.unicode() >= 0xE000;
                beyondBmp = beyondBmp || c.isSurrogate();
            }
            ++m_sample.members;
            space();
            m_sample.text += ':';
            space();
            value(depth);
            space();
        }
        m_sample.text += '}';
        names.sort();
        m_sample.names.append(names);
        m_sample.namesOrderedTwoWays = m_sample.namesOrderedTwoWays || (aboveSurrogates && beyondBmp);
    }

    QRandomGenerator m_random;
    const QVector<Character> m_characters;
    QVector<QVector<int>> m_pool;
    Sample m_sample;
    bool m_hostile = false;
};

QByteArray printable(const QByteArray& text)
{
    return text.toPercentEncoding("{}[]:,\"\\ ");
}

} // namespace

class TstJsonKeyCheckDifferential : public QObject
{
    Q_OBJECT

private slots:
    void checkAgreesWithTheParser()
    {
        // Fixed, so that a failure repeats; ZYR_JSON_SEED and ZYR_JSON_TEXTS explore further.
        const quint32 seed = qEnvironmentVariableIsSet("ZYR_JSON_SEED")
            ? quint32(qEnvironmentVariableIntValue("ZYR_JSON_SEED"))
            : 20261217u;
        const int texts
            = qEnvironmentVariableIsSet("ZYR_JSON_TEXTS") ? qEnvironmentVariableIntValue("ZYR_JSON_TEXTS") : 150000;
        Generator generator(seed);
        int passed = 0;
        int refusedAsRepeated = 0;
        int passedWithByteOrderMark = 0;
        for (int i = 0; i < texts; ++i) {
            const Sample sample = generator.next();
            const JsonKeyCheck::Result result = JsonKeyCheck::check(sample.text);
            const QByteArray where = "text " + QByteArray::number(i) + ": " + printable(sample.text);
            const bool clean
                = sample.strict && !sample.nulInName && !sample.opensWithByteOrderMark && !sample.namesOrderedTwoWays;
            if (result == JsonKeyCheck::Result::Unique) {
                ++passed;
                passedWithByteOrderMark += sample.text.contains("\xEF\xBB\xBF") ? 1 : 0;
                QJsonParseError error{};
                const QJsonDocument document = QJsonDocument::fromJson(sample.text, &error);
                QVERIFY2(error.error == QJsonParseError::NoError, where + " " + error.errorString().toUtf8());
                QVERIFY2(jsonMemberCount(document.object()) == sample.members, where);
                QVERIFY2(clean && !sample.repeated, where);
                JsonObjectNames names;
                const QString fault = jsonNamesAsRead(document, &names);
                QVERIFY2(fault.isEmpty(), where + " " + fault.toUtf8());
                QVERIFY2(names == sample.names, where);
                QVERIFY2(jsonTextNames(sample.text) == sample.names, where);
            } else if (clean) {
                QVERIFY2(sample.repeated, where);
                QVERIFY2(result == JsonKeyCheck::Result::RepeatedKey, where);
                ++refusedAsRepeated;
            }
        }
        qInfo("%d texts: %d passed, %d of them with a byte-order mark; %d refused as repeated", texts, passed,
              passedWithByteOrderMark, refusedAsRepeated);
        // The generator must reach both sides, or the run proves little.
        QVERIFY(passed > texts / 10);
        QVERIFY(refusedAsRepeated > texts / 10);
        QVERIFY(passedWithByteOrderMark > texts / 1000);
    }
};

QTEST_GUILESS_MAIN(TstJsonKeyCheckDifferential)
#include "tst_jsonkeycheck_differential.moc"
