// The demo's outside world on this machine: a back office on 127.0.0.1 loaded
// with a small sample studio, and a notification service that prints what
// Tamsel announces. Also prints every shot update the back office receives.
// While a file named "outage" exists beside PORT_FILE, the back office is
// down: every connection is closed unanswered, so the shot updates wait in
// Tamsel's outbox until the file is removed. Shots are added to or removed
// from a shoot through a file "shot-changes" beside PORT_FILE (one JSON object
// a line: "change" "add" or "remove", "name", "shoot" by its name), which
// script/demo-shots writes under the lock "shot-changes.lock"; it is taken in
// and removed within a fifth of a second.
// Usage: tamsel_demo_services PORT_FILE [--record RECORD_FILE] [--state STATE_FILE]
// With --record, RECORD_FILE is kept up to date (replaced whole) with a JSON
// object of what arrived so far: "requests" (method, target, body, and whether
// the session token and REST API key sent were the demo's; passwords and keys
// themselves are never written) and "notifications" (summary, body).
// With --state, the studio's shot records start from STATE_FILE when it
// exists (else from the sample studio), and STATE_FILE is replaced whole
// after every change and at SIGTERM, SIGINT or SIGHUP: "shotRecords" (by
// shoot id) and "addedShots", how many shots were added (the next added
// shot's id follows from it).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "support/FakeBackOffice.h"
#ifndef Q_OS_MACOS
#include "support/NotificationSink.h"
#endif

using testing_support::FakeBackOffice;

#ifdef Q_OS_MACOS
// macOS shows Tamsel's notifications itself, through its status item: there
// is no service to stand in for, and none arrive here.
struct DemoNotifications {
    struct Notification {
        QString summary;
        QString body;
    };
    bool isRegistered() const { return false; }
    const std::vector<Notification>& notifications() const { return none; }
    std::vector<Notification> none;
};
#else
using DemoNotifications = testing_support::NotificationSink;
#endif

namespace {
const char* const kApplicationId = "5a1b2c3d4e5f60718293a4b5";
const char* const kRestApiKey = "0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0";
const char* const kSessionToken = "demo-session-token";

nlohmann::json shot(const std::string& id, const std::string& name, const std::string& status,
                    const std::string& minutes, const std::string& description, const std::string& keyword)
{
    return {{"id", id},
            {"field_162", name},
            {"field_486", status},
            {"field_1000", minutes},
            {"field_279", "<p>" + description + "</p>"},
            {"field_1019", "<b>" + keyword + "</b>"}};
}

const nlohmann::json& sampleShoots()
{
    static const nlohmann::json shoots = nlohmann::json::array({
        {{"id", "6571a0c2e4b0a1d2c3f40001"}, {"field_12", "Autumn Catalogue"}},
        {{"id", "6571a0c2e4b0a1d2c3f40002"}, {"field_12", "Winter Lookbook"}},
        {{"id", "6571a0c2e4b0a1d2c3f40003"}, {"field_12", "Denim Campaign"}},
    });
    return shoots;
}

void loadSampleStudio(FakeBackOffice& backOffice)
{
    backOffice.setApplication(kApplicationId, kRestApiKey);
    backOffice.addUser({"demo@tamsel.test", "tamsel-demo", kSessionToken, ""});
    const nlohmann::json& shoots = sampleShoots();
    backOffice.setShoots(FakeBackOffice::Endpoint::shootList, shoots);
    backOffice.setShoots(FakeBackOffice::Endpoint::shootListA, shoots);
    backOffice.setShotRecords(
        "6571a0c2e4b0a1d2c3f40001",
        nlohmann::json::array({
            shot("6571b1000000000000000101", "Look 01", "", "2.5", "Red wool coat, front", "outerwear"),
            shot("6571b1000000000000000102", "Look 02", "In Progress", "1.0", "Camel trench, back", "outerwear"),
            shot("6571b1000000000000000103", "Look 03", "", "", "Silk scarf, detail", "accessories"),
            shot("6571b1000000000000000104", "Look 04", "Complete", "4.5", "Leather boots, pair", "footwear"),
        }));
    backOffice.setShotRecords(
        "6571a0c2e4b0a1d2c3f40002",
        nlohmann::json::array({
            shot("6571b2000000000000000201", "Look 01", "", "", "Cable knit jumper", "knitwear"),
            shot("6571b2000000000000000202", "Look 02", "", "", "Puffer jacket, side", "outerwear"),
            shot("6571b2000000000000000203", "Look 05", "", "", "Beanie and mittens", "accessories"),
        }));
    backOffice.setShotRecords("6571a0c2e4b0a1d2c3f40003",
                              nlohmann::json::array({
                                  shot("6571b3000000000000000301", "Look 01", "", "", "Straight leg jeans", "denim"),
                                  shot("6571b3000000000000000302", "Look 02", "", "", "Denim jacket, open", "denim"),
                              }));
}
// How many shots script/demo-shots added: the next one's id follows from it.
int addedShots = 0;

// Set by a signal that ends the demo; the poll writes the state and quits.
volatile std::sig_atomic_t endAsked = 0;
extern "C" void askToEnd(int)
{
    endAsked = 1;
}

// The studio's records as a kept state.
nlohmann::json studioState(const FakeBackOffice& backOffice, const nlohmann::json& shoots)
{
    nlohmann::json records = nlohmann::json::object();
    for (const auto& shoot : shoots) {
        const std::string id = shoot.value("id", "");
        records[id] = backOffice.shotRecords(id);
    }
    return {{"shotRecords", records}, {"addedShots", addedShots}};
}

// The records a previous run left; false (and nothing changed) when the file
// holds no such state.
bool loadStudioState(FakeBackOffice& backOffice, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const nlohmann::json state = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (!state.is_object() || !state.contains("shotRecords") || !state["shotRecords"].is_object() ||
        !state.value("addedShots", nlohmann::json()).is_number_integer())
        return false;
    for (const auto& [shootId, records] : state["shotRecords"].items()) {
        if (records.is_array())
            backOffice.setShotRecords(shootId, records);
    }
    addedShots = state["addedShots"].get<int>();
    return true;
}

bool writeText(const QString& path, const std::string& text)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.data(), static_cast<qint64>(text.size())) >= 0 &&
           file.commit();
}

