#include "capture/FolderAnswer.h"

#include "capture/ScriptRunner.h"

namespace capture {
bool holdsControlCharacter(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

namespace {
ScriptOutcome notAPath(const QString& why)
{
    return ScriptOutcome::withError(QStringLiteral("the answer is no folder path: ") + why);
}
}  // namespace

ScriptOutcome folderAnswer(ScriptOutcome outcome)
{
    if (!outcome.hasText() || outcome.text->isEmpty())
        return outcome;
    const QString& text = *outcome.text;
    // UTF-8 takes at least one byte per UTF-16 unit: a text of more units is
    // too long without encoding it.
    const qsizetype bytes = text.size() > qsizetype(kMaxFolderPathBytes) ? text.size() : text.toUtf8().size();
    if (bytes > qsizetype(kMaxFolderPathBytes))
        return notAPath(QStringLiteral("more than %1 bytes").arg(kMaxFolderPathBytes));
    if (holdsControlCharacter(text))
        return notAPath(QStringLiteral("it holds a line break or another control character"));
    if (!text.startsWith(QLatin1Char('/')))
        return notAPath(QStringLiteral("it does not start with \"/\""));
    return outcome;
}

}  // namespace capture
