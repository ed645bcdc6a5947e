// Stands in for the service manager: runs a command with NOTIFY_SOCKET naming a datagram socket
// of its own and waits for READY=1 or the command's end. At READY=1 it copies the console in
// front (/dev/vcsa) to SNAPSHOT at once and prints "ready", leaving the command running; at
// the end without it, "ended STATUS". Any other datagram is printed and waited past.
// usage: vt-ready SOCKET SNAPSHOT COMMAND [ARG...]   (SOCKET "@name" is an abstract one)
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

static void snapshot(const char* path) {
    char buf[65536];
    int in = open("/dev/vcsa", O_RDONLY), out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ssize_t n;
    while (in >= 0 && out >= 0 && (n = read(in, buf, sizeof buf)) > 0)
        if (write(out, buf, (size_t)n) != n) break;
    close(in);
    close(out);
}

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    struct sockaddr_un addr = {.sun_family = AF_UNIX};
    size_t len = strlen(argv[1]);
    if (len >= sizeof addr.sun_path) return 2;
    memcpy(addr.sun_path, argv[1], len);
    if (argv[1][0] == '@') addr.sun_path[0] = 0;
    else unlink(argv[1]);
    int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    socklen_t alen = (socklen_t)(offsetof(struct sockaddr_un, sun_path) + len + (argv[1][0] != '@'));
    if (sock < 0 || bind(sock, (struct sockaddr*)&addr, alen) != 0) { perror("bind"); return 2; }
    setenv("NOTIFY_SOCKET", argv[1], 1);
    pid_t child = fork();
    if (child == 0) {
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    int pidfd = (int)syscall(SYS_pidfd_open, child, 0);
    for (;;) {
        struct pollfd fds[2] = {{sock, POLLIN, 0}, {pidfd, POLLIN, 0}};
        if (poll(fds, 2, 120000) <= 0) { puts("timeout"); return 2; }
        if (fds[0].revents & POLLIN) {
            char msg[256];
            ssize_t n = recv(sock, msg, sizeof msg - 1, 0);
            if (n == 7 && memcmp(msg, "READY=1", 7) == 0) {
                snapshot(argv[2]);
                puts("ready");
                return 0;
            }
            msg[n > 0 ? n : 0] = 0;
            printf("datagram %s\n", msg);
            continue;
        }
        int status = 0;
        waitpid(child, &status, 0);
        printf("ended %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        return 1;
    }
}
