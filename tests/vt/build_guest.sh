#!/usr/bin/env bash
# Builds the virtual machine's boot files from Debian packages: the distribution's kernel, unpacked
# and cached, and an initramfs of busybox-static, the program and the libraries it links.
# usage: build_guest.sh CACHE_DIR QUORL_BINARY OUT_DIR
set -euo pipefail
cache=$1 quorl=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$cache" "$out"

# The kernel: the image package the metapackage points at, fetched once and unpacked once.
kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        awk '/Depends: linux-image-[0-9]/ { print $2; exit }'
}
# The framebuffer console's modules: QEMU's standard VGA as a DRM device and the helpers it
# needs, each after the modules it depends on (the unpacked package has no modules.dep).
FB_DRIVER=bochs
# A module's file may spell the underscores of its name as dashes.
module_path() { find "$1" \( -name "$2.ko" -o -name "${2//_/-}.ko" \) -print -quit; }
module_depends() {
    local file
    file=$(module_path "$1" "$2")
    [ -n "$file" ] || { echo "vt: the kernel package has no module $2" >&2; exit 1; }
    tr '\0' '\n' <"$file" | sed -n 's/^depends=//p' | tr ',' ' '
}
# Prints the load order of module $2 and its dependencies, each once.
module_order() {
    local dep
    for dep in $(module_depends "$1" "$2"); do module_order "$1" "$dep"; done
    echo "$2"
}
copy_fb_modules() {
    local tree=$1 name
    module_order "$tree" "$FB_DRIVER" | awk '!seen[$0]++' >"$cache/modules/fb.order"
    while read -r name; do cp "$(module_path "$tree" "$name")" "$cache/modules/"; done \
        <"$cache/modules/fb.order"
}

if [ ! -f "$cache/vmlinuz" ] || [ ! -f "$cache/modules/fb.order" ]; then
    pkg=$(kernel_package)
    # A fresh machine may have no package lists yet.
    if [ -z "$pkg" ] && [ "$(id -u)" -eq 0 ]; then apt-get update -qq; pkg=$(kernel_package); fi
    [ -n "$pkg" ] || { echo "vt: apt-cache knows no linux-image-amd64 (apt-get update?)" >&2; exit 1; }
    deb=$(ls "$cache"/"$pkg"_*.deb 2>/dev/null | sed -n 1p || true)
    if [ -z "$deb" ]; then
        (cd "$cache" && apt-get download -q "$pkg" >/dev/null 2>&1) ||
            (cd "$cache" && apt-get download "$pkg")
        deb=$(ls "$cache"/"$pkg"_*.deb | sed -n 1p)
    fi
    rm -rf "$cache/unpacked" && dpkg-deb -x "$deb" "$cache/unpacked"
    cp "$cache"/unpacked/boot/vmlinuz-* "$cache/vmlinuz.new" && mv "$cache/vmlinuz.new" "$cache/vmlinuz"
    rm -rf "$cache/modules" && mkdir -p "$cache/modules"
    # The guest loads the speaker's module, and the framebuffer's for its second machine.
    find "$cache/unpacked/lib/modules" -name 'pcspkr.ko*' -exec cp {} "$cache/modules/" \;
    copy_fb_modules "$cache/unpacked/lib/modules"
    rm -rf "$cache/unpacked"
fi

# The initramfs: rebuilt every run, as the program under test changes.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"
mkdir -p "$root"/{bin,dev,proc,sys,run,tmp,q,lib/modules}
cp /bin/busybox "$root/bin/busybox"
for applet in $("$root/bin/busybox" --list); do
    [ "$applet" = busybox ] || ln -s busybox "$root/bin/$applet"
done
cp "$quorl" "$root/bin/quorl"
# busybox has no way to hang up a terminal: a small static helper does it.
cc -static -Os -o "$root/bin/vt-hangup" "$here/hangup.c"
cc -static -Os -o "$root/bin/vt-speaker-off" "$here/speaker_off.c"
# The service manager's side of the readiness notice: a socket of its own.
cc -static -Os -o "$root/bin/vt-ready" "$here/ready.c"
# The C library and whatever else the program links, at the paths the loader looks in.
ldd "$quorl" | awk '/=>/ { print $3 } /^[ \t]*\/.*ld-linux/ { print $1 }' | while read -r lib; do
    [ -f "$lib" ] || continue
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
done
cp "$cache"/modules/* "$root/lib/modules/" 2>/dev/null || true
mkdir -p "$root/etc"
# A user without rights, for the refusals.
printf 'root:x:0:0::/q:/bin/sh\nuser:x:1000:1000::/q:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\nuser:x:1000:\n' >"$root/etc/group"
cp "$here/guest_init.sh" "$root/init" && chmod 755 "$root/init"
# The lock trusts only a settings file of its user's (root in the guest) that others cannot
# write, so the archive gives every file to root, whoever builds it, and the file mode 0600.
cp "$here/quorl.dat" "$root/q/quorl.dat" && chmod 600 "$root/q/quorl.dat"
(cd "$root" && find . | LC_ALL=C sort | busybox cpio -o -H newc -R 0:0 2>/dev/null) |
    gzip -1 > "$out/initramfs.new"
mv "$out/initramfs.new" "$out/initramfs.gz"
ln -sf "$(cd "$cache" && pwd)/vmlinuz" "$out/vmlinuz"
