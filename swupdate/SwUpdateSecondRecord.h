#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The second place of the controller's record, beside the settings: it takes the record
// when /storage is full or read-only, or while another program holds the state file's lock
// too long, so such a /storage never makes a later start repeat a software switch. It is
// marked with the state file's content at the time it took the record: a later write of the
// state file, by any program, outranks it. Only a change of the content counts, never a
// touch or the same bytes written again.
class SwUpdateSecondRecord
{
public:
    static QString path();

    // Takes the record (a state file document); false, said once, when it cannot.
    bool write(const QByteArray& document);
    // The record, if there is one that reads whole.
    bool read(QJsonObject* content) const;
    void remove();
    // Removes the record when the state file was written after it took it; true then.
    bool removeIfOutranked(const QJsonObject& record);

private:
    static QString stateFileMark();
    static bool isSameContent(const QString& mark, const QString& now);

    bool m_fault = false;
    bool m_stuck = false;
};
