/* Where the linker puts the code the waiting lock never runs: after the rest, in a section of
 * its own, so that none of its pages is touched while the lock screen waits for a key.
 *
 * The kernel maps a program's pages in aligned 64 KiB windows around each page it touches
 * ("fault-around"), so a window with a single routine that runs costs all its 16 pages of
 * resident memory. With the program's segments aligned to 64 KiB (-z max-page-size), the code
 * that runs from the start to the waiting lock screen fills the first window of the code
 * segment; what is below stays unmapped until a key reaches the editor, the alarm, the log or
 * the sound. scripts/check_code_layout.sh holds that the first part still fits and that every
 * pattern below took something in.
 *
 * Augments the default script (INSERT): the functions of our cold files move, though not the
 * inline functions and templates they share with the rest, which stay in sections of their own;
 * GCC's cold parts of every function move (.text.unlikely: error paths, landing pads, and what is
 * marked [[gnu::cold]]), and so does the C++ runtime's exception machinery, which no start
 * without a fault runs. */
SECTIONS
{
  .text.cold :
  {
    *(.text.unlikely .text.unlikely.* .text.*_unlikely)
    /* Our cold files: the COLD lists of the floors in CMakeLists.txt, each compiled with its own
     * functions in its one plain .text (a hot file has none). */
    *libquorl_*.a:*(.text)
    /* Throwing, unwinding, and matching a handler's type. */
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
