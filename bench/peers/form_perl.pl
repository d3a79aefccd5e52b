# The same form handler with Perl's CGI.pm (param for every field, the
# upload read back from the file CGI.pm spooled it to).
# Argument: the number of text fields (named f1, f2, ...).
use strict;
use warnings;
use CGI;

my $count = shift;
my $q = CGI->new;
my ($fields, $bytes) = (0, 0);
for my $i (1 .. $count) {
    my @values = $q->multi_param("f$i");
    next unless @values;
    $fields++;
    $bytes += length(join("\r\n", @values));
}
if (my $fh = $q->upload('upload')) {
    binmode $fh;
    local $/;
    my $content = <$fh>;
    $fields++;
    $bytes += length($content);
}
print "fields=$fields bytes=$bytes\n";
