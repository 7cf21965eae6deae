/*
 * Puts a fake osascript in front of the script runners by linking it into a temporary folder and
 * pointing ScriptRunner and an environment variable there. A JSON file in that folder links test
 * and fake: the setters rewrite it through update(), and the queries read it afresh on each call,
 * so no copy of the state is held in the object. The constructor remembers the previous program
 * and variable for the destructor to put back, so nested instances must end in reverse order of
 * creation.
 */
#include "support/CaptureStandIn.h"

#include "capture/ScriptRunner.h"
#include "support/Processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdlib>
#include <stdexcept>

namespace testing_support {

namespace {
QString toolsDir()
{
    const QString fromEnv = qEnvironmentVariable("TAMSEL_TEST_TOOLS");
    // Run outside ctest, the stand-in is found next to this file.
    return fromEnv.isEmpty() ? QFileInfo(QStringLiteral(__FILE__)).absolutePath() : fromEnv;
}

QString text(const nlohmann::json& value)
{
    // A value of another type gives a null string, where get<std::string>() alone would throw.
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}
}  // namespace

CaptureStandIn::CaptureStandIn()
{
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder for the capture stand-in");
    const QString bin = dir_.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    if (!QFile::link(toolsDir() + QStringLiteral("/osascript"), bin + QStringLiteral("/osascript")))
        throw std::runtime_error("cannot link the capture stand-in");

    previousProgram_ = ScriptRunner::setProgram(program());
    // qgetenv gives an empty array both for an unset variable and for an empty one; the flag tells
    // the destructor whether to restore or to unset.
    hadState_ = qEnvironmentVariableIsSet("TAMSEL_STANDIN_STATE");
    previousState_ = qgetenv("TAMSEL_STANDIN_STATE");
    qputenv("TAMSEL_STANDIN_STATE", statePath().toUtf8());
    setState({{"documentOpen", true}, {"captureFolder", ""}, {"collections", nlohmann::json::object()}});
}

CaptureStandIn::~CaptureStandIn()
{
    ScriptRunner::setProgram(previousProgram_);
    if (hadState_)
        qputenv("TAMSEL_STANDIN_STATE", previousState_);
    else
        qunsetenv("TAMSEL_STANDIN_STATE");
}

QString CaptureStandIn::statePath() const
{
    return dir_.filePath(QStringLiteral("state.json"));
}

// The path lies inside this object's own temporary folder, which lets running() tell its processes
// from those of another instance.
QString CaptureStandIn::program() const
{
    return dir_.filePath(QStringLiteral("bin/osascript"));
}

nlohmann::json CaptureStandIn::state() const
{
    QFile file(statePath());
    if (!file.open(QIODevice::ReadOnly))
        return nlohmann::json::object();
    return nlohmann::json::parse(file.readAll().toStdString());
}

void CaptureStandIn::setState(const nlohmann::json& state)
{
    // QSaveFile replaces the target only on commit, so a script reading at the same moment finds
    // the old state or the new one, not half a file.
    QSaveFile file(statePath());
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the capture stand-in's state");
    file.write(QByteArray::fromStdString(state.dump(1)));
    file.commit();
}

void CaptureStandIn::update(const std::function<void(nlohmann::json&)>& change)
{
    // Keys that the change leaves alone survive, including those the fake wrote itself, such as
    // runs.
    nlohmann::json current = state();
    change(current);
    setState(current);
}

void CaptureStandIn::setDocumentOpen(bool open)
{
    update([&](nlohmann::json& s) { s["documentOpen"] = open; });
}

void CaptureStandIn::setCaptureFolder(const QString& path)
{
    update([&](nlohmann::json& s) { s["captureFolder"] = path.toStdString(); });
}

void CaptureStandIn::setDelaySeconds(double seconds)
{
    update([&](nlohmann::json& s) { s["delaySeconds"] = seconds; });
}

void CaptureStandIn::setDelaySecondsFor(const std::string& kind, double seconds)
{
    update([&](nlohmann::json& s) { s["delaySecondsFor"][kind] = seconds; });
}

void CaptureStandIn::setFailWith(std::optional<int> errorNumber)
{
    // Without a number the key is removed, not set to null. Erasing an absent key does nothing, so
    // clearing twice is fine.
    update([&](nlohmann::json& s) {
        if (errorNumber)
            s["failWith"] = *errorNumber;
        else
            s.erase("failWith");
    });
}

void CaptureStandIn::addCollection(const QString& name, int variants)
{
    update([&](nlohmann::json& s) {
        // Starting from an explicit array makes 0 variants give [] instead of null. With 2, the
        // valid indexes are 0 and 1. Adding a name again replaces its old variants.
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < variants; ++i)
            list.push_back({{"keywords", nlohmann::json::array()}, {"contentDescription", ""}});
        s["collections"][name.toStdString()] = {{"variants", list}};
    });
}

std::vector<QString> CaptureStandIn::keywords(const QString& collection, int variant) const
{
    std::vector<QString> result;
    // Indexing a non-const json creates what is missing, here only in this local copy. An unknown
    // collection thus yields a null variant, contains() is false and the result stays empty.
    nlohmann::json s = state();
    const auto& v = s["collections"][collection.toStdString()]["variants"][variant];
    if (v.contains("keywords"))
        for (const auto& k : v["keywords"])
            result.push_back(text(k));
    return result;
}

QString CaptureStandIn::contentDescription(const QString& collection, int variant) const
{
    nlohmann::json s = state();
    const auto& v = s["collections"][collection.toStdString()]["variants"][variant];
    return v.contains("contentDescription") ? text(v["contentDescription"]) : QString();
}

nlohmann::json CaptureStandIn::runs() const
{
    nlohmann::json s = state();
    return s.contains("runs") ? s["runs"] : nlohmann::json::array();
}

int CaptureStandIn::running() const
{
    // The stand-in runs as its interpreter with the script's path as an argument.
    return processesWithArgument(program());
}

}  // namespace testing_support
