#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// What a helper program of the bench printed: lines of a key and numbers ("cpu_ns 1234").
class ChildReport
{
public:
    // Runs one of the bench's programs (built next to the bench) to its end. Empty, with the
    // reason in error, when it could not start, failed, or printed nothing to read.
    static std::optional<ChildReport> Run(const QString& program, const QStringList& arguments, QString* error);

    bool Has(const QString& key) const { return m_values.contains(key); }
    double Value(const QString& key) const { return m_values.value(key).value(0); }
    QVector<double> Values(const QString& key) const { return m_values.value(key); }

    // The moment the program was started, on the monotonic clock.
    qint64 StartedNs() const { return m_startedNs; }

private:
    QHash<QString, QVector<double>> m_values;
    qint64 m_startedNs = 0;
};
