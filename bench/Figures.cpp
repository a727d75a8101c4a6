/*
 * Turns the measurements of a run into text. A figure is built with Figure::Of and may be copied
 * with a goal by WithGoal; FigureTable::Print then walks the collected figures three times: for a
 * Markdown table, for one JSON object per line, and for the closing notes. The table rounds its
 * numbers to be read, while the JSON gets the values unrounded. A figure without a usable
 * reference has no ratio, shown as a dash in the table and as null in the JSON.
 */
#include "bench/Figures.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString Number(double value)
{
    const double magnitude = qAbs(value);
    // About three significant digits: 123.4 gives 123, 12.34 gives 12.3, 1.234 gives 1.23. Below 1
    // it stays at three decimals, so 0.0004 prints as 0.000.
    const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : magnitude >= 1 ? 2 : 3;
    return QString::number(value, 'f', decimals);
}

QString WithUnit(double value, const QString& unit)
{
    return unit == u"%" ? Number(value) + unit : Number(value) + u' ' + unit;
}

QString Verdict(const Figure& f)
{
    if (f.goal.isEmpty())
        return QStringLiteral("-");
    // A goal whose outcome was never set is shown without a verdict.
    if (!f.met)
        return f.goal;
    return f.goal + (*f.met ? QStringLiteral(": met") : QStringLiteral(": NOT MET"));
}

QJsonValue Optional(std::optional<double> value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

Figure Figure::Of(const QString& key, const QString& what, const QString& unit, double console,
                  const QString& referenceName, std::optional<double> reference)
{
    Figure figure;
    figure.key = key;
    figure.what = what;
    figure.unit = unit;
    figure.console = console;
    figure.referenceName = referenceName;
    figure.reference = reference;
    return figure;
}

// Works on a copy, so the result has to be used; the figure it is called on keeps its old goal.
Figure Figure::WithGoal(const QString& text, bool isMet) const
{
    Figure figure = *this;
    figure.goal = text;
    figure.met = isMet;
    return figure;
}

std::optional<double> Figure::Ratio() const
{
    // Zero is an ordinary reference here: the memory phase holds its growth against 0.0.
    if (!reference || *reference <= 0)
        return std::nullopt;
    return console / *reference;
}

void FigureTable::Print(std::FILE* out) const
{
    std::fprintf(out, "| figure | console | reference | ratio | goal |\n|---|---|---|---|---|\n");
    for (const Figure& f : m_figures) {
        const QString reference =
            f.reference ? f.referenceName + u' ' + WithUnit(*f.reference, f.unit) : f.referenceName;
        const std::optional<double> ratio = f.Ratio();
        std::fprintf(out, "| %s | %s | %s | %s | %s |\n", qPrintable(f.what), qPrintable(WithUnit(f.console, f.unit)),
                     qPrintable(reference), ratio ? qPrintable(QString::number(*ratio, 'f', 3)) : "-",
                     qPrintable(Verdict(f)));
    }

    std::fprintf(out, "\n");
    for (const Figure& f : m_figures) {
        QJsonObject line{{QStringLiteral("figure"), f.key},
                         {QStringLiteral("unit"), f.unit},
                         {QStringLiteral("console"), f.console},
                         {QStringLiteral("reference_name"), f.referenceName},
                         {QStringLiteral("reference"), Optional(f.reference)},
                         {QStringLiteral("ratio"), Optional(f.Ratio())}};
        if (!f.goal.isEmpty()) {
            line.insert(QStringLiteral("goal"), f.goal);
            line.insert(QStringLiteral("met"), f.met ? QJsonValue(*f.met) : QJsonValue(QJsonValue::Null));
        }
        std::fprintf(out, "%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    }

    QVector<QString> closing;
    for (const Figure& f : m_figures) {
        // Only a goal known to be missed gets a line; an unset outcome is passed over.
        if (f.met && !*f.met)
            closing.append(QStringLiteral("goal not met: %1 is %2, against \"%3\"")
                               .arg(f.what, WithUnit(f.console, f.unit), f.goal));
    }
    closing += m_notes;
    if (!closing.isEmpty()) {
        std::fprintf(out, "\n");
        for (const QString& line : closing)
            std::fprintf(out, "note: %s\n", qPrintable(line));
    }
    std::fflush(out);
}
