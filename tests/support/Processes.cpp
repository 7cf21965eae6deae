/*
 * Answers questions about processes by running `ps` through a shell and parsing its lines, with
 * headers turned off by the "=" after the column name.
 */
#include "support/Processes.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

namespace testing_support {

namespace {
// The lines `ps` prints for these arguments; nothing when it cannot run.
QList<QByteArray> psLines(const std::string& arguments)
{
    const std::string command = "ps " + arguments + " 2>/dev/null";
    FILE* ps = ::popen(command.c_str(), "r");
    if (!ps)
        return {};
    QByteArray output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, ps)) > 0;)
        output.append(buffer, static_cast<qsizetype>(n));
    ::pclose(ps);
    return output.split('\n');
}
}  // namespace

bool processRunning(pid_t pid)
{
    // Signal 0 delivers nothing and only checks the pid. Another error, such as EPERM, still means
    // that the process exists.
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    // It exists; a zombie still does until it is reaped.
    for (const QByteArray& line : psLines("-o stat= -p " + std::to_string(pid))) {
        // The state may carry further flags, as in "Z+", so only its first letter is compared.
        const QByteArray state = line.trimmed();
        if (!state.isEmpty())
            return !state.startsWith('Z');
    }
    return false;
}

int processesWithArgument(const QString& argument)
{
    const QByteArray wanted = QFile::encodeName(argument);
    int count = 0;
    // Whole words are compared: "/tmp/a" does not count a process started with "/tmp/ab".
    for (const QByteArray& line : psLines("-A -o args="))
        if (line.simplified().split(' ').contains(wanted))
            ++count;
    return count;
}

}  // namespace testing_support
