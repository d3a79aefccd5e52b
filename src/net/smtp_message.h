// The message sendsmtp writes: recipients and attachments read from the
// script, the header lines, the text part and the base64 attachments, sent
// line by line after DATA.
#pragma once

#include <string>
#include <vector>

#include "frame/call.h"
#include "net/socket_session.h"

namespace tavimor::net::smtp {

enum class Kind : char { to = 'T', cc = 'C', bcc = 'B', refused = 'R' };

struct Recipient {
    std::string address;
    Kind kind;
};

struct Attachment {
    std::string open_name;  // file to open, or the "VAR:" reference
    std::string entry;      // the entry as the message shows it
    bool is_variable;
};

struct Mail {
    std::string sender;
    std::string subject;
    std::string reply_to;
    std::string charset;
    std::string date;
    std::string message_id;
    std::string boundary;
    std::string text;  // the body, encoded when quoted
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
