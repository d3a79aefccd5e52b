// The message of sendsmtp: header lines, the text part (quoted-printable
// or 7-bit) and base64 attachments from files and script variables.  Texts
// beyond ASCII are encoded by net/mail_encoding.
//
// Choices where callers leave room:
// - an encoding argument other than empty, "Q" or "P..." is taken as "Q",
//   so the text part always carries a transfer-encoding header that
//   matches its body;
// - a stem count that is not a whole number counts as 0;
// - a single file attachment is opened by the name as given, although the
//   name shown in the message is upper-cased like the rest of the argument
//   (file names are case-sensitive here);
// - CR and LF are dropped from everything written into a header line
//   (addresses, subject, reply address, character set, file names), so no
//   argument or variable can add header lines or SMTP commands, and the
//   quoted parameters (file names, character set) carry '"' and '\' as
//   quoted pairs, so none can end its parameter early and add another;
// - the subject and the sender, cut at 255 bytes by the calling
//   convention, lose a character that the cut left unfinished, so UTF-8
//   text stays UTF-8 text;
// - without SENDSMTP_CHARSET the message says "utf-8" when its texts
//   beyond ASCII (text, subject, addresses, reply address, attachment
//   names) are all UTF-8 text, and "us-ascii" as before otherwise (its
//   header texts then go as given);
// - the multipart boundary holds 64 random bits and never occurs in the
//   text, so no text can add parts of its own;
// - in 7-bit mode a dot is doubled after a bare LF or CR as well as at the
//   start of a line, so no text can end the message data early at a relay
//   that takes a lone LF as a line end.
#include "net/smtp_message.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dates/date_engine.h"
#include "dates/date_pattern.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "net/base64.h"
#include "net/mime_types.h"
#include "platform/files.h"
#include "platform/random.h"

namespace tavimor::net::smtp {
namespace {

constexpr std::size_t max_list = 100;
constexpr std::size_t plain_line = 998;
constexpr std::size_t base64_block = 54;  // bytes per base64 line of 72 characters

// STEM.0 as a count of at most 100; anything but a whole number, and a
// negative one, counts as 0.
std::size_t stem_count(const std::string& stem) {
    const std::optional<long long> n = parse_whole(trim(getvariable(stem + "0")));
    if (!n || *n < 0) return 0;
    return static_cast<std::size_t>(std::min<long long>(*n, max_list));
}

// The multipart boundary: the layout that peers and stored mail know
// ("--_=_=_Tavimor_" and the date and time, then a number, then "_=_=_"),
// its number 64 random bits in hexadecimal so that no text can be written
// to hold it beforehand.  Drawn again in the (unlikely) case that the text
// holds it after all.  Only the text part needs the search: the
// attachments go as base64, whose alphabet has no "_", and a header line
// never starts with "--".
// n random bytes from the system, as 2n lower-case hexadecimal digits.
std::string random_hex(std::size_t n) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (const char ch : platform::random_bytes(n)) {
        const auto c = static_cast<unsigned char>(ch);
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}

// "<random@domain>": 128 random bits at the sender's domain (what follows
// the last "@" of the sender, up to a closing ">"), which mail services
// ask of every message; "localhost" for a sender without a domain.
std::string message_id(std::string_view sender) {
    std::string_view domain;
    if (const auto at = sender.rfind('@'); at != std::string_view::npos) {
        domain = sender.substr(at + 1);
        domain = domain.substr(0, domain.find_first_of("> \t"));
    }
    return "<" + random_hex(16) + "@" + std::string(domain.empty() ? std::string_view("localhost") : domain) + ">";
}

// An argument the calling convention cut at its limit, without a
// character the cut left unfinished.
std::string_view whole_argument(const std::string& arg) {
    return arg.size() == short_limit ? mail::whole_characters(arg) : std::string_view(arg);
}

std::string boundary_text(const dates::DateTime& now, std::string_view text) {
    const std::string head = "--_=_=_Tavimor_" + dates::format_date_pattern("ddmmmyyyyhhnnss", now) + "_";
    std::string boundary;
    do {
        boundary = head + random_hex(8) + "_=_=_";
    } while (text.find(boundary) != std::string_view::npos);
    return boundary;
}

// "Tue, 05 Jan 2009 21:07:03 +0100": the zone as a sign and exactly four
// digits, whatever components the offset text has.
std::string date_text(const dates::DateTime& now) {
    const std::string offset = dates::time_zone_offset("FROMUTC", "HM");
    auto component = [&](std::size_t at) {
        return offset.size() >= at + 2 ? offset.substr(at, 2) : std::string("00");
    };
    const char sign = offset.empty() ? '+' : offset[0];
    return dates::format_date_pattern("ddd, dd mmm yyyy hh:nn:ss", now) + " " + sign + component(1) + component(3);
}

std::vector<Recipient> read_recipients(const std::string& arg, bool is_stem) {
    std::vector<Recipient> list;
    if (!is_stem) {
        if (!arg.empty()) list.push_back({without_line_ends(arg), Kind::to});
        return list;
    }
    const std::string stem = stemname(arg);
    const std::size_t n = stem_count(stem);
    for (std::size_t i = 1; i <= n; ++i) {
        const std::string entry = getvariable(stem + std::to_string(i));
        Kind kind = Kind::to;
        std::string_view rest = entry;
        if (startswith_nocase(entry, "TO:")) {
            rest.remove_prefix(3);
        } else if (startswith_nocase(entry, "CC:")) {
            kind = Kind::cc;
            rest.remove_prefix(3);
        } else if (startswith_nocase(entry, "BCC:")) {
            kind = Kind::bcc;
            rest.remove_prefix(4);
        }
        list.push_back({without_line_ends(trim(rest)), kind});
    }
    return list;
}

// A "VAR:" entry as the variable's name and the name shown ("NAME:...",
// else untitled_<position>.txt).
Attachment variable_attachment(std::string_view entry, std::size_t position) {
    const std::string_view ref = trim(entry.substr(4));
    const auto at = find_nocase(ref, "NAME:");
    if (at == std::string_view::npos) return {std::string(ref), "untitled_" + std::to_string(position) + ".txt", true};
    return {std::string(trim(ref.substr(0, at))), without_line_ends(trim(ref.substr(at + 5))), true};
}

std::vector<Attachment> read_attachments(const std::string& given, const std::string& upper_arg) {
    std::vector<Attachment> list;
    auto keep = [&](const std::string& open_name, const std::string& shown) {
        if (list.size() >= max_list) return;
        if (startswith_nocase(shown, "VAR:"))
            list.push_back(variable_attachment(shown, list.size() + 1));
        else if (platform::is_regular_file(open_name))
            list.push_back({open_name, without_line_ends(platform::file_name_part(shown)), false});
    };
    if (upper_arg.empty()) return list;
    if (upper_arg.back() != '.') {
        keep(given, upper_arg);
        return list;
    }
    const std::string stem = stemname(upper_arg);
    const std::size_t n = stem_count(stem);
    for (std::size_t i = 1; i <= n; ++i) {
        const std::string entry = getvariable(stem + std::to_string(i));
        keep(entry, entry);
    }
    return list;
}

// Sends the lines of the message after DATA.  Each line goes only while the
// previous send succeeded, except the lines of an attachment, which go
// whatever came before them.
class MessageWriter {
public:
    explicit MessageWriter(Connection& c) : c_(c) {}
    bool ok() const { return ok_; }

