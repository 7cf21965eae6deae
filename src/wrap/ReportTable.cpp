#include "wrap/ReportTable.h"

#include <QRegularExpression>

namespace wrap {
namespace {
QString csvField(const QString& cell)
{
    static const QRegularExpression special(QStringLiteral("[\",\r\n]"));
    if (!cell.contains(special))
        return cell;
    QString quoted = cell;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString tsvField(const QString& cell)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\t\r\n]"));
    QString flat = cell;
    flat.replace(breaks, QStringLiteral(" "));
    return flat;
}

template <typename Field>
QString joined(const QStringList& cells, QChar separator, Field field)
{
    QStringList out;
    for (const QString& cell : cells)
        out << field(cell);
    return out.join(separator);
}
}  // namespace

QStringList headerCells()
{
    return {QStringLiteral("Shot"),        QStringLiteral("Status"),   QStringLiteral("Minutes booked"),
            QStringLiteral("Description"), QStringLiteral("Captures"), QStringLiteral("Flags")};
}

QStringList rowCells(const WrapRow& row)
{
    return {row.name,
            row.status,
            row.minutes,
            row.description,
            row.captures ? QString::number(*row.captures) : QString(),
            flagTexts(row).join(QStringLiteral("; "))};
}

QByteArray csv(const WrapReport& report)
{
    QString text = joined(headerCells(), QLatin1Char(','), csvField) + QStringLiteral("\r\n");
    for (const WrapRow& row : report.rows)
        text += joined(rowCells(row), QLatin1Char(','), csvField) + QStringLiteral("\r\n");
    return text.toUtf8();
}

QString tsv(const WrapReport& report)
{
    QString text = joined(headerCells(), QLatin1Char('\t'), tsvField) + QLatin1Char('\n');
    for (const WrapRow& row : report.rows)
        text += joined(rowCells(row), QLatin1Char('\t'), tsvField) + QLatin1Char('\n');
    return text;
}

}  // namespace wrap
