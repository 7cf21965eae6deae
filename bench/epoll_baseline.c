/* The comparison point of the counter load benchmark: a minimal
 * single-threaded epoll server that does what the counter does per
 * connection with nothing else around it: list the folder, reply with the
 * count and a line feed, close.
 *
 * Usage: epoll_baseline FOLDER
 * Listens on 127.0.0.1 on a free port, writes "PORT <n>" to standard error,
 * and serves until standard input ends. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

static long count_entries(const char* folder)
{
    DIR* dir = opendir(folder);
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

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 256) != 0) {
        perror("listen");
        return 1;
    }
    socklen_t length = sizeof address;
    getsockname(listener, (struct sockaddr*)&address, &length);
    fprintf(stderr, "PORT %d\n", ntohs(address.sin_port));

    int poller = epoll_create1(EPOLL_CLOEXEC);
    struct epoll_event event = {.events = EPOLLIN, .data.fd = listener};
    epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event);
    event.data.fd = STDIN_FILENO;
    epoll_ctl(poller, EPOLL_CTL_ADD, STDIN_FILENO, &event);

    for (;;) {
        struct epoll_event ready[16];
        int n = epoll_wait(poller, ready, 16, -1);
        if (n < 0 && errno == EINTR)
            continue;
        for (int i = 0; i < n; ++i) {
            if (ready[i].data.fd == STDIN_FILENO) {
                char ignored[64];
                if (read(STDIN_FILENO, ignored, sizeof ignored) <= 0)
                    return 0;
                continue;
            }
            for (;;) {
                int client = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
                if (client < 0)
                    break;
                long count = count_entries(argv[1]);
                char reply[32];
                int size = snprintf(reply, sizeof reply, "%ld\n", count < 0 ? 0 : count);
                (void)!write(client, reply, (size_t)size);
                shutdown(client, SHUT_RDWR);
                close(client);
            }
        }
    }
}