// Applies what script/demo-shots asked for, and says so.
void takeShotChanges(FakeBackOffice& backOffice, const QString& folder, const nlohmann::json& shoots)
{
    const QByteArray changesPath = QFile::encodeName(folder + QStringLiteral("/shot-changes"));
    const QByteArray lockPath = changesPath + ".lock";
    if (::access(changesPath.constData(), F_OK) != 0)
        return;
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        if (lock >= 0)
            ::close(lock);
        return;
    }
    QFile file(QString::fromLocal8Bit(changesPath));
    QList<QByteArray> lines;
    if (file.open(QIODevice::ReadOnly))
        lines = file.readAll().split('\n');
    file.remove();
    ::close(lock);
    for (const QByteArray& line : lines) {
        const nlohmann::json asked = nlohmann::json::parse(line.toStdString(), nullptr, false);
        if (!asked.is_object())
            continue;
        const std::string change = asked.value("change", ""), name = asked.value("name", ""),
                          shootName = asked.value("shoot", "");
        std::string shootId;
        for (const auto& shoot : shoots)
            if (shoot.value("field_12", "") == shootName)
                shootId = shoot.value("id", "");
        if (shootId.empty() || name.empty()) {
            std::printf("[demo] no shoot named %s: nothing changed\n", shootName.c_str());
            continue;
        }
        nlohmann::json records = backOffice.shotRecords(shootId);
        if (change == "add") {
            char id[32];
            std::snprintf(id, sizeof id, "6571b9%018d", ++addedShots);
            records.push_back(shot(id, name, "", "", name, "added"));
        } else {
            nlohmann::json kept = nlohmann::json::array();
            for (const auto& record : records)
                if (record.value("field_162", "") != name)
                    kept.push_back(record);
            records = kept;
        }
        backOffice.setShotRecords(shootId, records);
        std::printf("[demo] shot %s %s %s\n", name.c_str(), change == "add" ? "added to" : "removed from",
                    shootName.c_str());
    }
}

// "matches" when the header carries the expected value, "differs" or "absent" otherwise.
std::string compared(const testing_support::RecordedRequest& request, const char* header, const std::string& expected)
{
    if (!request.hasHeader(header))
        return "absent";
    return request.header(header) == expected ? "matches" : "differs";
}

nlohmann::json describe(const testing_support::RecordedRequest& request)
{
    nlohmann::json body = request.jsonBody();
    if (body.is_discarded())
        body = request.body.empty() ? nlohmann::json() : nlohmann::json(request.body);
    if (body.is_object() && body.contains("password"))
        body["password"] = "(withheld)";
    return {{"method", request.method},
            {"target", request.target},
            {"body", body},
            {"applicationId", compared(request, "X-Knack-Application-Id", kApplicationId)},
            {"authorization", compared(request, "Authorization", kSessionToken)},
            {"restApiKey", compared(request, "X-Knack-REST-API-Key", kRestApiKey)}};
}

