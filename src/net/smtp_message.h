// The message sendsmtp writes: recipients and attachments read from the
// script, the header lines, the text part and the base64 attachments, sent
// line by line after DATA.
#pragma once

#include <string>
#include <vector>

#include "frame/call.h"
#include "net/mail_encoding.h"
#include "net/socket_session.h"

namespace tavimor::net::smtp {

enum class Kind : char { to = 'T', cc = 'C', bcc = 'B', refused = 'R' };

struct Recipient {
    std::string address;
    Kind kind;
};

struct Attachment {
    std::string source;  // the file to open, or the variable that holds the content
    std::string shown;   // the name the message gives it
    bool is_variable;
};

struct Mail {
    std::string sender;
    std::string subject;
    std::string reply_to;
    mail::Charset charset;  // of the text and the header texts
    std::string date;
    std::string message_id;
    std::string boundary;
    std::string text;  // the body; quoted-printable lines (each ended) when quoted
    bool quoted = true;
    bool receipt = false;
    std::vector<Recipient> recipients;
    bool recipients_stem = false;  // the recipients argument named a stem
    std::vector<Attachment> attachments;
};

// The message as the call's arguments and the script's variables give it
// (sender, recipients, subject, text, attachments, encoding, receipt;
// SENDSMTP_CHARSET, REPLYTO).
Mail read_mail(Call& call);

// Sends the message lines; false when the last send failed (then the
// closing "." is not sent).
bool send_message(Connection& c, const Mail& m);

}  // namespace tavimor::net::smtp
