// The state files' texts are a few fixed lines of a name and a number; anything else is
// refused whole, so a damaged or forged file never puts back a half-read setting.
#include "system/vt/texts.h"

#include <algorithm>
#include <charconv>

namespace quorl::vt {

namespace {

// The width of the largest pid (PID_MAX_LIMIT, 4194304), to which the hold's state file pads
// its own.
constexpr std::size_t PidDigits = 7;

std::string zeroPadded(long n, std::size_t width) {
    const std::string digits = std::to_string(n);
    return std::string(width - std::min(width, digits.size()), '0') + digits;
}

} // namespace

std::optional<long> wholeNumber(std::string_view text) {
    long n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || n < 0)
        return std::nullopt;
    return n;
}

std::optional<int> parseSysrq(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    const auto n = wholeNumber(text);
    if (!n || *n > 0xFFFF) return std::nullopt;
    return static_cast<int>(*n);
}

bool sysrqForcedOn(std::string_view cmdline) {
    constexpr std::string_view word = "sysrq_always_enabled";
    // Word by word: the bare word, or =1/=y; =0 or =n leaves the setting in charge.
    while (!cmdline.empty()) {
        const std::size_t end = std::min(cmdline.find_first_of(" \n"), cmdline.size());
        const std::string_view arg = cmdline.substr(0, end);
        cmdline.remove_prefix(end < cmdline.size() ? end + 1 : end);
        if (!arg.starts_with(word)) continue;
        const std::string_view rest = arg.substr(word.size());
        if (rest.empty() || rest == "=1" || rest == "=y" || rest == "=Y") return true;
    }
    return false;
}

// The pid padded to the width of the largest: a text written over one that a dead lock left is
// never shorter, so a kill between the write and the cut leaves a whole text.
std::string holdStateText(const HoldState& state) {
    return "sysrq " + std::to_string(state.sysrq) + "\npid " + zeroPadded(state.pid, PidDigits) +
           "\n";
}

std::optional<HoldState> parseHoldState(std::string_view text) {
    HoldState state;
    bool sysrqRead = false, pidRead = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line.starts_with("sysrq ") && !sysrqRead) {
            const std::string_view value = line.substr(6);
            const auto n = value == "-1" ? std::optional<int>(-1) : parseSysrq(value);
            if (!n) return std::nullopt;
            state.sysrq = *n;
            sysrqRead = true;
        } else if (line.starts_with("pid ") && !pidRead) {
            const auto n = wholeNumber(line.substr(4));
            if (!n) return std::nullopt;
            state.pid = *n;
            pidRead = true;
        } else {
            return std::nullopt;
        }
    }
    if (!sysrqRead || !pidRead) return std::nullopt;
    return state;
}

HoldState stateAtTake(const std::optional<HoldState>& left, int sysrqNow, long pid) {
    return HoldState{left ? left->sysrq : sysrqNow, pid};
}

std::string newVtStateText(const NewVtState& state) {
    return "from " + std::to_string(state.from) + "\nto " + std::to_string(state.to) + "\npid " +
           std::to_string(state.pid) + "\n";
}

std::optional<NewVtState> parseNewVtState(std::string_view text) {
    NewVtState state;
    const char* names[] = {"from ", "to ", "pid "};
    for (int field = 0; field < 3; ++field) {
        const std::string_view name = names[field];
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos || !text.substr(0, end).starts_with(name))
            return std::nullopt;
        const auto n = wholeNumber(text.substr(name.size(), end - name.size()));
        if (!n) return std::nullopt;
        if (field == 0) state.from = static_cast<int>(*n);
        if (field == 1) state.to = static_cast<int>(*n);
        if (field == 2) state.pid = *n;
        text.remove_prefix(end + 1);
    }
    // Vts are 1 to 63; a vt taken is never the one it came from.
    if (!text.empty() || state.from < 1 || state.from > 63 || state.to < 1 || state.to > 63 ||
        state.from == state.to || state.pid <= 0)
        return std::nullopt;
    return state;
}

} // namespace quorl::vt
