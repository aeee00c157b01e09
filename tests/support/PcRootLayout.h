#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// The PC root that sim/pc-root.layout describes, laid out with file operations: the table
// that make-pc-root.sh reads too, so tests and the PC run never see different roots.
class PcRootLayout
{
public:
    // Reads the table and the stub body from <sourceDir>/sim; unreadable files and entries
    // or escapes the script would treat differently leave the layout invalid.
    explicit PcRootLayout(const QString& sourceDir);

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    // Lays out the root; withBoard adds the [board] part (make-pc-root.sh --full). Files
    // that exist are left alone.
    bool apply(const QString& root, bool withBoard, QString* error) const;

    // The text of a table entry with its escapes resolved, as printf %b gives it; false on
    // an escape outside \n, \0 (with up to three octal digits) and \\.
    static bool unescape(const QString& text, QByteArray* out);

private:
    struct Entry
    {
        QString kind;
        QString path;
        QByteArray text;
        bool board = false;
    };

    std::vector<Entry> m_entries;
    QByteArray m_stub;
    QString m_error;
};
