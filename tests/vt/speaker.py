"""The emulated PC speaker: the notes a tune should give; the notes read back from QEMU's
recording of it (pitch and sounding length of each); and the notes the guest's speaker driver
was switched through, with the silence after each, from the guest kernel's trace of it."""

import array
import re

RATE = 44100
CHANNELS = 2
FRAME = 2 * CHANNELS
TIMER_HZ = 1193182      # the PC timer QEMU emulates and the kernel counts with
WINDOW = 176            # 4 ms: three periods of the beep, the lowest sound, to count edges in
SAME_NOTE = 0.025       # neighbouring windows this close in pitch are one note; notes differ by 6 %

BEEP = (800.0, 0.25)
ALARM_TUNE = "l64abcdefgabcdefg6"
RATIOS = {"c": 1.0, "d": 9 / 8, "e": 5 / 4, "f": 4 / 3, "g": 3 / 2, "a": 5 / 3, "b": 15 / 8}


def tune_notes(tune, octave=4, tempo=120, length=4):
    """(frequency, sounding seconds) of each note of a tune of letters, Ln and lengths after a
    letter: the first 7/8 of each note sounds."""
    return [(f, sounding) for f, sounding, _ in tune_timing(tune, octave, tempo, length)]


def tune_timing(tune, octave=4, tempo=120, length=4):
    """(frequency, sounding seconds, silent seconds) of each note of a tune: the last eighth of
    each note is silent."""
    notes, i = [], 0
    while i < len(tune):
        c = tune[i]
        i += 1
        digits = ""
        while i < len(tune) and tune[i].isdigit():
            digits += tune[i]
            i += 1
        if c == "l":
            length = int(digits)
        elif c in RATIOS:
            whole = 240.0 / tempo
            note = whole / int(digits or length)
            notes.append((66.0 * RATIOS[c] * 2 ** octave, note * 7 / 8, note / 8))
    return notes


def speaker_pitch(frequency, program_clock=1193180):
    """What the speaker sounds for a frequency: the program asks for the divisor of its clock
    rounded, the timer divides its own clock by that whole number."""
    return TIMER_HZ / int(program_clock / frequency + 0.5)


def samples(wav_bytes):
    """The left channel of QEMU's 16-bit stereo data (no header: the bytes after an offset)."""
    usable = len(wav_bytes) - len(wav_bytes) % FRAME
    return array.array("h", wav_bytes[:usable])[::CHANNELS]


def rising_edges(a):
    """Where the wave crosses zero upwards, to a fraction of a sample."""
    return [i - 1 + -a[i - 1] / (a[i] - a[i - 1]) for i in range(1, len(a)) if a[i - 1] <= 0 < a[i]]


def pitch_between(edges, start, end):
    """The pitch from the periods between edges: QEMU makes the wave afresh each audio period,
    and where two join a period comes out short or long by far more than the sampling's one
    sample, so the periods more than a fifth off the median are left out of the mean."""
    inside = [e for e in edges if start <= e < end]
    if len(inside) < 3:
        return 0.0
    periods = [b - a for a, b in zip(inside, inside[1:])]
    median = sorted(periods)[len(periods) // 2]
    kept = [p for p in periods if abs(p - median) <= 0.2 * median]
    return RATE * len(kept) / sum(kept)


def notes_heard(wav_bytes):
    """(frequency, seconds) of each note heard. QEMU writes samples only while the speaker sounds,
    so the silences between notes are not there: a note ends where the pitch changes. The window
    that holds a change belongs half to each side."""
    a = samples(wav_bytes)
    edges = rising_edges(a)
    windows = [pitch_between(edges, s, s + WINDOW) for s in range(0, len(a) - WINDOW + 1, WINDOW)]
    runs = []  # [first window, windows, pitch of the first]
    for i, f in enumerate(windows):
        if runs and f > 0 and abs(f - runs[-1][2]) <= SAME_NOTE * runs[-1][2]:
            runs[-1][1] += 1
        else:
            runs.append([i, 1, f])
    notes = []
    for k, (first, count, _) in enumerate(runs):
        if count < 2:
            continue  # a window across a change of note
        before = 0.5 if k > 0 and runs[k - 1][1] < 2 else 0
        after = 0.5 if k + 1 < len(runs) and runs[k + 1][1] < 2 else 0
        # The pitch from the note's own edges, away from the windows where it changes.
        inner = 1 if count > 3 else 0
        pitch = pitch_between(edges, (first + inner) * WINDOW, (first + count - inner) * WINDOW)
        length = (count + before + after) * WINDOW / RATE
        # A glitch inside a note splits it: with the silences gone, one pitch twice is one note.
        if notes and abs(pitch - notes[-1][0]) <= SAME_NOTE * pitch:
            notes[-1] = (notes[-1][0], notes[-1][1] + length)
        else:
            notes.append((pitch, length))
    return notes


# ---- the speaker driver's switches, as the guest kernel traces them ----

# A probe on the driver's event handler, pcspkr_event(dev, type, code, value): its arguments in
# the registers of the x86-64 calling convention. SND_TONE (2) carries the pitch in Hz, 0 for
# silence; SND_BELL (1) a bell of 1000 Hz, or silence. The console's KIOCSOUND and KDMKTONE come
# to it as these, and the kernel ends a KDMKTONE beep with them too.
PROBE = "p:spk pcspkr_event type=%si:u32 code=%dx:u32 value=%cx:s32"
SND_BELL, SND_TONE = 1, 2
BELL_HZ = 1000
TRACED = re.compile(r" (\d+\.\d+): spk: .* code=(\d+) value=(-?\d+)")


def switches(trace):
    """(seconds, Hz) of each change of the speaker in the trace's text, 0 Hz for silence: the
    driver's events that change nothing (a silence asked for twice) are left out."""
    out, now = [], 0
    for m in TRACED.finditer(trace):
        t, code, value = float(m.group(1)), int(m.group(2)), int(m.group(3))
        if code not in (SND_BELL, SND_TONE):
            continue
        hz = value if code == SND_TONE or value == 0 else BELL_HZ
        if hz != now:
            out.append((t, hz))
            now = hz
    return out


def notes_switched(changes):
    """(Hz, sounding seconds, silent seconds after it) of each tone the speaker was switched to:
    a tone sounds until the next change; the silence after it lasts until the next tone, 0 when
    that tone came without a silence between, None after the last."""
    notes = []
    for k, (t, hz) in enumerate(changes):
        if hz == 0:
            continue
        end = changes[k + 1][0] if k + 1 < len(changes) else None
        if end is None:
            notes.append((hz, None, None))
            continue
        if changes[k + 1][1] != 0:
            notes.append((hz, end - t, 0.0))
            continue
        after = changes[k + 2][0] - end if k + 2 < len(changes) else None
        notes.append((hz, end - t, after))
    return notes
