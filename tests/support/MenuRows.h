#pragma once

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QStringList>
#include <string>

namespace testing_support {

// A menu's visible rows as its user meets them, joined by " | ": each item by
// the text it shows (its accessible name, so "&&" reads as "&"), a greyed
// item in parentheses, a separator as "---".
inline std::string menuRows(QMenu& menu)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&menu);
    QStringList rows;
    const QList<QAction*> actions = menu.actions();
    for (int i = 0; i < actions.size(); ++i) {
        const QAction* action = actions[i];
        if (!action->isVisible())
            continue;
        if (action->isSeparator()) {
            rows << QStringLiteral("---");
            continue;
        }
        const QString shown = accessible->child(i)->text(QAccessible::Name);
        rows << (action->isEnabled() ? shown : QLatin1Char('(') + shown + QLatin1Char(')'));
    }
    return rows.join(QStringLiteral(" | ")).toStdString();
}

}  // namespace testing_support
