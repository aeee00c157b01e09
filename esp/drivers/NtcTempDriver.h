#pragma once

#include "EspDeviceDriver.h"

// Temperature of the board's NTC input (driver 8), with the over-temperature warning.
class NtcTempDriver : public EspDeviceDriver
{
    Q_OBJECT
    Q_PROPERTY(int currentTemp READ currentTemp NOTIFY currentTempChanged)
    Q_PROPERTY(bool currentTempValid READ isCurrentTempValid NOTIFY currentTempValidChanged)
    Q_PROPERTY(int overtempWarningActive READ isOvertempWarningActive NOTIFY overtempWarningActiveChanged)

public:
    explicit NtcTempDriver(ZyrProtocol::DriverId id, QObject* parent = nullptr);

    // Attaches to the stack, then evaluates the warning once.
    void create(EspProtocolStack* stack) override;

    int currentTemp() const { return m_currentTemp; }
    bool isCurrentTempValid() const { return m_currentTempValid; }
    bool isOvertempWarningActive() const { return m_overtempWarningActive; }
    bool showTempWarning() const { return m_showTempWarning; }
    int tempThresCelsiusX100() const { return m_tempThresCelsiusX100; }

    // Whole degrees Celsius for a raw reading of the NTC input.
    int adcToTemperature(quint32 adc) const;

    void setCurrentTemp(int temp);
    void setCurrentTempValid(bool valid);

    void processMessageFrame(const ZyrProtocol::MessageFrame& frame) override;

public slots:
    void setShowTempWarning(bool show);
    void setTempThresCelsiusX100(int thresX100);
    void processAlive(bool alive) override;

signals:
    void currentTempChanged();
    void currentTempValidChanged();
    void overtempWarningActiveChanged();

private:
    void evaluateWarning();

    int m_currentTemp = 0;
    // No reading yet: not a valid 0 °C.
    bool m_currentTempValid = false;
    bool m_overtempWarningActive = false;
    bool m_showTempWarning = true;
    int m_tempThresCelsiusX100 = 0;
};
