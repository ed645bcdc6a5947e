#!/usr/bin/env bash
# End to end in tmux: a save that fails (the directory immutable, a read-only mount, the file
# immutable, a full disk, a directory the program's user cannot write) leaves the old quorl.dat
# byte for byte as it was and no temporary file, and the lock is back with the defaults, locked
# again; after the run one line on standard error says the save failed. Each means is skipped (and the test then shows as skipped) where this machine lacks it.
source "$(dirname "$0")/hardening_lib.sh"

# Runs one failing save in directory $1, whose quorl.dat came from settings_file.
failed_save() {
    local name=$1 dir=$2
    cd "$dir"
    start_quorl "$name"
    wait_for '║ +STORED LINE ONE +║'
    open_editor
    edit_and_save y
    wait_default_lock
    ignores_lock_signals "$(quorl_pid)"
    cmp -s "$dir/quorl.dat" "$WORK/original" || fail "$name: quorl.dat changed: $(cat -v "$dir/quorl.dat")"
    [[ -z $(find "$dir" -name '.quorl.dat.*') ]] || fail "$name: temporary file left"
    # Locked again, with the default keys, and still running.
    keys q w
    wait_for 'Press any key to continue'
    keys n
    wait_status 0
    # Below the last screen, the line that says so, naming the file with its directory (the
    # pane's death may have scrolled it into the history: that is read too).
    local said="quorl: the settings could not be saved: cannot write $(cd "$dir" && pwd -P)/quorl.dat: "
    said_it() { grep -qF -- "$said" <<<"$(tm capture-pane -p -J -S - -t "$PANE")"; }
    said_it || wait_until "the line on the failed save" said_it
    echo "ok: $name"
}

fresh() {
    local dir="$WORK/$1"
    mkdir -p "$dir"
    cp "$WORK/original" "$dir/quorl.dat"
    : >"$dir/log"
    echo "$dir"
}
settings_file 'STORED LINE ONE' >"$WORK/original"
ran=0

# The directory not writable for the program's user (nobody, where the test runs as root): no
# temporary file can be made beside quorl.dat. Needs no privilege, so it runs everywhere.
dir=$(fresh unwritable_dir)
if unprivileged; then
    if [[ -n $OWNER ]]; then
        chown "$OWNER" "$dir/log"
    else
        chmod 555 "$dir"
        undo "chmod 755 '$dir'"
    fi
    failed_save unwritable_dir "$dir"
    RUN_AS=
    ran=$((ran + 1))
else
    skip_check "no means to drop root's privileges"
fi

# The directory immutable: no file can be created in it (the log exists, so the unlock works).
dir=$(fresh immutable_dir)
if chattr +i "$dir" 2>/dev/null; then
    undo "chattr -i '$dir'"
    failed_save immutable_dir "$dir"
    chattr -i "$dir"
    ran=$((ran + 1))
else
    skip_check "cannot make a directory immutable (chattr +i)"
fi

# The file immutable: the new file is written beside it but cannot replace it.
dir=$(fresh immutable_file)
if chattr +i "$dir/quorl.dat" 2>/dev/null; then
    undo "chattr -i '$dir/quorl.dat'"
    failed_save immutable_file "$dir"
    chattr -i "$dir/quorl.dat"
    ran=$((ran + 1))
else
    skip_check "cannot make a file immutable (chattr +i)"
fi

# A read-only mount of the directory. The log there cannot take the unlock's record either,
# which costs only the record: the unlock still unlocks.
dir=$(fresh read_only)
if mount --bind "$dir" "$dir" 2>/dev/null; then
    undo "umount -l '$dir'"
    if mount -o remount,bind,ro "$dir" 2>/dev/null; then
        failed_save read_only "$dir"
        ran=$((ran + 1))
    else
        skip_check "cannot remount a directory read-only"
    fi
else
    skip_check "cannot bind-mount a directory"
fi

# A full disk: the file system holds the old file and nothing more.
dir="$WORK/full_disk"
mkdir "$dir"
if mount -t tmpfs -o size=64k quorl-test "$dir" 2>/dev/null; then
    undo "umount -l '$dir'"
    cp "$WORK/original" "$dir/quorl.dat"
    # An earlier record, so the log has room in its page for the unlock's.
    printf 'System On  01-01-1991 00:00:00\r\n' >"$dir/log"
    dd if=/dev/zero of="$dir/filler" bs=4k 2>/dev/null || true
    failed_save full_disk "$dir"
    ran=$((ran + 1))
else
    skip_check "cannot mount a tmpfs"
fi
echo "failed saves injected: $ran"
