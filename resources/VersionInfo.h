#pragma once

#include <QList>
#include <QString>

// The version resource: its fixed part and its one string block (U.S. English, Unicode:
// "040904B0"), as the program carries them.
struct VersionString {
    QString name; // the entry's name, as "ProductName"
    QString value;
};

struct VersionInfo {
    QString fileVersion;          // "1.0.0.1"
    QString productVersion;       // "1.0.0.1"
    QList<VersionString> strings; // in the resource's order

    // The value of a string entry; an empty text for an entry the block does not hold.
    QString String(const QString& name) const;
};

VersionInfo LoadVersionInfo();
