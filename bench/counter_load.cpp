// Load benchmark of the capture counter server, in two tables.
//
// 1. Override path: Tamsel's counter server (counter_bench_server) with the
//    capture folder override set, beside a minimal epoll server in C
//    (epoll_baseline) with as many workers as the counter has event loops,
//    doing the work every connection requires (a stat of the settings file,
//    the folder count, three log lines). Both on 127.0.0.1 with a folder of
//    --entries entries, driven with 1, 16 and 128 concurrent clients each.
// 2. Script path: Tamsel's counter without an override, so every connection
//    needs the capture application's folder. Once with the tests' stand-in
//    (tests/support/osascript), once with a minimal capture application that
//    the benchmark writes itself (a shell script that answers the counter's
//    question and nothing else), for a machine whose Python alone starts too
//    slowly for the answer time asked. Each one's delay is set so that a
//    whole answer, its start included, takes --script-answer-ms (as far as
//    the machine allows), or to --script-delay seconds. Reported with the
//    number of script runs it took.
//
// Rates are connections per second; server CPU is the server process's user
// and system time (getrusage, asked of the server) per connection. The
// machine is shared with whatever else runs, so each level is measured in
// --rounds rounds that alternate between the servers, and the round with
// the median rate is reported; the load average is shown with the figures.
//
// Usage: counter_load [--connections N] [--seconds S] [--entries E] [--levels 1,16,128] [--rounds R]
//                     [--script-levels 16,128] [--script-answer-ms A | --script-delay D] [--script-rounds R]
//                     [--stand-ins PATH,minimal]
// A list of "0" leaves its table out.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef TAMSEL_STAND_IN
#define TAMSEL_STAND_IN "tests/support/osascript"
#endif

namespace {
using Clock = std::chrono::steady_clock;

// The capture application reduced to the counter's question, as a shell
// script: its delay and answer come from the state file, and each run adds a
// line to the state file's ".runs" companion.
const char* const kMinimal = "minimal";
const char* const kMinimalScript = R"(#!/bin/sh
cat > /dev/null
{ read -r delay; read -r folder; } < "$TAMSEL_STANDIN_STATE"
echo run >> "$TAMSEL_STANDIN_STATE.runs"
[ "$delay" = 0 ] || sleep "$delay"
printf '%s\n' "$folder"
)";

struct Options {
    long connections = 20000;
    double seconds = 10;
    int entries = 1000;
    std::vector<int> levels = {1, 16, 128};
    int rounds = 5;
    std::vector<int> scriptLevels = {16, 128};
    double scriptAnswerMs = 50;
    double scriptDelay = -1;  // seconds; calibrated to scriptAnswerMs when negative
    int scriptRounds = 3;
    std::vector<std::string> standIns = {TAMSEL_STAND_IN, kMinimal};
};

struct ServerProcess {
    const char* name;
    pid_t pid = -1;
    int input = -1;           // a line asks for the CPU time; closing it ends the server
    FILE* output = nullptr;   // the server's standard error
    int port = 0;
};

struct Result {
    long completed = 0;
    long errors = 0;
    double seconds = 0;
    double p50us = 0;
    double p99us = 0;
    double serverCpu = 0;  // seconds of server CPU during the run
    long scriptRuns = 0;
    double rate() const { return seconds > 0 ? double(completed) / seconds : 0; }
    double cpuPerConnection() const { return completed ? serverCpu * 1e6 / double(completed) : 0; }
};

std::string siblingPath(const char* name)
{
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string("./x");
    return dir.substr(0, dir.rfind('/') + 1) + name;
}

std::vector<std::string> splitList(const char* value)
{
    std::vector<std::string> items;
    std::stringstream list(value);
    for (std::string item; std::getline(list, item, ',');)
        items.push_back(item);
    return items;
}

