// Shared pieces of the sendsmtp tests: relay scripts for the scripted peer,
// running sendsmtp from REXX, and masking the two parts of a message that
// depend on the clock or chance (the Date line and the boundary text).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <regex>
#include <string>
#include <vector>

#include "net/scripted_peer.h"
#include "rexx/rexx_harness.h"

namespace tavimor::test {

inline std::string relay_arg(const ScriptedPeer& peer) {
    return "'127.0.0.1:" + std::to_string(peer.port()) + "'";
}

// Runs `setup` (REXX clauses), then returns sendsmtp(args) from REXX.
inline std::string run_sendsmtp(const std::string& setup, const std::string& args) {
    return rexx_value(setup + "\nreturn sendsmtp(" + args + ")");
}

// The machine's name, which sendsmtp greets with unless SENDSMTP_HELO says
// otherwise, and its EHLO line.
inline std::string own_name() {
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}
inline std::string ehlo_line() { return "EHLO " + own_name(); }

// The envelope and message after the greeting: the sender, one recipient
// line per address, the message, QUIT.
inline void accepting_envelope(ScriptedPeer& peer, const std::string& sender,
                               const std::vector<std::string>& recipients) {
    peer.expect("MAIL FROM:<" + sender + ">").send("250 sender ok\r\n");
    for (const auto& r : recipients) peer.expect("RCPT TO:<" + r + ">").send("250 recipient ok\r\n");
    peer.expect("DATA").send("354 go ahead\r\n").take_until("\r\n.\r\n").send("250 queued\r\n").expect("QUIT");
}

// A relay that greets as relay.test, announces no STARTTLS and no login,
// and accepts everything.
inline void accepting_relay(ScriptedPeer& peer, const std::string& sender,
                            const std::vector<std::string>& recipients) {
    peer.send("220 relay.test ESMTP ready\r\n").expect(ehlo_line()).send("250-relay.test\r\n250 8BITMIME\r\n");
    accepting_envelope(peer, sender, recipients);
}

inline const std::regex date_line{
    R"(Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d [+-]\d{4}\r\n)"};
inline const std::regex boundary_pattern{
    R"(--_=_=_Tavimor_\d\d(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\d{4}\d{6}_([0-9a-f]{16})_=_=_)"};

inline const std::regex message_id_line{R"(Message-ID: <[0-9a-f]{32}@([^>\r\n]*)>\r\n)"};

// The message with its Date line as "Date: <date>", its Message-ID's random
// part as "id" and every boundary text as "<b>"; fails the test when the
// date or the message id does not have its form.
inline std::string masked(const std::string& message) {
    std::string m = std::regex_replace(message, date_line, "Date: <date>\r\n");
    m = std::regex_replace(m, message_id_line, "Message-ID: <id@$1>\r\n");
    EXPECT_NE(m.find("Message-ID: <id@"), std::string::npos) << message;
    m = std::regex_replace(m, boundary_pattern, "<b>");
    EXPECT_NE(m.find("Date: <date>\r\n"), std::string::npos) << message;
    return m;
}

inline void expect_clean(const ScriptedPeer& peer) {
    for (const auto& e : peer.errors()) ADD_FAILURE() << "peer: " << e;
}

}  // namespace tavimor::test
