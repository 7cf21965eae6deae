// Reading a full page of shot records (1000 records) through both reply
// handlers of a sync refresh, as the main thread does it: the details
// handler with its shot list check (which stores "savedShots"), then the
// keywords handler. Measured over an already parsed reply, and with the
// parsing of the body included.
//
// Results go to standard error; the handlers' log lines are sent to
// /dev/null so that they do not drown them.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "backoffice/Json.h"
#include "core/Preferences.h"
#include "flows/MainController.h"
#include "support/TestIsolation.h"

namespace {

const QString kAppA = QStringLiteral("a0a0a0a0a0a0a0a0a0a0a0a0");
const QString kAppOther = QStringLiteral("c0c0c0c0c0c0c0c0c0c0c0c0");

// A window that only keeps what it is told.
class QuietView : public MainView {
public:
    QString helloLabel() const override { return hello; }
    void setHelloLabel(const QString& text) override { hello = text; }
    void setIpLabel(const QString&) override {}
    void setOutboxStatus(const QString&) override {}
    void setBackOfficeState(const QString&) override {}
    void showCounterCode(const QString&, const QString&) override {}
    void setCaptureCount(const QString&) override {}
    QString emailAddressText() const override { return {}; }
    void setEmailAddressText(const QString&) override {}
    QString passwordText() const override { return {}; }
    void setPasswordText(const QString&) override {}
    void setControlVisible(Control, bool) override {}
    void setControlEnabled(Control, bool) override {}
    void reloadTable() override {}
    QCoro::Task<> showAlert(QString, QString) override { co_return; }
    void inform(QString, QString) override {}
    QCoro::Task<std::optional<QString>> chooseFolder(QString, QString) override { co_return std::nullopt; }
    QCoro::Task<bool> confirm(QString, QString, QString) override { co_return false; }
    void showSelectedShoot(int) override {}
    void copyToClipboard(const QString&) override {}
    QString hello;
};

// 1000 records with the fields of both layouts, as the view delivers them.
std::string shotRecordsBody()
{
    nlohmann::json records = nlohmann::json::array();
    for (int i = 0; i < 1000; ++i) {
        const std::string n = std::to_string(i);
        records.push_back({
            {"id", "5f1e2d3c4b5a69788796a5b" + std::to_string(i % 10)},
            {"field_162", "Look " + n},
            {"field_162_raw", "Look " + n},
            {"field_486", i % 3 == 0 ? "" : "Shot"},
            {"field_1000", std::to_string(i % 17) + ".5"},
            {"field_1105", std::to_string(i % 13) + ".0"},
            {"field_279", "<p>Wool coat " + n + ", front and back, with belt</p>"},
            {"field_1019", "<span>outerwear</span>"},
            {"field_1036", "SKU " + n},
            {"field_1027.field_1026", "<span>Coat</span>"},
            {"field_1106", "Red, wool"},
            {"field_999", "<a href=\"https://example.com/shots/" + n + "\">reference</a>"},
        });
    }
    return nlohmann::json{{"total_pages", 1}, {"current_page", 1}, {"total_records", 1000}, {"records", records}}
        .dump();
}

struct Setup {
    QuietView view;
    std::unique_ptr<MainController> controller;
    std::string body = shotRecordsBody();

    Setup()
    {
        Services services;
        services.installation.knownApplicationA.applicationId = kAppA;
        controller = std::make_unique<MainController>(view, std::move(services));
        controller->session().select(QStringLiteral("shoot-1"));
        controller->sync().syncIsOn(QStringLiteral("Look 500"));
        Preferences::setSavedShots(QStringLiteral("shoot-1"), {});
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

// Without an outbox or kept time the handler never waits, so it has ended
// when it returns. One read of the shoot's records per refresh.
void handleRead(MainController& controller, const BackOfficeReply& reply, const QString& applicationId)
{
    // Read under the login the handler takes it for.
    controller.session().begin({QStringLiteral("user-1"), QStringLiteral("studio@example.com")}, applicationId,
                               QStringLiteral("token-1"));
    const ledger::Ledger::ReadKey key = controller.ledger().readKey(QStringLiteral("shoot-1"));
    backoffice::ShotRecordPages pages;
    pages.reply = reply;
    pages.pagesRead = pages.totalPages = 1;
    controller.sync().shotDetailsResponse(pages, key);
}

void BM_RecordsHandler(benchmark::State& state, const QString& applicationId)
{
    Setup& s = setup();
    const BackOfficeReply reply = backoffice::parseReply(s.body);
    for (auto _ : state)
        handleRead(*s.controller, reply, applicationId);
    const ShotRecord* look = s.controller->ledger().record(QStringLiteral("Look 500"));
    if (s.controller->shotChanges().namesOf(QStringLiteral("shoot-1")).size() != 1000 || !look || look->id.isEmpty())
        state.SkipWithError("the reply was not read");
}

void BM_ParseAndRecordsHandler(benchmark::State& state, const QString& applicationId)
{
    Setup& s = setup();
    for (auto _ : state)
        handleRead(*s.controller, backoffice::parseReply(s.body), applicationId);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.body.size()));
}

BENCHMARK_CAPTURE(BM_RecordsHandler, default_layout, kAppOther)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RecordsHandler, layout_A, kAppA)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseAndRecordsHandler, default_layout, kAppOther)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseAndRecordsHandler, layout_A, kAppA)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Settings go to a throwaway user's, as in the tests.
    testing_support::IsolatedUser user;
    QCoreApplication app(argc, argv);
    Preferences::openStore();

    benchmark::Initialize(&argc, argv);
    std::fflush(stdout);
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
