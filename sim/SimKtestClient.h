#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class SimMcu;

// The factory test client of the end-of-line station, behind the simulated MCU's end of
// the link: it keeps the link alive as the MCU does, sends test steps and test commands
// and reports how the test station answered them and what it sent back.
//
// Every message sent ends in exactly one answered(): its ACK, its NACK reason, or
// NoAnswer when nothing came within the link's reply time. Messages go out one after
// the other in the order they were sent.
class SimKtestClient : public QObject
{
    Q_OBJECT

public:
    enum Answer { NoAnswer = -1, Ack = 0 };

    // The MCU stays owned by the caller and plays the test client from now on.
    explicit SimKtestClient(SimMcu* mcu, QObject* parent = nullptr);

    void sendTestStep(int step);
    // The text as UTF-8, filled up with zero bytes to the message's 200 bytes (cut there).
    void sendUserDialog(const QString& text);
    void sendMoveAgsa(quint16 targetDddValue);
    void sendMoveManual(quint16 targetDddValue);
    // Any type and payload, to probe the station's checks.
    void sendMessage(int msgType, const QByteArray& payload);

    // The client's own payload of the user dialog.
    static QByteArray userDialogPayload(const QString& text);

signals:
    // answer: Ack, a NACK reason or NoAnswer.
    void answered(int msgType, int answer);
    void resultReceived(bool pass);
    void deviceInfoReceived(QString hwRevision, QString serialNo, QString ktestVersionNo, QString hmiVersionNo);
    void dddValueReceived(int dddValue, bool ddd1Failed, bool ddd2Failed);

private slots:
    void processFrame(int msgType, int transactionId, const QByteArray& payload);
    void processFinished(int msgType, uchar transactionId, bool success);

private:
    SimMcu* m_mcu;
    // The last ACK or NACK frame per transaction id, until its message is finished.
    QHash<int, int> m_answers;
    // Messages of the client still waiting for their answer, per type.
    QHash<int, int> m_pending;
};
