// The encodings an outgoing mail message needs beyond ASCII: the character
// set it declares, header texts as encoded words (RFC 2047) folded onto
// continuation lines, file names as extended parameters (RFC 2231), and the
// text as quoted-printable lines (RFC 2045).  sendsmtp's message writer uses
// them; they touch nothing but their arguments.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavimor::net::mail {

// Longest header line where the texts allow it, and longest encoded word.
constexpr std::size_t header_line = 78;
constexpr std::size_t word_limit = 75;

// The character set a message declares and writes its header texts in.
struct Charset {
    std::string name;      // as the message declares it
    bool utf8 = false;     // characters are UTF-8 sequences, else one byte each
    bool encodes = false;  // header texts beyond ASCII become encoded words
};

// The character set for a message whose texts (body, subject, names) are
// `texts`: `set` (SENDSMTP_CHARSET) when given; else "utf-8" when every text
// beyond ASCII is UTF-8 text and one is; else "us-ascii", and the header
// texts go as they are.
Charset message_charset(std::string_view set, const std::vector<std::string_view>& texts);

// text without a last character that a cut left unfinished, when the rest
// is UTF-8 text; text itself otherwise.
std::string_view whole_characters(std::string_view text);

// text as encoded words: the first at most first_room characters long, the
// others at most 75 (each holds at least one character), never splitting a
// character; Q or B, whichever is shorter for the text.
std::vector<std::string> encoded_words(std::string_view text, const Charset& cs, std::size_t first_room);

// Appends the lines of a header: `start` (such as "Subject: "), then the
// atoms joined by blanks, an atom that would pass 78 characters going to a
// continuation line of its own.
void fold(std::vector<std::string>& lines, std::string start, const std::vector<std::string>& atoms);

// The lines of "label text": encoded words when text goes beyond ASCII and
// cs encodes, else the one line as given.
std::vector<std::string> text_header(std::string_view label, std::string_view text, const Charset& cs);

// The lines of "label entry tail" for an address entry such as
// `Zoë Ñuñez <zoe@example.org>`: the display name before "<...>" as encoded
// words when it goes beyond ASCII (its quotes, if any, taken off), the
// address part as it is.  Any other entry: the one line as given.
std::vector<std::string> address_header(std::string_view label, std::string_view entry, std::string_view tail,
                                        const Charset& cs);

// The Content-Type and Content-Disposition lines of an attachment named
// `name`: `name="..."` and `filename="..."` as quoted strings; for a name
// beyond ASCII that cs encodes, `name="=?...?="` and
// `filename*=charset''...` (continued as filename*0*=, filename*1*=, ...
// when long).
std::vector<std::string> attachment_headers(std::string_view type, std::string_view name, const Charset& cs);

// A header parameter's value as a quoted string: '"' and '\' as quoted
// pairs, CR and LF left out.
std::string quoted_string(std::string_view value);

// text as quoted-printable lines, each ended by CR LF: CR LF in the text is
// a line end, everything but the blank and the ASCII letters is "=XX" (a
// lone CR or LF too), a blank before a line end is "=20", and a line of 74
// characters or more is broken with soft breaks "=" after the last blank
// that fits, so no line passes 75.  For UTF-8 text (utf8) the breaks also
// keep each character's codes together.
std::string quoted_printable(std::string_view text, bool utf8);

}  // namespace tavimor::net::mail
