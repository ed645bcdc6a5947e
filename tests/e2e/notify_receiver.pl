#!/usr/bin/perl
# Stands in for a service manager in the end-to-end tests: binds a datagram socket (a path, or
# "@name" for an abstract one) and writes each datagram on a line of LOG, "bound" first. Before
# it writes READY=1 it runs the rest of its arguments (a capture of the pane as it is at that
# moment). It ends after a datagram END. It never answers.
# usage: notify_receiver.pl SOCKET LOG COMMAND...
use strict;
use warnings;
use IO::Handle;
use Socket qw(AF_UNIX SOCK_DGRAM pack_sockaddr_un);

my ($name, $log, @capture) = @ARGV;
my $abstract = $name =~ /^@/;
my $address = $abstract ? "\0" . substr($name, 1) : $name;
unlink $name unless $abstract;
socket(my $socket, AF_UNIX, SOCK_DGRAM, 0) or die "socket: $!";
bind($socket, pack_sockaddr_un($address)) or die "bind $name: $!";
open(my $out, '>>', $log) or die "$log: $!";
$out->autoflush(1);
print $out "bound\n";
while (1) {
    defined recv($socket, my $message, 4096, 0) or die "recv: $!";
    system(@capture) if $message eq 'READY=1';
    print $out "$message\n";
    last if $message eq 'END';
}