ServerProcess spawnServer(const char* name, const std::vector<std::string>& arguments, const std::string& home,
                          const std::vector<std::pair<std::string, std::string>>& environment = {})
{
    ServerProcess server{name};
    int in[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return server;
    server.pid = fork();
    if (server.pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(err[1], STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);  // the server's log lines
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        for (const auto& [key, value] : environment)
            setenv(key.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(err[1]);
    server.input = in[1];
    server.output = fdopen(err[0], "r");
    char line[512];
    while (server.output && std::fgets(line, sizeof line, server.output)) {
        if (std::strncmp(line, "PORT ", 5) == 0) {
            server.port = std::atoi(line + 5);
            break;
        }
        std::fprintf(stderr, "%s: %s", name, line);
    }
    return server;
}

void stopServer(ServerProcess& server)
{
    if (server.pid <= 0)
        return;
    close(server.input);
    int status = 0;
    waitpid(server.pid, &status, 0);
    if (server.output)
        std::fclose(server.output);
    server = ServerProcess{server.name};
}

// The server's CPU time so far, in seconds, as its own getrusage tells.
double cpuSeconds(ServerProcess& server)
{
    if (write(server.input, "r\n", 2) != 2)
        return 0;
    char line[128];
    while (std::fgets(line, sizeof line, server.output))
        if (std::strncmp(line, "CPU ", 4) == 0)
            return double(std::atoll(line + 4)) / 1e6;
    return 0;
}

// One counter exchange: connect, read to end of stream. Latency in ns, or -1.
long long exchange(int port, const std::string& expected)
{
    const auto start = Clock::now();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    std::string reply;
    char buffer[64];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        reply.append(buffer, size_t(n));
    close(fd);
    if (n < 0 || reply != expected)
        return -1;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

Result load(ServerProcess& server, int clients, long connections, double seconds, const std::string& expected)
{
    std::atomic<long> tickets{connections};
    std::atomic<long> errors{0};
    std::vector<std::vector<long long>> latencies{size_t(clients)};
    const double cpuBefore = cpuSeconds(server);
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            auto& mine = latencies[size_t(i)];
            while (tickets.fetch_sub(1) > 0 && Clock::now() < deadline) {
                const long long ns = exchange(server.port, expected);
                if (ns < 0)
                    ++errors;
                else
                    mine.push_back(ns);
            }
        });
    for (auto& t : threads)
        t.join();
    Result result;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.serverCpu = cpuSeconds(server) - cpuBefore;
    std::vector<long long> all;
    for (auto& v : latencies)
        all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    result.completed = long(all.size());
    result.errors = errors;
    if (!all.empty()) {
        result.p50us = double(all[all.size() / 2]) / 1000.0;
        result.p99us = double(all[std::min(all.size() - 1, all.size() * 99 / 100)]) / 1000.0;
    }
    return result;
}

// The round with the median rate, and the errors of all rounds.
Result median(std::vector<Result> rounds, long* errors)
{
    std::sort(rounds.begin(), rounds.end(), [](const Result& a, const Result& b) { return a.rate() < b.rate(); });
    *errors = 0;
    for (const Result& each : rounds)
        *errors += each.errors;
    return rounds[rounds.size() / 2];
}

// The machine's load average over the last minute, to read the figures by.
std::string loadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string value;
    file >> value;
    return value;
}

int removeEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

// The stand-in's state: a front document whose capture folder is `folder`,
// answering after `delay` seconds, no runs recorded yet.
void writeStandInState(bool minimal, const std::string& path, const std::string& folder, double delay)
{
    if (minimal) {
        std::ofstream(path + ".tmp") << delay << "\n" << folder << "\n";
        std::ofstream(path + ".runs", std::ios::trunc);
    } else {
        const nlohmann::json state = {{"documentOpen", true}, {"captureFolder", folder}, {"delaySeconds", delay}};
        std::ofstream(path + ".tmp") << state.dump();
    }
    std::rename((path + ".tmp").c_str(), path.c_str());
}

long standInRuns(bool minimal, const std::string& path)
{
    if (minimal) {
        std::ifstream file(path + ".runs");
        long lines = 0;
        for (std::string line; std::getline(file, line);)
            ++lines;
        return lines;
    }
    std::ifstream file(path);
    const nlohmann::json state = nlohmann::json::parse(file, nullptr, false);
    return state.is_object() && state.contains("runs") ? long(state["runs"].size()) : 0;
}

// How long one run of the stand-in takes, alone, in ms (median of five).
double standInAnswerMs(const std::string& program, const std::string& state)
{
    const char* script = "tell front document of application \"Capture One 11\"\n"
                         "set currentCaptureDir to captures\n"
                         "set capDir to POSIX path of currentCaptureDir\n"
                         "end tell\n";
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        int in[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return 0;
        const auto start = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], STDIN_FILENO);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            setenv("TAMSEL_STANDIN_STATE", state.c_str(), 1);
            execl(program.c_str(), "osascript", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        (void)!write(in[1], script, std::strlen(script));
        close(in[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

Options parse(int argc, char** argv)
{
    Options options;
    auto levels = [](const char* value) {
        std::vector<int> list;
        // "0" alone leaves a table out.
        for (const std::string& item : splitList(value))
            if (const int clients = std::atoi(item.c_str()); clients > 0)
                list.push_back(std::min(clients, 1024));
        return list;
    };
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--connections")
            options.connections = std::max(1L, std::atol(value));
        else if (key == "--seconds")
            options.seconds = std::max(0.1, std::atof(value));
        else if (key == "--rounds")
            options.rounds = std::clamp(std::atoi(value), 1, 99);
        else if (key == "--entries")
            options.entries = std::max(0, std::atoi(value));
        else if (key == "--levels")
            options.levels = levels(value);
        else if (key == "--script-levels")
            options.scriptLevels = levels(value);
        else if (key == "--script-answer-ms")
            options.scriptAnswerMs = std::max(0.0, std::atof(value));
        else if (key == "--script-delay")
            options.scriptDelay = std::max(0.0, std::atof(value));
        else if (key == "--script-rounds")
            options.scriptRounds = std::clamp(std::atoi(value), 1, 99);
        else if (key == "--stand-ins")
            options.standIns = splitList(value);
    }
    return options;
}

// Table 1: both servers with the override set.
int overridePath(const Options& options, const std::string& folder, const std::string& home)
{
    const unsigned loops = std::max(1u, std::thread::hardware_concurrency());
    const std::string workers = std::to_string(loops);
    ServerProcess servers[] = {
        spawnServer("tamsel", {siblingPath("counter_bench_server"), folder}, home),
        spawnServer("epoll-baseline", {siblingPath("epoll_baseline"), "--workers", workers, folder}, home),
    };
    int status = 0;
    for (auto& server : servers)
        if (server.port == 0) {
            std::fprintf(stderr, "%s did not start\n", server.name);
            status = 1;
        }
    if (status == 0) {
        const std::string expected = std::to_string(options.entries) + "\n";
        std::printf("1. override path: %d entries, %u event loops / %u baseline workers, up to %ld connections "
                    "or %.0f s per run, median of %d alternating rounds, load average %s at the start\n\n",
                    options.entries, loops, loops, options.connections, options.seconds, options.rounds,
                    loadAverage().c_str());
        std::printf("%-8s %-15s %10s %10s %10s %12s %8s\n", "clients", "server", "conn/s", "p50 us", "p99 us",
                    "srv cpu us/c", "errors");
        std::fflush(stdout);
        struct Ratio {
            int clients;
            double rate, cpu;
        };
        std::vector<Ratio> ratios;
        for (int clients : options.levels) {
            std::vector<Result> results[2];
            for (int round = 0; round < options.rounds; ++round)
                for (int s = 0; s < 2; ++s) {
                    load(servers[s], clients, 200, options.seconds, expected);  // warm-up
                    results[s].push_back(load(servers[s], clients, options.connections, options.seconds, expected));
                }
            Result picked[2];
            for (int s = 0; s < 2; ++s) {
                long errors = 0;
                picked[s] = median(results[s], &errors);
                const Result& r = picked[s];
                std::printf("%-8d %-15s %10.0f %10.1f %10.1f %12.1f %8ld\n", clients, servers[s].name, r.rate(),
                            r.p50us, r.p99us, r.cpuPerConnection(), errors);
                std::fflush(stdout);
            }
            ratios.push_back({clients, picked[1].rate() > 0 ? picked[0].rate() / picked[1].rate() : 0,
                              picked[1].cpuPerConnection() > 0
                                  ? picked[0].cpuPerConnection() / picked[1].cpuPerConnection()
                                  : 0});
        }
        std::printf("\ntamsel / epoll-baseline   (goals: conn/s >= 1.00 at 16 and 128 clients, cpu/conn <= 1.20)\n");
        std::printf("%-8s %12s %14s\n", "clients", "conn/s ratio", "cpu/conn ratio");
        for (const Ratio& r : ratios)
            std::printf("%-8d %12.2f %14.2f\n", r.clients, r.rate, r.cpu);
        std::printf("load average %s at the end\n\n", loadAverage().c_str());
        std::fflush(stdout);
    }
    for (auto& server : servers)
        stopServer(server);
    return status;
}

// Table 2: Tamsel without an override, with one stand-in as the capture
// application (a path, or "minimal").
int scriptPath(const Options& options, const std::string& standIn, const char* title, const std::string& root,
               const std::string& folder, const std::string& home)
{
    const bool minimal = standIn == kMinimal;
    const std::string bin = root + "/bin-" + title, state = root + "/standin-" + title;
    mkdir(bin.c_str(), 0755);
    const std::string program = bin + "/osascript";
    if (minimal) {
        std::ofstream(program) << kMinimalScript;
        chmod(program.c_str(), 0755);
    } else if (access(standIn.c_str(), X_OK) != 0 || symlink(standIn.c_str(), program.c_str()) != 0) {
        std::fprintf(stderr, "no capture application stand-in at %s\n", standIn.c_str());
        return 1;
    }
    double delay = options.scriptDelay;
    if (delay < 0) {
        writeStandInState(minimal, state, folder, 0);
        delay = std::max(0.0, options.scriptAnswerMs - standInAnswerMs(program, state)) / 1000;
    }
    writeStandInState(minimal, state, folder, delay);
    const double answerMs = standInAnswerMs(program, state);
    const char* path = std::getenv("PATH");
    ServerProcess server = spawnServer("tamsel", {siblingPath("counter_bench_server"), "--no-override"}, home,
                                       {{"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")},
                                        {"TAMSEL_STANDIN_STATE", state}});
    if (server.port == 0) {
        std::fprintf(stderr, "tamsel did not start without an override\n");
        return 1;
    }
    const std::string expected = std::to_string(std::max(options.entries - 1, 0)) + "\n";
    std::printf("%s. script path: no override, %s answering in %.0f ms when run alone (%.0f ms of it its "
                "delay), up to %ld connections or %.0f s per run, median of %d rounds, load average %s at the "
                "start\n\n",
                title, minimal ? "a minimal capture application (sh)" : "the tests' capture application stand-in",
                answerMs, delay * 1000, options.connections, options.seconds, options.scriptRounds,
                loadAverage().c_str());
    std::printf("%-8s %10s %10s %10s %12s %10s %10s %8s\n", "clients", "conn/s", "p50 us", "p99 us", "srv cpu us/c",
                "runs", "conn/run", "errors");
    std::fflush(stdout);
    for (int clients : options.scriptLevels) {
        std::vector<Result> results;
        for (int round = 0; round < options.scriptRounds; ++round) {
            load(server, clients, clients * 2, options.seconds, expected);  // warm-up
            writeStandInState(minimal, state, folder, delay);
            Result result = load(server, clients, options.connections, options.seconds, expected);
            result.scriptRuns = standInRuns(minimal, state);
            results.push_back(result);
        }
        long errors = 0;
        const Result r = median(results, &errors);
        std::printf("%-8d %10.0f %10.1f %10.1f %12.1f %10ld %10.1f %8ld\n", clients, r.rate(), r.p50us, r.p99us,
                    r.cpuPerConnection(), r.scriptRuns, r.scriptRuns ? double(r.completed) / double(r.scriptRuns) : 0,
                    errors);
        std::fflush(stdout);
    }
    std::printf("\n(goal: >= 100 conn/s at 16 clients with a capture application answering in 50 ms)   load average "
                "%s at the end\n\n",
                loadAverage().c_str());
    stopServer(server);
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    const Options options = parse(argc, argv);

    char scratch[] = "/tmp/tamsel-bench.XXXXXX";
    if (!mkdtemp(scratch)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = scratch, folder = root + "/captures", home = root + "/home";
    mkdir(folder.c_str(), 0755);
    mkdir(home.c_str(), 0700);
    for (int i = 0; i < options.entries; ++i)
        close(open((folder + "/IMG_" + std::to_string(i) + ".IIQ").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));

    int status = options.levels.empty() ? 0 : overridePath(options, folder, home);
    const char* titles[] = {"2a", "2b", "2c", "2d"};
    for (std::size_t i = 0; status == 0 && !options.scriptLevels.empty() && i < options.standIns.size() && i < 4; ++i)
        status = scriptPath(options, options.standIns[i], titles[i], root, folder, home);

    nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    return status;
}