bool writeRecord(const QString& path, const std::vector<testing_support::RecordedRequest>& requests,
                 const std::vector<DemoNotifications::Notification>& notes)
{
    nlohmann::json record = {{"requests", nlohmann::json::array()}, {"notifications", nlohmann::json::array()}};
    for (const auto& request : requests)
        record["requests"].push_back(describe(request));
    for (const auto& note : notes)
        record["notifications"].push_back({{"summary", note.summary.toStdString()}, {"body", note.body.toStdString()}});
    return writeText(path, record.dump(1));
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString recordPath;
    QString statePath;
    bool usable = argc >= 2 && argc % 2 == 0;
    for (int i = 2; usable && i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--record") == 0)
            recordPath = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--state") == 0)
            statePath = QString::fromLocal8Bit(argv[i + 1]);
        else
            usable = false;
    }
    if (!usable) {
        std::fprintf(stderr, "usage: %s PORT_FILE [--record RECORD_FILE] [--state STATE_FILE]\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    FakeBackOffice backOffice;
    backOffice.setRequireToken(true);
    loadSampleStudio(backOffice);
    const bool kept = !statePath.isEmpty() && loadStudioState(backOffice, statePath);
    if (!statePath.isEmpty() && !kept && QFile::exists(statePath))
        std::printf("[demo] %s holds no studio that can be read: the sample studio instead\n", qPrintable(statePath));
    std::string writtenState;
    const auto keepState = [&] {
        if (statePath.isEmpty())
            return;
        const std::string text = studioState(backOffice, sampleShoots()).dump(1);
        if (text == writtenState)
            return;
        if (writeText(statePath, text))
            writtenState = text;
        else
            std::fprintf(stderr, "[demo] could not write %s\n", qPrintable(statePath));
    };
    keepState();
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, askToEnd);
    DemoNotifications notifications;

    if (!recordPath.isEmpty() && !writeRecord(recordPath, {}, {}))
        return 1;
    QFile portFile(QString::fromLocal8Bit(argv[1]));
    if (!portFile.open(QIODevice::WriteOnly) || portFile.write(QByteArray::number(backOffice.port())) < 0)
        return 1;
    portFile.close();
    std::printf("[demo] back office on %s, notifications %s\n", qPrintable(backOffice.baseURL()),
#ifdef Q_OS_MACOS
                "shown by macOS");
#else
                notifications.isRegistered() ? "printed here" : "NOT available (the service name is taken)");
#endif
    std::printf("[demo] %s\n", kept ? "the studio as the last run left it" : "the sample studio");

    const QString outageFlag = QFileInfo(portFile).absolutePath() + QStringLiteral("/outage");
    bool down = false;
    size_t printedNotes = 0;
    size_t seenRequests = 0;
    size_t recordedNotes = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        takeShotChanges(backOffice, QFileInfo(portFile).absolutePath(), sampleShoots());
        // Shots added or removed, and totals the updates wrote.
        keepState();
        if (endAsked) {
            app.quit();
            return;
        }
        if (QFile::exists(outageFlag) != down) {
            down = !down;
            backOffice.setOutage(down);
            std::printf("[demo] back office %s\n", down ? "DOWN (remove the outage file to bring it back)" : "back up");
        }
        const auto& notes = notifications.notifications();
        for (; printedNotes < notes.size(); ++printedNotes)
            std::printf("[demo] notification: %s %s\n", qPrintable(notes[printedNotes].summary),
                        qPrintable(QString(notes[printedNotes].body).replace('\n', " / ")));
        const auto requests = backOffice.requests();
        const bool changed = requests.size() != seenRequests || notes.size() != recordedNotes;
        for (; seenRequests < requests.size(); ++seenRequests)
            if (requests[seenRequests].method == "PUT")
                std::printf("[demo] back office received PUT %s %s\n", requests[seenRequests].target.c_str(),
                            requests[seenRequests].body.c_str());
        if (changed && !recordPath.isEmpty()) {
            if (!writeRecord(recordPath, requests, notes))
                std::fprintf(stderr, "[demo] could not write %s\n", qPrintable(recordPath));
            recordedNotes = notes.size();
        }
    });
    poll.start(200);
    const int status = app.exec();
    keepState();
    return status;
}
