#pragma once

#include <QString>

// One "N=DEVICE" mapping as the operator writes it, on the command line or in the port map file.
struct PortMappingText {
    int port = 0;
    QString device;
    QString problem; // what is wrong with the text; empty when it maps a port

    bool ok() const { return problem.isEmpty(); }
};

// Reads "N=DEVICE": N one of the console's serial ports (PortMap::kFirstPort to kLastPort), DEVICE a path or a
// serial server's "tcp:HOST:PORT", both without surrounding blanks.
PortMappingText ReadPortMapping(const QString& text);