    void line(std::string_view text) {
        if (ok_) always(text);
    }
    void always(std::string_view text) { ok_ = send_line(c_, text, false) != failure_marker; }

    // A 7-bit text line: a dot at the start of the line, or after a line
    // break inside it, is doubled.
    void plain(std::string_view text) {
        if (!ok_) return;
        scratch_.clear();
        bool line_start = true;
        for (const char ch : text) {
            if (line_start && ch == '.') scratch_.push_back('.');
            scratch_.push_back(ch);
            line_start = ch == '\r' || ch == '\n';
        }
        always(scratch_);
    }
    void lines(const std::vector<std::string>& texts) {
        for (const auto& t : texts) line(t);
    }

private:
    Connection& c_;
    bool ok_ = true;
    std::string scratch_;
};

// The quoted-printable lines as they are (the dot is always a code, so no
// line starts with one).
void send_quoted(MessageWriter& out, std::string_view lines) {
    for (std::size_t pos = 0; pos < lines.size() && out.ok();) {
        const std::size_t eol = std::min(lines.find("\r\n", pos), lines.size());
        out.line(lines.substr(pos, eol - pos));
        pos = eol + 2;
    }
}

void send_plain(MessageWriter& out, std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && out.ok()) {
        const std::string_view rest = text.substr(pos);
        if (rest.size() < plain_line) {
            out.plain(rest);
            break;
        }
        std::size_t cut;
        std::size_t skip = 0;
        const auto crlf = rest.substr(0, plain_line + 1).find("\r\n");
        if (crlf != std::string_view::npos) {
            cut = crlf;
            skip = 2;
        } else {
            const auto blank = rest.substr(0, plain_line).rfind(' ');
            cut = blank != std::string_view::npos ? blank + 1 : plain_line;
        }
        out.plain(rest.substr(0, cut));
        pos += cut + skip;
    }
}

void send_base64_lines(MessageWriter& out, std::string_view bytes, std::string& line) {
    for (std::size_t pos = 0; pos < bytes.size(); pos += base64_block) {
        line.clear();
        base64_append(line, bytes.substr(pos, base64_block));
        out.always(line);
    }
}

// Sends one attachment's part; false when it cannot be read (then nothing
// of it is sent).
bool send_attachment(MessageWriter& out, const Attachment& a, const mail::Charset& cs,
                     const std::string& boundary) {
    std::string content;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(nullptr, &std::fclose);
    if (a.is_variable) {
        const std::size_t size = variablelength(a.source);
        if (size == 0) return false;
        content.resize(size);
        content.resize(std::min(size, getvariablebytes(a.source, content.data(), size)));
        if (content.empty()) return false;
    } else {
        file.reset(std::fopen(a.source.c_str(), "rb"));
        if (!file) return false;
    }

    out.always("");
    out.always("--" + boundary);
    for (const auto& header : mail::attachment_headers(mime_type(a.shown), a.shown, cs))
        out.always(header);
    out.always("Content-Transfer-Encoding: base64");
    out.always("");

    std::string line;
    if (a.is_variable) {
        send_base64_lines(out, content, line);
        return true;
    }
    // Read in large runs of whole blocks; a short read means the end.
    std::vector<char> buffer(base64_block * 4096);
    while (true) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        send_base64_lines(out, std::string_view(buffer.data(), n), line);
        if (n < buffer.size()) break;
    }
    return true;
}

}  // namespace

