#pragma once

#include <QObject>
#include <QString>

// One record of the statistics query: a recipe's grinds in the period, or one of the
// lifetime counters (mode name "COUNTERS").
class StatisticsRecord : public QObject
{
    Q_OBJECT

public:
    explicit StatisticsRecord(QObject* parent = nullptr);
    // A copy takes the five fields and the parent of the copied record.
    StatisticsRecord(const StatisticsRecord& other);
    StatisticsRecord& operator=(const StatisticsRecord& other);

    Q_INVOKABLE int portaFilterIndex() const { return m_portaFilterIndex; }
    Q_INVOKABLE QString modeName() const { return m_modeName; }
    Q_INVOKABLE QString name() const { return m_name; }
    Q_INVOKABLE unsigned shotsNum() const { return m_shotsNum; }
    Q_INVOKABLE unsigned grindTime100ths() const { return m_grindTime100ths; }

    void setPortaFilterIndex(int index) { m_portaFilterIndex = index; }
    void setModeName(const QString& modeName) { m_modeName = modeName; }
    void setName(const QString& name) { m_name = name; }
    void setShotsNum(unsigned shots) { m_shotsNum = shots; }
    void setGrindTime100ths(unsigned time100ths) { m_grindTime100ths = time100ths; }

private:
    int m_portaFilterIndex = 0;
    QString m_modeName;
    QString m_name;
    unsigned m_shotsNum = 0;
    unsigned m_grindTime100ths = 0;
};
