// Silences the console speaker: a lock killed while a note sounded leaves the tone on for ever.
#include <fcntl.h>
#include <linux/kd.h>
#include <stdio.h>
#include <sys/ioctl.h>

int main(int argc, char** argv) {
    const int fd = open(argc > 1 ? argv[1] : "/dev/tty1", O_RDWR | O_NOCTTY);
    if (fd < 0 || ioctl(fd, KIOCSOUND, 0) != 0) {
        perror("vt-speaker-off");
        return 1;
    }
    return 0;
}
