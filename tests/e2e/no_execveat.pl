#!/usr/bin/perl
# Runs a command under a seccomp filter that refuses execveat(2) with EPERM, as a sandbox may,
# while execve(2) stays allowed: the command starts, and every exec it makes by descriptor fails.
# Linux on x86-64 (system call numbers 157 prctl, 322 execveat).
# usage: no_execveat.pl COMMAND [ARG...]
use strict;
use warnings;

# Load the call's number; not execveat: allow; else return EPERM.
my $filter = pack("SCCL", 0x20, 0, 0, 0)                   # ld [nr]
           . pack("SCCL", 0x15, 0, 1, 322)                 # jeq execveat, next, allow
           . pack("SCCL", 0x06, 0, 0, 0x00050000 | 1)      # ret ERRNO(EPERM)
           . pack("SCCL", 0x06, 0, 0, 0x7fff0000);         # ret ALLOW
my $program = pack("S x6 P", 4, $filter);
syscall(157, 38, 1, 0, 0, 0) == 0 or die "no_execveat: PR_SET_NO_NEW_PRIVS: $!\n";
syscall(157, 22, 2, $program) == 0 or die "no_execveat: PR_SET_SECCOMP: $!\n";
exec { $ARGV[0] } @ARGV or die "no_execveat: $ARGV[0]: $!\n";
