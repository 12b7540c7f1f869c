#!/usr/bin/perl
# A manual page's Chinese text with a place where a line may break (groff's \:) after each
# Chinese character or sign: groff breaks lines only at blanks. Not before a closing sign,
# nor after an opening one; requests (lines that start with a dot) are left as they are.
use strict;
use warnings;
use open qw(:std :encoding(UTF-8));

my $chinese = qr/[\x{2E80}-\x{9FFF}\x{3000}-\x{303F}\x{FF00}-\x{FFEF}]/;
my $closing = qr/[，。；：、）」”！？]/;
my $opening = qr/[（「“]/;
while (my $line = <>) {
    if ($line !~ /^\./) {
        $line =~ s/(?!$opening)($chinese)(?=[^\n])(?!$closing)/$1\\:/g;
    }
    print $line;
}
