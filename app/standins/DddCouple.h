/*
 * Publishes a distance value as a Qt property and joins the failure state of two sensor drivers.
 * create() stores the driver pointers without taking ownership, so both drivers must outlive the
 * calls to isDddFailed(). setDddValue() is what moves the value and tells the bindings.
 */
#pragma once

#include "DddDriver.h"
#include "StandinTrace.h"

#include <QObject>

// Stand-in until the real disc-distance couple lands: holds a value that tests set.
class DddCouple : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int dddValue READ dddValue NOTIFY dddValueChanged)
    Q_PROPERTY(int rawDddValue READ rawDddValue NOTIFY rawDddValueChanged)

public:
    explicit DddCouple(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~DddCouple() override { Standins::record(QStringLiteral("~DddCouple")); }

    void create(SystemIo::DddDriver* coarse, SystemIo::DddDriver* fine)
    {
        m_coarse = coarse;
        m_fine = fine;
        Standins::record(QStringLiteral("DddCouple::create"));
    }

    int dddValue() const { return m_dddValue; }
    int rawDddValue() const { return m_rawDddValue; }
    bool isDddFailed() const
    {
        // The drivers are asked afresh at each call and nothing is cached. A null pointer counts
        // as not failed, so the result is false before create(); afterwards one failed driver is
        // enough for true.
        return (m_coarse && m_coarse->isFailed()) || (m_fine && m_fine->isFailed());
    }

    // Test hook of the stand-in.
    void setDddValue(int value)
    {
        // Setting the current value again emits nothing, so setDddValue(0) on a new object stays
        // silent.
        if (value == m_dddValue)
            return;
        m_dddValue = value;
        emit dddValueChanged();
    }

public slots:
    void scaleToDddValue() {}
    void scaleRawToDddValue() {}

signals:
    void dddValueChanged();
    void rawDddValueChanged();
    void failedChanged(bool bFailed);
    void dddCalibrated();

private:
    SystemIo::DddDriver* m_coarse = nullptr;
    SystemIo::DddDriver* m_fine = nullptr;
    int m_dddValue = 0;
    int m_rawDddValue = 0;
};
