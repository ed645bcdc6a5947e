#!/usr/bin/perl
# Writes a deterministic flood of terminal input to standard output and the number of key
# presses in it to standard error.
#   flood.pl quiet SEED KEYS [PRINTABLE]  keys that never count: every control byte, cursor and
#       function keys, unknown and private sequences, OSC and DCS strings (7-bit and 8-bit),
#       mouse reports, paste markers, Alt with letters, invalid UTF-8 and characters outside
#       code page 437; with PRINTABLE x characters spread among them
#   flood.pl random SEED BYTES EXCLUDED   random bytes without the byte EXCLUDED (a number)
# With FLOOD_PIECES set to a directory, the quiet flood goes there instead, cut between keys
# into numbered pieces of at most 2048 bytes.
use strict;
use warnings;

my ($mode, $seed, $count, $extra) = @ARGV;
srand($seed);
binmode STDOUT;
my $out = '';

sub pick { $_[int rand @_] }
sub printable { join '', map { chr(33 + int rand 94) } 1 .. $_[0] }
sub controls { join "", map { chr pick(0 .. 26, 28 .. 31, 127) } 1 .. $_[0] }

my @makers = (
    sub { chr pick(0 .. 26, 28 .. 31, 127) },                   # C0 controls, DEL
    sub { "\e[" . pick('A' .. 'D', 'H', 'F', '1~', '2~', '3~', '5~', '6~', '21~', '24~', '1;5C', '1;2P') },
    sub { "\eO" . pick('A' .. 'D', 'P' .. 'S', 'H', 'F') },
    sub { "\e[[" . pick('A' .. 'E') },
    sub { "\e[" . join(';', map { int rand 1000 } 0 .. int rand 4) . pick('A' .. 'L', 'N' .. 'Z', 'a' .. 'z', '~', '@', '`') },
    sub { "\e[" . pick('?', '>', '<', '=') . join(';', map { int rand 100 } 0 .. int rand 4) . pick('c', 'h', 'l', 'm', 'M', 'n', 'R') },
    sub { "\e]" . pick(0, 2, 4, 8, 52) . ';' . printable(int rand 60) . pick("\a", "\e\\") },
    sub { "\e" . pick('P', '_', '^', 'X') . printable(int rand 60) . "\e\\" },
    sub { "\e[M" . printable(3) },
    sub { "\e[<" . int(rand 64) . ';' . int(rand 200) . ';' . int(rand 60) . pick('M', 'm') },
    sub { "\e[200~" . controls(1 + int rand 5) . "\e[201~" },
    sub { "\e" . pick('a' .. 'z', '0' .. '9') },                  # Alt with a key
    # A stray continuation byte, but none that is a C1 control introducing a sequence or string.
    sub { chr pick(grep { !/^(143|144|152|155|157|158|159)$/ } 0x80 .. 0xBF) },
    # The 8-bit forms of CSI and of the strings, as raw C1 bytes or in UTF-8.
    sub { pick("\x9b", "\xc2\x9b") . pick('A', '1;5C', '21~', '?1;2c', '5n') },
    sub { pick("\x9d", "\xc2\x9d", "\x90", "\xc2\x90", "\x98", "\x9e", "\xc2\x9f") . printable(int rand 60)
          . pick("\a", "\x9c", "\xc2\x9c", "\e\\") },
    sub { chr pick(0xC0, 0xC1, 0xF5 .. 0xFF) },                    # never a start byte
    sub { chr(0xC2 + int rand 30) . "\x01" },                      # cut short by a control
    sub { "\xED\xA0\x80" },                                        # a surrogate
    sub { pick("\xF0\x9F\x98\x80", "\xE4\xB8\xAD", "\xE2\x82\xAC", "\xD0\x96") },  # not in CP437
);

if ($mode eq 'quiet') {
    my %at = map { int(rand $count) => 1 } 1 .. ($extra // 0);
    die "positions collided\n" if keys %at != ($extra // 0);
    my @pieces = ('');
    for my $i (0 .. $count - 1) {
        my $key = $at{$i} ? 'x' : $makers[int rand @makers]->();
        push @pieces, '' if length($pieces[-1]) + length($key) > 2048;
        $pieces[-1] .= $key;
    }
    if (my $dir = $ENV{FLOOD_PIECES}) {
        for my $n (0 .. $#pieces) {
            open my $fh, '>', sprintf('%s/%06d', $dir, $n) or die "$dir: $!\n";
            binmode $fh;
            print $fh $pieces[$n];
            close $fh;
        }
    }
    $out = join '', @pieces unless $ENV{FLOOD_PIECES};
} elsif ($mode eq 'random') {
    for (1 .. $count) {
        my $b;
        do { $b = int rand 256 } while $b == $extra;
        $out .= chr $b;
    }
} else {
    die "unknown mode $mode\n";
}
print $out;
print STDERR "$count\n";
