#!/usr/bin/perl
# Reads what a program sent to the terminal and lists every control it holds that the renderer
# does not make itself: SGR, cursor position, cursor forward, erasing characters, clearing the
# screen and the scrollback, autowrap, cursor visibility and the alternate screen (entered and
# left to erase it), the bell, CR and LF; and the mouse, focus and paste modes, the kitty
# keyboard flags and modifyOtherKeys only turned off (modifyOtherKeys also reset to the
# terminal's own). Exits 1 when there is one.
use strict;
use warnings;
use Encode qw(decode FB_CROAK);

local $/;
binmode STDIN;
my $bytes = <STDIN>;
my $copy = $bytes;
my $text = eval { decode("UTF-8", $copy, FB_CROAK) };
die "output is not valid UTF-8\n" unless defined $text;
my $quiet = qr/\e\[\?(?:9|100[0-6]|101[56]|2004)l|\e\[<99u|\e\[=0;1u|\e\[>4(?:;0)?m/;
my $allowed = qr/\e\[(?:[0-9]+(?:;[0-9]+)*)?[mHCX]|\e\[[23]J|\e\[\?(?:7|25|1049)[hl]|$quiet|[\a\r\n]/;
my @bad;
while ($text =~ /\G(?:$allowed|[^\x00-\x1f\x7f-\x9f]+)/gc || $text =~ /\G(.{1,12})/gcs) {
    next unless defined $1;
    push @bad, join ' ', map { sprintf '%02X', ord } split //, $1;
}
print "foreign control at: $_\n" for @bad[0 .. ($#bad < 9 ? $#bad : 9)];
printf "%d bytes scanned, %d foreign controls\n", length $bytes, scalar @bad;
exit(@bad ? 1 : 0);
