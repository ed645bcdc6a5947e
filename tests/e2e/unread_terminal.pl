#!/usr/bin/perl
# Runs the program on a pseudo-terminal of its own whose output nobody reads (its buffer filled
# first, as by a terminal that stopped reading), types three wrong keys once the program has
# taken the terminal, and reports on standard output: "recorded" once log.alm exists while the
# terminal still reads nothing (or "not recorded" after 20 s), then, reading at last, "shown"
# once the alarm's frame has come (or "not shown"). usage: unread_terminal.pl DIR PROGRAM
use strict;
use warnings;
use Fcntl qw(O_RDWR O_WRONLY O_NOCTTY O_NONBLOCK);
use POSIX qw(setsid dup2 _exit :termios_h);

my ($dir, $program) = @ARGV;
die "usage: $0 DIR PROGRAM\n" unless defined $program;
use constant { TIOCGPTN => 0x80045430, TIOCSPTLCK => 0x40045431 };

sysopen(my $master, '/dev/ptmx', O_RDWR | O_NOCTTY) or die "ptmx: $!\n";
my $unlock = pack('i', 0);
ioctl($master, TIOCSPTLCK, $unlock) or die "unlockpt: $!\n";
my $n = pack('I', 0);
ioctl($master, TIOCGPTN, $n) or die "ptsname: $!\n";
my $slave = '/dev/pts/' . unpack('I', $n);
# Filled in raw mode, bytes going out as they are, until no room comes within a tenth of a
# second: the kernel moves what was written on to the reader's side a moment later, which makes
# room again. Then the modes as they were, so that the program's raw mode shows its takeover.
sysopen(my $filler, $slave, O_WRONLY | O_NOCTTY | O_NONBLOCK) or die "$slave: $!\n";
my $cooked = POSIX::Termios->new;
$cooked->getattr(fileno $filler);
my $raw = POSIX::Termios->new;
$raw->getattr(fileno $filler);
$raw->setiflag(0);
$raw->setoflag(0);
$raw->setlflag(0);
$raw->setattr(fileno $filler, TCSANOW);
my $dots = '.' x 4096;
for (;;) {
    1 while defined syswrite($filler, $dots);
    my $w = '';
    vec($w, fileno $filler, 1) = 1;
    last unless select(undef, $w, undef, 0.1);
}
$cooked->setattr(fileno $filler, TCSANOW);
close $filler;

my $pid = fork // die "fork: $!\n";
if ($pid == 0) {
    setsid();
    close $master;
    # A session leader's first terminal becomes its controlling terminal.
    sysopen(my $tty, $slave, O_RDWR) or _exit(120);
    open(my $err, '>', "$dir/err") or _exit(121);
    dup2(fileno $tty, 0); dup2(fileno $tty, 1); dup2(fileno $err, 2);
    chdir $dir or _exit(122);
    $ENV{TERM} = 'xterm';
    exec $program or _exit(123);
}

sub within { my ($seconds, $test) = @_;
    for (1 .. $seconds * 20) { return 1 if $test->(); select(undef, undef, undef, 0.05) }
    return 0;
}
# Taken over once its modes are raw; keys typed before that are dropped, as they should be.
sysopen(my $look, $slave, O_RDWR | O_NOCTTY | O_NONBLOCK) or die "$slave: $!\n";
my $now = POSIX::Termios->new;
within(20, sub { $now->getattr(fileno $look); !($now->getlflag & ICANON) }) or die "never raw\n";
syswrite($master, 'xxx') == 3 or die "typing: $!\n";
print within(20, sub { -s "$dir/log.alm" }) ? "recorded\n" : "not recorded\n";

my $flags = fcntl($master, Fcntl::F_GETFL, 0);
fcntl($master, Fcntl::F_SETFL, $flags | O_NONBLOCK);
my $out = '';
my $shown = within(20, sub {
    while (defined(my $got = sysread($master, my $bytes, 65536))) { last if !$got; $out .= $bytes }
    index($out, 'ACCESS DENIED') >= 0;
});
print $shown ? "shown\n" : "not shown\n";
kill 'KILL', $pid;
waitpid $pid, 0;
