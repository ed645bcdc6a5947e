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
 * marks, is named by its objects: no start without a fault throws. */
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
