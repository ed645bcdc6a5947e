/* Where the linker puts the code the waiting lock never runs: after the rest, in a section of
 * its own, so that none of its pages is touched while the lock screen waits for a key.
 *
 * The kernel maps a program's pages in aligned 64 KiB windows around each page it touches
 * ("fault-around"), so a window with a single routine that runs costs all its 16 pages of
 * resident memory. With the program's segments aligned to 64 KiB (-z max-page-size), the code
 * that runs from the start to the waiting lock screen fills the first window of the code
 * segment; what is below stays unmapped until a key reaches the editor, the alarm, the log or
 * the sound. tests/check_code_layout.sh holds that the first part still fits.
 *
 * Augments the default script (INSERT): for our own files only our own functions move, which
 * excludes the library templates they share with the rest; GCC's cold parts of every function
 * move (.text.unlikely: error paths, landing pads), and so does the C++ runtime's exception
 * machinery, which no start without a fault runs. */
SECTIONS
{
  .text.cold :
  {
    *(.text.unlikely .text.unlikely.* .text.*_unlikely)
    /* The settings editor, the alarm, the unlocked screen and their records, the credits, the
     * lines left for after the run. */
    *libquorl_screens.a:alarm.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    *libquorl_screens.a:terminate_message.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    *libquorl_screens.a:colour_choices.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    *libquorl_screens.a:dialogues.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    *libquorl_screens.a:editor.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    *libquorl_screens.a:menu.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    *libquorl_screens.a:previews.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    *libquorl_app.a:credits.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    *libquorl_core.a:credits_panel.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    *libquorl_screens.a:unlocked_screen.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    *libquorl_core.a:dated_record.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    *libquorl_app.a:sound_check.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    *libquorl_app.a:run_notes.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    /* Line input (the editor's), tunes and their synthesis, the sound child, the sound card. */
    *libquorl_platform.a:console_hold.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    *libquorl_screens.a:line_input.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    *libquorl_platform.a:music.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    *libquorl_platform.a:sound_synth.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    *libquorl_platform.a:sound_child.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    *libquorl_platform.a:alsa_voice.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
    *libquorl_platform.a:alsa_library.cpp.o(.text._ZN5quorl* .text._ZNK5quorl* .text._ZZN5quorl* .text._ZZNK5quorl*)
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
