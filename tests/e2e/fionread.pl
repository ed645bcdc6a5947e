#!/usr/bin/perl
# How many input bytes wait unread in a terminal's driver (FIONREAD on the given tty). With a
# number of seconds it samples every few milliseconds for that long and prints the largest count
# seen, the median and the last; without, it prints the count once.
# usage: fionread.pl TTY [SECONDS]
use strict;
use warnings;
use Time::HiRes qw(sleep time);
use Fcntl qw(O_RDONLY O_NOCTTY O_NONBLOCK);

my ($tty, $seconds) = @ARGV;
sysopen(my $fh, $tty, O_RDONLY | O_NOCTTY | O_NONBLOCK) or die "open $tty: $!\n";
my $FIONREAD = 0x541B;  # Linux
sub unread {
    my $buf = pack('i', 0);
    ioctl($fh, $FIONREAD, $buf) or die "FIONREAD: $!\n";
    return unpack('i', $buf);
}
if (!defined $seconds) {
    print unread(), "\n";
    exit 0;
}
my @seen;
my $end = time + $seconds;
while (time < $end) {
    push @seen, unread();
    sleep 0.002;
}
my @sorted = sort { $a <=> $b } @seen;
print "$sorted[-1] $sorted[int(@sorted / 2)] $seen[-1]\n";
