/* Puts the code the waiting lock never runs after the rest, so that none of its pages is mapped
 * while the lock screen waits for a key.
 *
 * The kernel maps a program's pages in aligned 64 KiB windows around each page it touches
 * ("fault-around"), so a window with a single routine that runs costs all its 16 pages of
 * resident memory. The default script puts the compiler's cold code (.text.unlikely) at the
 * start of .text, after .init and .plt, which every start runs, and before the code that runs:
 * the lock then maps two windows or more. Here the cold code goes after the rest instead, and
 * with the segments aligned to 64 KiB (-z max-page-size) what runs fills the first window alone.
 *
 * Cold code is what the compiler puts in .text.unlikely: what the source marks [[gnu::cold]]
 * (the entry points of the editor, the alarm, the records, the sound, the file writes, the
 * console hold), what only cold code calls (seen across files at the link), and the paths of a
 * function that only a fault takes. The C++ runtime's exception handling, built without such
 * marks, is named by its objects: no start without a fault throws.
 *
 * This is the one place that says why; a source comment "cold" points here. In the source that
 * means: mark the entry point of what a waiting lock never runs [[gnu::cold]] and let the
 * compiler, which sees across files at the link (CMakeLists.txt), take what only it calls
 * along. Code that a start runs in the guard alone but that must not pull its callers into the
 * cold code (main.cpp's prepareLock) goes in a .text.unlikely section by name instead. Whether
 * it holds: scripts/check_code_layout.sh and tests/e2e/code_window.sh. */
SECTIONS
{
  .text.cold :
  {
    *(.text.unlikely .text.unlikely.* .text.*_unlikely)
    *libstdc++.a:eh_personality.o(.text .text.*)
    *libstdc++.a:eh_throw.o(.text .text.*)
    *libstdc++.a:eh_catch.o(.text .text.*)
    *libstdc++.a:*class_type_info.o(.text .text.*)
    *libstdc++.a:functexcept.o(.text .text.*)
    *libstdc++.a:snprintf_lite.o(.text .text.*)
    *libgcc_eh.a:*(.text .text.*)
  }
}
INSERT AFTER .text;
