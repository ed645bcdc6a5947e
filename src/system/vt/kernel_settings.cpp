// The kernel's settings are small files under /proc, read once each, whole.
#include "system/vt/kernel_settings.h"

#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "system/vt/texts.h"

namespace quorl::vt {

bool readSetting(const char* path, std::size_t limit, std::string& text) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    char buffer[MaxSettingBytes];
    // One read, capped at the smaller of limit and the buffer, so a longer file is cut there
    // without a sign to the caller.
    const ssize_t n = ::read(fd, buffer, limit < sizeof buffer ? limit : sizeof buffer);
    ::close(fd);
    if (n < 0) return false;
    // Reached with n = 0 for an empty file: text becomes empty and the result is still true.
    text.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

std::optional<long> consoleLogLevel() {
    std::string text;
    if (!readSetting("/proc/sys/kernel/printk", 64, text)) return std::nullopt;
    // The fields are separated by blanks, so "4 4 1 7" stops the scan at end = 1 and leaves "4".
    std::size_t end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return wholeNumber(std::string_view(text.data(), end));
}

} // namespace quorl::vt
