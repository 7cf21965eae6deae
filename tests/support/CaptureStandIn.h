#pragma once

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace testing_support {

// The capture application stand-in (tests/support/osascript) for one test:
// a temporary state file, and the stand-in as the program every script
// runner starts (ScriptRunner::setProgram) while this object lives. State follows the stand-in's JSON layout:
// documentOpen, captureFolder, applications, collections, delaySeconds,
// failWith, runs.
class CaptureStandIn {
public:
    CaptureStandIn();
    ~CaptureStandIn();
    CaptureStandIn(const CaptureStandIn&) = delete;
    CaptureStandIn& operator=(const CaptureStandIn&) = delete;

    QString statePath() const;
    // The stand-in's path, as the runners start it.
    QString program() const;
    nlohmann::json state() const;
    void setState(const nlohmann::json& state);

    void setDocumentOpen(bool open);
    void setCaptureFolder(const QString& path);
    void setDelaySeconds(double seconds);
    // The delay of one kind of script only ("setCaptures", "keyword", ...).
    void setDelaySecondsFor(const std::string& kind, double seconds);
    // Every script meets this AppleScript error (see the stand-in for the
    // numbers it knows); nothing: scripts are answered again.
    void setFailWith(std::optional<int> errorNumber);
    // A collection whose variants start without keywords or description.
    void addCollection(const QString& name, int variants = 1);

    // What the stand-in holds for one variant of a collection.
    std::vector<QString> keywords(const QString& collection, int variant = 0) const;
    QString contentDescription(const QString& collection, int variant = 0) const;
    // The scripts it was sent, oldest first. A run is recorded once its
    // delay is over, so a run stopped before that leaves no record.
    nlohmann::json runs() const;
    // How many runs of this stand-in are under way right now.
    int running() const;

private:
    void update(const std::function<void(nlohmann::json&)>& change);

    QTemporaryDir dir_;
    QString previousProgram_;
    QByteArray previousState_;
    bool hadState_ = false;
};

}  // namespace testing_support
