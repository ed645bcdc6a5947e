#!/usr/bin/perl
# Samples how many input bytes wait unread in a terminal's driver (FIONREAD on the given tty),
# every few milliseconds for the given seconds, and prints the largest count seen, the median
# and the last.
use strict;
use warnings;
use Time::HiRes qw(sleep time);
use Fcntl qw(O_RDONLY O_NOCTTY O_NONBLOCK);

my ($tty, $seconds) = @ARGV;
sysopen(my $fh, $tty, O_RDONLY | O_NOCTTY | O_NONBLOCK) or die "open $tty: $!\n";
my $FIONREAD = 0x541B;  # Linux
my @seen;
my $end = time + $seconds;
while (time < $end) {
    my $buf = pack('i', 0);
    ioctl($fh, $FIONREAD, $buf) or die "FIONREAD: $!\n";
    push @seen, unpack('i', $buf);
    sleep 0.002;
}
my @sorted = sort { $a <=> $b } @seen;
print "$sorted[-1] $sorted[int(@sorted / 2)] $seen[-1]\n";
