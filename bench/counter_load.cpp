// Load benchmark of the capture counter server. Starts Tamsel's counter
// server (counter_bench_server) and, side by side, a minimal single-threaded
// epoll server in C (epoll_baseline) that does the same work per connection,
// both on 127.0.0.1 with a capture folder of --entries entries, and drives
// each with 1, 16 and 128 concurrent clients of its own. Every level is
// bounded by a number of connections and by a time limit.
//
// The machine is shared with whatever else runs, so each level is measured in
// --rounds rounds that alternate between the two servers, and the round with
// the median rate of each server is reported.
//
// Usage: counter_load [--connections N] [--seconds S] [--entries E] [--levels 1,16,128] [--rounds R]
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

struct Options {
    long connections = 20000;
    double seconds = 10;
    int entries = 1000;
    std::vector<int> levels = {1, 16, 128};
    int rounds = 5;
};

struct ServerProcess {
    const char* name;
    pid_t pid = -1;
    int input = -1;  // closing it tells the server to end
    int port = 0;
};

// CPU time the process has used so far, in seconds (/proc/PID/stat).
double cpuSeconds(pid_t pid)
{
    FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!file)
        return 0;
    char text[1024] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    const char* rest = std::strrchr(text, ')');
    if (!rest || n == 0)
        return 0;
    unsigned long user = 0, system = 0;
    // fields after the name: state(3) ... utime(14) stime(15)
    std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system);
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

struct Result {
    long completed = 0;
    long errors = 0;
    double seconds = 0;
    double p50us = 0;
    double p99us = 0;
    double serverCpu = 0;  // seconds of server CPU during the run
    double rate() const { return seconds > 0 ? double(completed) / seconds : 0; }
};

std::string siblingPath(const char* name)
{
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string("./x");
    return dir.substr(0, dir.rfind('/') + 1) + name;
}

ServerProcess spawnServer(const char* name, const std::string& program, const std::string& folder,
                          const std::string& home)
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
        execl(program.c_str(), program.c_str(), folder.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(err[1]);
    server.input = in[1];
    std::string text;
    char c;
    while (read(err[0], &c, 1) == 1) {
        if (c == '\n') {
            if (text.rfind("PORT ", 0) == 0) {
                server.port = std::atoi(text.c_str() + 5);
                break;
            }
            std::fprintf(stderr, "%s: %s\n", name, text.c_str());
            text.clear();
        } else {
            text += c;
        }
    }
    close(err[0]);
    return server;
}

void stopServer(ServerProcess& server)
{
    if (server.pid <= 0)
        return;
    close(server.input);
    int status = 0;
    waitpid(server.pid, &status, 0);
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

Result load(pid_t server, int port, int clients, long connections, double seconds, const std::string& expected)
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
                const long long ns = exchange(port, expected);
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

// The machine's load average over the last minute, to read the figures by.
std::string loadAverage()
{
    FILE* file = std::fopen("/proc/loadavg", "r");
    char text[64] = {};
    if (file) {
        if (!std::fgets(text, sizeof text, file))
            text[0] = 0;
        std::fclose(file);
    }
    std::string value(text);
    return value.substr(0, value.find(' '));
}

int removeEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

Options parse(int argc, char** argv)
{
    Options options;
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
        else if (key == "--levels") {
            options.levels.clear();
            std::stringstream list(value);
            for (std::string item; std::getline(list, item, ',');)
                options.levels.push_back(std::clamp(std::atoi(item.c_str()), 1, 1024));
        }
    }
    return options;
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
    const std::string expected = std::to_string(options.entries) + "\n";

    ServerProcess servers[] = {
        spawnServer("tamsel", siblingPath("counter_bench_server"), folder, home),
        spawnServer("epoll-baseline", siblingPath("epoll_baseline"), folder, home),
    };
    int status = 0;
    for (auto& server : servers)
        if (server.port == 0) {
            std::fprintf(stderr, "%s did not start\n", server.name);
            status = 1;
        }

    if (status == 0) {
        const std::string loadAtStart = loadAverage();
        std::printf("capture counter load: %d entries, %u cores, up to %ld connections or %.0f s per run, "
                    "median of %d alternating rounds, 127.0.0.1\n\n",
                    options.entries, std::thread::hardware_concurrency(), options.connections, options.seconds,
                    options.rounds);
        std::printf("%-8s %-15s %10s %10s %10s %12s %10s %8s\n", "clients", "server", "conn/s", "p50 us", "p99 us",
                    "srv cpu us/c", "srv cores", "errors");
        std::fflush(stdout);
        std::vector<std::pair<int, double>> ratios;
        for (int clients : options.levels) {
            std::vector<Result> results[2];
            for (int round = 0; round < options.rounds; ++round)
                for (int s = 0; s < 2; ++s) {
                    load(servers[s].pid, servers[s].port, clients, 200, options.seconds, expected);  // warm-up
                    results[s].push_back(
                        load(servers[s].pid, servers[s].port, clients, options.connections, options.seconds, expected));
                }
            double rates[2] = {};
            for (int s = 0; s < 2; ++s) {
                auto& all = results[s];
                std::sort(all.begin(), all.end(), [](const Result& a, const Result& b) { return a.rate() < b.rate(); });
                const Result& r = all[all.size() / 2];
                long errors = 0;
                for (const Result& each : all)
                    errors += each.errors;
                rates[s] = r.rate();
                std::printf("%-8d %-15s %10.0f %10.1f %10.1f %12.1f %10.2f %8ld\n", clients, servers[s].name,
                            r.rate(), r.p50us, r.p99us, r.completed ? r.serverCpu * 1e6 / double(r.completed) : 0.0,
                            r.serverCpu / r.seconds, errors);
                std::fflush(stdout);
            }
            ratios.emplace_back(clients, rates[1] > 0 ? rates[0] / rates[1] : 0);
        }
        std::printf("\nload average %s at the start, %s at the end\n", loadAtStart.c_str(), loadAverage().c_str());
        std::printf("rate ratio tamsel / epoll-baseline:");
        for (auto [clients, ratio] : ratios)
            std::printf("  %d clients %.2f", clients, ratio);
        std::printf("\n");
    }

    for (auto& server : servers)
        stopServer(server);
    nftw(root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    return status;
}
