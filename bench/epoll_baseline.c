/* The comparison point of the counter load benchmark: a minimal epoll server
 * in C that does what every counter connection requires, with nothing else
 * around it: the settings file's freshness check (a stat), the folder count,
 * the reply with the count and a line feed, the close, and the connection's
 * three log lines on standard output, one write each.
 *
 * Usage: epoll_baseline [--workers N] FOLDER
 * N workers (default: one per processor), each a thread with an epoll loop
 * and a listening socket of its own on one shared port (SO_REUSEPORT), as
 * the counter has one event loop per processor. The settings file is the
 * one Tamsel reads: $XDG_CONFIG_HOME/tamsel/settings.json.
 *
 * Listens on 127.0.0.1 on a free port and writes "PORT <n>" to standard
 * error. Each line on standard input is answered on standard error with
 * "CPU <microseconds>", the process's user and system time so far; the
 * server ends with standard input. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <netinet/in.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* folder;
static char settings[4096];

static long count_entries(const char* path)
{
    DIR* dir = opendir(path);
    if (!dir)
        return -1;
    long n = 0;
    struct dirent* entry;
    while ((entry = readdir(dir)))
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            ++n;
    closedir(dir);
    return n;
}

static void log_line(const char* text, size_t size) { (void)!write(STDOUT_FILENO, text, size); }

static int open_listener(int port)
{
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(listener, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 256) != 0) {
        perror("listen");
        exit(1);
    }
    return listener;
}

static void serve(int client, const struct sockaddr_in* peer)
{
    char line[96];
    char address[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &peer->sin_addr, address, sizeof address);
    int size = snprintf(line, sizeof line, "[+] New Channel, client address:  %s:%u\n", address,
                        (unsigned)ntohs(peer->sin_port));
    log_line(line, (size_t)size);

    struct stat info;
    (void)stat(settings, &info);
    long count = count_entries(folder);
    char reply[32];
    size = snprintf(reply, sizeof reply, "%ld\n", count < 0 ? 0 : count);
    (void)!write(client, reply, (size_t)size);
    log_line("Closing connection\n", 19);
    shutdown(client, SHUT_RDWR);
    close(client);
    log_line("[+] Channel closed.\n", 20);
}

static void* worker(void* argument)
{
    int listener = (int)(long)argument;
    int poller = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event event = {.events = EPOLLIN, .data.fd = listener};
    epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event);
    for (;;) {
        struct epoll_event ready[16];
        int n = epoll_wait(poller, ready, 16, -1);
        if (n < 0 && errno == EINTR)
            continue;
        for (int i = 0; i < n; ++i) {
            for (;;) {
                struct sockaddr_in peer;
                socklen_t length = sizeof peer;
                int client = accept4(listener, (struct sockaddr*)&peer, &length, SOCK_CLOEXEC);
                if (client < 0)
                    break;
                serve(client, &peer);
            }
        }
    }
    return NULL;
}

int main(int argc, char** argv)
{
    long workers = sysconf(_SC_NPROCESSORS_ONLN);
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "--workers") == 0) {
        workers = atol(argv[2]);
        first = 3;
    }
    if (argc != first + 1 || workers < 1) {
        fprintf(stderr, "usage: %s [--workers N] FOLDER\n", argv[0]);
        return 2;
    }
    folder = argv[first];
    const char* config = getenv("XDG_CONFIG_HOME");
    snprintf(settings, sizeof settings, "%s/tamsel/settings.json", config ? config : ".");

    int port = 0;
    for (long w = 0; w < workers; ++w) {
        int listener = open_listener(port);
        if (w == 0) {
            struct sockaddr_in address;
            socklen_t length = sizeof address;
            getsockname(listener, (struct sockaddr*)&address, &length);
            port = ntohs(address.sin_port);
        }
        pthread_t thread;
        pthread_create(&thread, NULL, worker, (void*)(long)listener);
        pthread_detach(thread);
    }
    fprintf(stderr, "PORT %d\n", port);

    char request[64];
    while (fgets(request, sizeof request, stdin)) {
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        long long us = (long long)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
                       usage.ru_stime.tv_usec;
        fprintf(stderr, "CPU %lld\n", us);
    }
    return 0;
}