Mail read_mail(Call& call) {
    Mail m;
    const dates::DateTime now = dates::now();
    m.date = date_text(now);
    const std::string encoding = call.upper(6);
    m.quoted = encoding.empty() || encoding[0] != 'P';
    m.receipt = call.upper(7) == "NOTIFYONREAD";
    m.sender = without_line_ends(whole_argument(call.arg(1)));
    m.message_id = message_id(m.sender);
    m.subject = without_line_ends(whole_argument(call.arg(3)));
    m.reply_to = without_line_ends(getvariable("REPLYTO"));

    const std::string& rcpt_arg = call.arg(2);
    m.recipients_stem = !rcpt_arg.empty() && rcpt_arg.back() == '.';
    m.recipients = read_recipients(rcpt_arg, m.recipients_stem);

    m.text = getvariable(call.upper(4));
    m.attachments = read_attachments(call.arg(5), call.upper(5));

    std::vector<std::string_view> texts = {m.text, m.subject, m.sender, m.reply_to};
    for (const auto& r : m.recipients) texts.push_back(r.address);
    for (const auto& a : m.attachments) texts.push_back(a.shown);
    m.charset = mail::message_charset(without_line_ends(getvariable("SENDSMTP_CHARSET")), texts);

    if (m.quoted) m.text = mail::quoted_printable(m.text, m.charset.utf8);
    if (!m.attachments.empty()) m.boundary = boundary_text(now, m.text);
    return m;
}

bool send_message(Connection& c, const Mail& m) {
    MessageWriter out(c);
    const bool multipart = !m.attachments.empty();
    for (const Kind kind : {Kind::to, Kind::cc}) {
        const char* label = kind == Kind::to ? "To: " : "Cc: ";
        std::vector<const Recipient*> list;
        for (const auto& r : m.recipients)
            if (r.kind == kind) list.push_back(&r);
        for (std::size_t i = 0; i < list.size(); ++i)
            out.lines(mail::address_header(i == 0 ? label : "     ", list[i]->address,
                                           i + 1 < list.size() ? "," : "", m.charset));
    }
    if (!m.reply_to.empty()) out.lines(mail::address_header("Reply-To: ", m.reply_to, "", m.charset));
    out.lines(mail::address_header("From: ", m.sender, "", m.charset));
    out.line("Date: " + m.date);
    out.line("Message-ID: " + m.message_id);
    if (m.receipt) {
        out.lines(mail::address_header("Return-Receipt-To: ", m.sender, "", m.charset));
        // The standard request (RFC 8098) beside the old one.
        out.lines(mail::address_header("Disposition-Notification-To: ", m.sender, "", m.charset));
    }
    // The mailer name the original platform wrote, kept for compatibility:
    // filters at peers and stored messages may rely on it.
    out.line("X-Mailer: TAVIMOR.DLL for OS/2");
    out.line("Priority: Normal");
    out.line("MIME-Version: 1.0");
    if (multipart) {
        out.line("Content-Type: multipart/mixed;");
        out.line(std::string(14, ' ') + "boundary=" + mail::quoted_string(m.boundary));
    }
    out.lines(mail::text_header("Subject: ", m.subject, m.charset));
    if (multipart) {
        out.line("");
        out.line("--" + m.boundary);
    }
    out.line("Content-Type: text/plain; charset=" + mail::quoted_string(m.charset.name));
    out.line(m.quoted ? "Content-Transfer-Encoding: quoted-printable" : "Content-Transfer-Encoding: 7bit");
    out.line("");
    if (m.quoted)
        send_quoted(out, m.text);
    else
        send_plain(out, m.text);
    for (const auto& a : m.attachments) send_attachment(out, a, m.charset, m.boundary);
    if (multipart) {
        out.line("");
        out.line("--" + m.boundary + "--");
    }
    return out.ok();
}

}  // namespace tavimor::net::smtp
