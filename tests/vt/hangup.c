// Guest helper of the virtual-console tests: hangs up a terminal (TIOCVHANGUP), as the end of a
// login session does, so the lock on it finds its terminal gone.
#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: vt-hangup TTY\n", stderr);
        return 2;
    }
    const int fd = open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0 || ioctl(fd, TIOCVHANGUP, 0) != 0) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
