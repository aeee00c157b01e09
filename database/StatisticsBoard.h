/*
 * Declares a model that runs its query through a SqliteInterface it does not own. A caller sets
 * the database with create(), picks a period index and calls queryResults(); the outcome comes
 * back through the two process slots. QML sees the rows and the period choices as list properties
 * backed directly by the member lists, so the board has to outlive their use.
 */
#pragma once

#include "StatisticsBoardResult.h"
#include "TimePeriod.h"

#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>

class RadioButtonMenuItem;
class SqliteInterface;
class StatisticsRecord;

// The statistics screen's model: turns the records of the statistics query into display
// rows by section, and offers the choice of the period.
class StatisticsBoard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<StatisticsBoardResult> results READ qlpResults NOTIFY resultsChanged)
    Q_PROPERTY(QQmlListProperty<RadioButtonMenuItem> periodChoices READ qlpPeriodChoices NOTIFY periodChoicesChanged)
    Q_PROPERTY(
        int periodChoicesIndex READ periodChoicesIndex WRITE setPeriodChoicesIndex NOTIFY periodChoicesIndexChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    static int statisticsBoardResult_typeId;
    static int radioButtonMenuItem_typeId;

    explicit StatisticsBoard(QObject* parent = nullptr);
    ~StatisticsBoard() override;

    // Until this is called, queryResults() ends in an error text.
    void create(SqliteInterface* database);

    QQmlListProperty<StatisticsBoardResult> qlpResults();
    QQmlListProperty<RadioButtonMenuItem> qlpPeriodChoices();
    const QList<StatisticsBoardResult*>& results() const { return m_results; }
    const QList<RadioButtonMenuItem*>& periodChoices() const { return m_periodChoices; }

    int periodChoicesIndex() const { return m_periodChoicesIndex; }
    void setPeriodChoicesIndex(int index);
    // The period of the current index; an index outside the choices means the first one.
    TimePeriod::TimePeriodType currentPeriodType() const;

    QString errorText() const { return m_errorText; }
    bool isQueryRunning() const { return m_queryRunning; }
    int diskUsageMaxHours() const { return m_diskUsageMaxHours; }

    // May be called while a query runs: that one is aborted and replaced.
    Q_INVOKABLE void queryResults();

    // Display texts.
    static QString formatShots(quint64 shots);
    static QString formatTime(quint64 seconds);
    static int discUsageHours(unsigned grindTime100ths);

public slots:
    void processQueryFinish();
    void processQueryAbort();
    void setDiskUsageMaxHours(int maxHours);

signals:
    void resultsChanged();
    void periodChoicesChanged();
    void periodChoicesIndexChanged();
    void errorTextChanged();

private:
    void setErrorText(const QString& text);
    void rebuildResults();
    // Mode "*" stands for all modes but the counters.
    void addSummary(const QList<StatisticsRecord>& records, const QString& mode, const QString& section);
    void addDiscUsage(const QList<StatisticsRecord>& records);
    void addRecipeRows(const QList<StatisticsRecord>& records, const QString& mode, const QString& section);
    // The row belongs to the board and is already in m_results.
    StatisticsBoardResult* addRow(const QString& section, const QString& key, const QString& value, int iconIndex);

    SqliteInterface* m_database = nullptr;
    // Copied into each row as its loading state when the row is created.
    bool m_queryRunning = false;
    // True only while queryResults() aborts a query in order to replace it.
    bool m_restarting = false;
    QString m_errorText;
    // Emptied and filled again by each rebuild; row pointers must not be kept beyond
    // resultsChanged().
    QList<StatisticsBoardResult*> m_results;
    QList<RadioButtonMenuItem*> m_periodChoices;
    // Parallel to m_periodChoices: the same index means the same period in both.
    QList<TimePeriod::TimePeriodType> m_periodTypes;
    // Index 2 is CURRENT_MONTH in the constructor's list.
    int m_periodChoicesIndex = 2;
    // In hours; scales the disc usage bar.
    int m_diskUsageMaxHours = 120;
};
