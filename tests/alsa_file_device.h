// Test helpers for the sound card library's file device, which records what a voice plays into a
// WAV file: the device's name for a path, the file read back, and whether the library is mapped.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quorl::test {

// The device that writes a WAV file at `path`.
inline std::string fileDevice(const std::string& path) { return "file:'" + path + "',wav"; }

struct Wav {
    int rate = 0, channels = 0, bits = 0;
    std::vector<std::int16_t> samples;
};

inline std::uint32_t littleEndian(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

inline Wav readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Wav w;
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return w;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        std::size_t size = littleEndian(b, at + 4, 4);
        if (id == "fmt ") {
            w.channels = static_cast<int>(littleEndian(b, at + 10, 2));
            w.rate = static_cast<int>(littleEndian(b, at + 12, 4));
            w.bits = static_cast<int>(littleEndian(b, at + 22, 2));
        } else if (id == "data") {
            size = std::min(size, b.size() - at - 8);
            w.samples.resize(size / 2);
            std::memcpy(w.samples.data(), b.data() + at + 8, w.samples.size() * 2);
        }
        at += 8 + size + (size & 1);
    }
    return w;
}

// Whether the sound card library is mapped into this process.
inline bool soundLibraryMapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("libasound.so") != std::string::npos) return true;
    return false;
}

} // namespace quorl::test
