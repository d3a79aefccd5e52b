# The form handler of request_library.rexx written with Perl's CGI.pm: the
# same entities for HTML and the same disguise for URLs.
use strict;
use warnings;
use CGI;

my %entities = (
    "\x{3C}" => '&lt;',
    "\x{3E}" => '&gt;',
    "\x{26}" => '&amp;',
    "\x{22}" => '&quot;',
    "\x{C7}" => '&Ccedil;',
    "\x{FC}" => '&uuml;',
    "\x{E9}" => '&eacute;',
    "\x{E2}" => '&acirc;',
    "\x{E4}" => '&auml;',
    "\x{E0}" => '&agrave;',
    "\x{E5}" => '&aring;',
    "\x{E7}" => '&ccedil;',
    "\x{EA}" => '&ecirc;',
    "\x{EB}" => '&euml;',
    "\x{E8}" => '&egrave;',
    "\x{EF}" => '&iuml;',
    "\x{EE}" => '&icirc;',
    "\x{EC}" => '&igrave;',
    "\x{C4}" => '&Auml;',
    "\x{C5}" => '&Aring;',
    "\x{C9}" => '&Eacute;',
    "\x{E6}" => '&aelig;',
    "\x{C6}" => '&AElig;',
    "\x{F4}" => '&ocirc;',
    "\x{F6}" => '&ouml;',
    "\x{F2}" => '&ograve;',
    "\x{FB}" => '&ucirc;',
    "\x{F9}" => '&ugrave;',
    "\x{FF}" => '&yuml;',
    "\x{D6}" => '&Ouml;',
    "\x{DC}" => '&Uuml;',
    "\x{F8}" => '&oslash;',
    "\x{E1}" => '&aacute;',
    "\x{ED}" => '&iacute;',
    "\x{F3}" => '&oacute;',
    "\x{F1}" => '&ntilde;',
    "\x{FA}" => '&uacute;',
    "\x{D1}" => '&Ntilde;',
    "\x{DF}" => '&szlig;',
    "\x{2F}" => '&#47;',
    "\r" => '<p>',
    "\n" => '',
);

my $alphabet = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz,./<>?;:{}[]\\|=+-_)(*&^%\$#@!`~";

sub disguise {
    my ($text) = @_;
    my $out = '';
    for my $c (split //, $text) {
        return '' if index($alphabet, $c) < 0;
        $out .= sprintf('%02X', 2 * ord($c));
    }
    return substr($out, 0, 255);
}

my $q = CGI->new;
my $text = $q->param('text');
my @out = ('Content-Type: text/html', '',
           '<!DOCTYPE html><html><head><title>TAVIMOR</title></head><body>',
           '<h1>TAVIMOR</h1>',
           '<form method="get" action="index.rexx">',
           '<p><label>Some text: <input name="text" size="40"></label>',
           '<input type="submit" value="Send"></p></form>');
if (defined $text) {
    $text =~ s/\r//g;
    my $shown = $text;
    $shown =~ s/([<>&"\/\x80-\xFF\n])/exists $entities{$1} ? $entities{$1} : $1/ge;
    push @out, "<p>You wrote: <b>$shown</b></p>";
    push @out, '<p>Disguised for a URL: <code>' . disguise(substr($text, 0, 127)) . '</code></p>';
}
push @out, '</body></html>';
binmode STDOUT;
print join("\r\n", @out), "\r\n";
