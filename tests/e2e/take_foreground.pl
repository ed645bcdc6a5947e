#!/usr/bin/perl
# A process in the lock's session that takes the terminal's foreground, as any process there may
# with tcsetpgrp, and reads what is typed: usage take_foreground.pl DIR. Once DIR/go exists it
# takes the foreground for its own group, writes its group to DIR/took, then appends every read
# to DIR/read; the first read the terminal refuses ends the reads, its error in DIR/ended.
use strict;
use warnings;
use POSIX qw(tcsetpgrp getpgrp);

my $dir = shift or die "usage: $0 DIR\n";
# Ignored, as a shell ignores them: tcsetpgrp from the background goes through, and a read from
# the background fails with EIO instead of stopping the process.
$SIG{TTOU} = 'IGNORE';
$SIG{TTIN} = 'IGNORE';
open(my $tty, '+<', '/dev/tty') or die "/dev/tty: $!\n";
select(undef, undef, undef, 0.02) until -e "$dir/go";
tcsetpgrp(fileno($tty), getpgrp()) or die "tcsetpgrp: $!\n";
open(my $took, '>', "$dir/took.new") or die;
print $took getpgrp(), "\n";
close $took;
rename "$dir/took.new", "$dir/took";
open(my $log, '>>', "$dir/read") or die;
$log->autoflush(1);
for (;;) {
    my $n = sysread($tty, my $bytes, 4096);
    if (!defined $n || $n == 0) {
        my $why = defined $n ? 'end of file' : "$!";
        open(my $end, '>', "$dir/ended") or die;
        print $end "$why\n";
        close $end;
        last;
    }
    print $log $bytes;
}
sleep 1000;
