#include "BufferedQueryWriter.h"

#include "DatabaseLog.h"
#include "SqliteInterface.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

BufferedQueryWriter::BufferedQueryWriter()
    : QObject(nullptr)
{
    m_flushTimer.setSingleShot(false);
}

BufferedQueryWriter::~BufferedQueryWriter() = default;

void BufferedQueryWriter::create(const QString& bufferFile, SqliteInterface* pOwner, int nFlushPeriodSecs,
                                 int nFirstFlushMs)
{
    m_bufferFile = bufferFile;
    m_pOwner = pOwner;
    m_flushPeriodSecs = nFlushPeriodSecs;
    connect(&m_flushTimer, &QTimer::timeout, this, &BufferedQueryWriter::processTimeoutFlush, Qt::UniqueConnection);
    m_flushTimer.setInterval(nFlushPeriodSecs * 1000);
    m_flushTimer.start();
    QTimer::singleShot(nFirstFlushMs, Qt::CoarseTimer, this, &BufferedQueryWriter::processTimeoutFlush);
}

QString BufferedQueryWriter::flushingFile() const
{
    return m_bufferFile.isEmpty() ? QString() : m_bufferFile + QStringLiteral(".flushing");
}

QString BufferedQueryWriter::sanitizedText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c.category() != QChar::Other_Control)
            out.append(c);
    }
    return out;
}

QString BufferedQueryWriter::sqlLiteral(const QVariant& value, bool* ok)
{
    if (ok)
        *ok = true;
    switch (int(value.type())) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return QStringLiteral("NULL");
        return QString::number(d, 'g', 6);
    }
    case QMetaType::QString: {
        // Line breaks are written as char() terms so that every statement stays on one line
        // of the buffer file and a torn last line can never be mistaken for a whole one.
        const QString text = sanitizedText(value.toString());
        QString out = QStringLiteral("'");
        for (const QChar c : text) {
            if (c == QLatin1Char('\'')) {
                out += QStringLiteral("''");
            } else if (c == QLatin1Char('\n')) {
                out += QStringLiteral("'||char(10)||'");
            } else if (c == QLatin1Char('\r')) {
                out += QStringLiteral("'||char(13)||'");
            } else {
                out += c;
            }
        }
        out += QLatin1Char('\'');
        return out;
    }
    default:
        if (ok)
            *ok = false;
        return QString();
    }
}

void BufferedQueryWriter::prepareQuery(const QString& strTemplate)
{
    m_statement.clear();
    m_statement.append({ strTemplate, false });
}

void BufferedQueryWriter::bindValue(const QString& strPlaceholder, const QVariant& value)
{
    bool ok = false;
    const QString literal = sqlLiteral(value, &ok);
    if (!ok) {
        qCCritical(lcDb) << "BufferedQueryWriter::bindValue() unsupported value type" << value.userType();
        return;
    }
    if (strPlaceholder.isEmpty())
        return;
    // Only template text is searched: a literal bound earlier is never looked into.
    QVector<Segment> result;
    for (const Segment& seg : qAsConst(m_statement)) {
        if (seg.literal) {
            result.append(seg);
            continue;
        }
        int from = 0;
        int searchFrom = 0;
        int pos;
        while ((pos = seg.text.indexOf(strPlaceholder, searchFrom)) >= 0) {
            const int end = pos + strPlaceholder.size();
            if (end < seg.text.size() && isIdentifierChar(seg.text.at(end))) {
                searchFrom = pos + 1; // a longer placeholder that merely starts alike
                continue;
            }
            result.append({ seg.text.mid(from, pos - from), false });
            result.append({ literal, true });
            from = searchFrom = end;
        }
        result.append({ seg.text.mid(from), false });
    }
    m_statement = result;
}

bool BufferedQueryWriter::addQuery()
{
    static const QRegularExpression unbound(QStringLiteral(":[A-Za-z_]"));
    QString sql;
    for (const Segment& seg : qAsConst(m_statement)) {
        if (!seg.literal && seg.text.contains(unbound)) {
            qCCritical(lcDb) << "BufferedQueryWriter::addQuery() statement has an unbound placeholder";
            return false;
        }
        sql += seg.text;
    }
    return addSql(sql);
}

bool BufferedQueryWriter::addSql(const QString& strSql)
{
    const QString sql = strSql.trimmed();
    if (sql.isEmpty())
        return false;
    if (sql.contains(QLatin1Char('\n')) || sql.contains(QLatin1Char('\r'))) {
        qCCritical(lcDb) << "BufferedQueryWriter::addSql() statement spans lines, not buffered";
        return false;
    }
    if (!m_held.isEmpty() || !appendLine(sql))
        hold(sql);
    return true;
}

