#pragma once

#include <QString>
#include <QVector>

#include <cstdio>
#include <optional>

// One figure of the bench: the console's value, what it is held against (a reference measured in
// the same run, or a floor computed from the line), and the goal it is to meet, if it has one.
struct Figure {
    QString key;  // machine-readable name
    QString what; // for the table
    QString unit;
    double console = 0;
    QString referenceName;
    std::optional<double> reference;
    QString goal; // empty: no goal
    std::optional<bool> met;

    static Figure Of(const QString& key, const QString& what, const QString& unit, double console,
                     const QString& referenceName, std::optional<double> reference);
    Figure WithGoal(const QString& text, bool isMet) const;

    std::optional<double> Ratio() const;
};

// The figures of one run, printed as a table for people and as one JSON line per figure for
// programs, then a closing note on every goal that was not met.
class FigureTable
{
public:
    void Add(const Figure& figure) { m_figures.append(figure); }
    // A remark for the closing note, such as what a missed goal was measured against.
    void Note(const QString& text) { m_notes.append(text); }

    void Print(std::FILE* out) const;

private:
    QVector<Figure> m_figures;
    QVector<QString> m_notes;
};
