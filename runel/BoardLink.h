#pragma once

#include <QString>

namespace Runel {

// A PC run reaches its simulated board through a link at the UART's name. Beside the link
// the board keeps "<link>.owner": the path of its terminal, locked for as long as the board
// runs. A link left by a board that is gone (killed, say) thus leads nowhere, whatever
// process gets the board's pid or the terminal's number later.
namespace BoardLink {

QString ownerPath(const QString& link);

// The terminal to open for port: for a board link the terminal of the board that runs now,
// empty when that board is gone or its link leads elsewhere; for any other port its
// device, under the one name of its terminal (symbolic links resolved).
QString terminalOf(const QString& port);

// The board's side: the link and its owner file, held until release() or the end.
class Owner
{
public:
    Owner() = default;
    ~Owner();
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    // Takes link over from an earlier board: the owner file names terminal, the link leads
    // to linkTarget (which must resolve to terminal).
    bool claim(const QString& link, const QString& linkTarget, const QString& terminal);
    // Removes the link and the owner file, unless a later board has taken them over.
    void release();

private:
    QString m_link;
    QString m_linkTarget;
    int m_owner = -1;
};

} // namespace BoardLink

} // namespace Runel