bool BufferedQueryWriter::appendLine(const QString& sql)
{
    const QByteArray path = QFile::encodeName(m_bufferFile);
    const int fd
        = m_bufferFile.isEmpty() ? -1 : ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        qCCritical(lcDb).noquote() << "BufferedQueryWriter::addSql() cannot append SQL to buffer file" << m_bufferFile;
        return false;
    }
    QByteArray line;
    // A line torn by a crash is closed first, so the new statement is never glued to it.
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, size - 1) == 1 && last != '\n')
            line.append('\n');
    }
    line.append(sql.toUtf8());
    line.append('\n');
    // The whole line in one write() (repeated only after a short write): it lands whole or,
    // after a crash mid-write, torn, never interleaved with another append. A failed write
    // (disc full) is cut off again, so the file never ends in half a statement we gave up on.
    const bool ok = writeAll(fd, line);
    if (!ok && size >= 0 && ::ftruncate(fd, size) != 0)
        qCWarning(lcDb) << "BufferedQueryWriter::addSql() cannot cut off a failed append";
    ::close(fd);
    if (!ok) {
        qCCritical(lcDb).noquote() << "BufferedQueryWriter::addSql() cannot append SQL to buffer file" << m_bufferFile;
        return false;
    }
    return true;
}

void BufferedQueryWriter::hold(const QString& sql)
{
    m_held.append(sql);
    if (m_held.size() <= m_maxHeld)
        return;
    const int dropped = m_held.size() - m_maxHeld;
    m_held.erase(m_held.begin(), m_held.begin() + dropped);
    qCCritical(lcDb) << "BufferedQueryWriter::addSql() SQL buffer full," << dropped << "oldest statements dropped";
    emit statementsLost(dropped);
}

bool BufferedQueryWriter::runHeldStatements()
{
    if (m_held.isEmpty())
        return true;
    const SqliteInterface::ExecResult result
        = m_pOwner->executeSqlStatements(m_held, SqliteInterface::SkipFailingStatements);
    if (!result.committed) {
        qCCritical(lcDb) << "BufferedQueryWriter::flush() cannot write" << m_held.size() << "held statements";
        return false;
    }
    qCInfo(lcDb) << "BufferedQueryWriter::flush() wrote" << m_held.size() << "statements held in memory";
    m_held.clear();
    return result.failed == 0;
}

bool BufferedQueryWriter::flush()
{
    if (m_flushing) {
        // Requested while a flush waits for the database: the running flush takes another round.
        m_flushAgain = true;
        qCDebug(lcDb) << "BufferedQueryWriter::flush() merged into the running flush";
        return false;
    }
    m_flushing = true;
    bool ok = true;
    do {
        m_flushAgain = false;
        ok = flushOnce();
    } while (ok && m_flushAgain);
    m_flushing = false;
    return ok;
}

bool BufferedQueryWriter::flushOnce()
{
    if (m_bufferFile.isEmpty() || !m_pOwner)
        return false;
    // What an earlier flush could not deliver (database not reachable, crash) goes first.
    // A file whose run fails stays for the next flush; skipped statements end its run all the same.
    bool ok = true;
    if (QFile::exists(flushingFile()) && !runFlushingFile()) {
        if (QFile::exists(flushingFile()))
            return false;
        ok = false;
    }
    if (QFile::exists(m_bufferFile)) {
        if (!QFile::rename(m_bufferFile, flushingFile())) {
            qCCritical(lcDb).noquote() << "BufferedQueryWriter::flush() cannot flush SQL buffer file" << m_bufferFile;
            return false;
        }
        if (!runFlushingFile()) {
            if (QFile::exists(flushingFile()))
                return false;
            ok = false;
        }
    }
    // Held statements are newer than the files and go straight to the database.
    return runHeldStatements() && ok;
}

bool BufferedQueryWriter::runFlushingFile()
{
    QFile file(flushingFile());
    if (!file.open(QIODevice::ReadOnly)) {
        qCCritical(lcDb).noquote() << "BufferedQueryWriter::flush() cannot flush SQL buffer file" << file.fileName();
        return false;
    }
    const QByteArray content = file.readAll();
    file.close();

    QStringList statements;
    int torn = 0;
    int from = 0;
    while (from < content.size()) {
        const int nl = content.indexOf('\n', from);
        if (nl < 0) {
            qCWarning(lcDb) << "BufferedQueryWriter::flush() skipped a torn last line of" << content.size() - from
                            << "bytes";
            break;
        }
        const QString line = QString::fromUtf8(content.constData() + from, nl - from).trimmed();
        from = nl + 1;
        if (line.isEmpty())
            continue;
        // Every buffered statement ends in ";": anything else is the torn rest of a crashed append.
        if (!line.endsWith(QLatin1Char(';'))) {
            qCWarning(lcDb) << "BufferedQueryWriter::flush() skipped a torn line of" << line.size() << "characters";
            ++torn;
            continue;
        }
        statements.append(line);
    }

    const SqliteInterface::ExecResult result
        = m_pOwner->executeSqlStatements(statements, SqliteInterface::SkipFailingStatements);
    if (!result.committed) {
        // Kept for the next flush: nothing of it reached the database.
        qCCritical(lcDb).noquote() << "BufferedQueryWriter::flush() cannot flush SQL buffer file" << m_bufferFile;
        return false;
    }
    QFile::remove(flushingFile());
    if (result.failed + torn > 0) {
        qCCritical(lcDb).noquote() << "BufferedQueryWriter::flush() flush SQL buffer file" << m_bufferFile << "with"
                                   << result.failed + torn << "failed statements skipped";
        return false;
    }
    qCInfo(lcDb).noquote() << "BufferedQueryWriter::flush() flush SQL buffer file" << m_bufferFile;
    return true;
}

void BufferedQueryWriter::processTimeoutFlush()
{
    flush();
}
