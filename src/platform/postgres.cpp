// PostgreSQL sessions on libpq loaded with dlopen at the first use.  The
// libpq header gives the types and, through decltype, the exact type of
// every function taken from the library; the library itself is never
// linked.  Sessions are made once per address and kept until the process
// ends (the server sees a plain close then); nothing runs at load time.
#include "platform/postgres.h"

#include <dlfcn.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/environment.h"
#include "platform/lock_wait.h"
#include "platform/net_wait.h"

namespace tavimor::platform {

namespace {

// The table load_library fills. A non-null connect_start marks it as filled, so no entry may be
// called before load_library has returned true.
struct LibPq {
    decltype(&PQconnectStartParams) connect_start;
    decltype(&PQconnectPoll) connect_poll;
    decltype(&PQstatus) status;
    decltype(&PQsocket) socket;
    decltype(&PQerrorMessage) error_message;
    decltype(&PQfinish) finish;
    decltype(&PQsetNoticeProcessor) set_notice_processor;
    decltype(&PQsetnonblocking) set_nonblocking;
    decltype(&PQsendQueryParams) send_query_params;
    decltype(&PQflush) flush;
    decltype(&PQconsumeInput) consume_input;
    decltype(&PQisBusy) is_busy;
    decltype(&PQgetResult) get_result;
    decltype(&PQresultStatus) result_status;
    decltype(&PQresultErrorField) result_error_field;
    decltype(&PQresultErrorMessage) result_error_message;
    decltype(&PQntuples) ntuples;
    decltype(&PQnfields) nfields;
    decltype(&PQgetvalue) get_value;
    decltype(&PQgetlength) get_length;
    decltype(&PQcmdTuples) cmd_tuples;
    decltype(&PQclear) clear;
    decltype(&PQconninfoParse) conninfo_parse;
    decltype(&PQconninfoFree) conninfo_free;
};

LibPq pq{};
bool library_missing = false;  // the load failed once: not tried again

constexpr const char* default_library = "libpq.so.5";

std::string missing_library_message(const std::string& file) {
    if (file == default_library)
        return "a database store needs libpq.so.5 (Debian package libpq5), which is not installed";
    return "a database store needs " + file + ", which cannot be loaded";
}

// F is deduced from the field passed in, so the symbol is cast to exactly the type the header
// declares. A missing symbol gives false, which ends the && chain in load_library.
template <class F>
bool resolve(void* handle, const char* name, F& to) {
    to = reinterpret_cast<F>(dlsym(handle, name));
    return to != nullptr;
}

bool load_library(std::string& error) {
    if (pq.connect_start != nullptr) return true;
    // Read before the check for an earlier failure, so that the message names a file in that case
    // too. Changing the setting after a failed load does not bring a new attempt.
    const std::string file = environment(pq_library_setting).value_or(default_library);
    if (library_missing) {
        error = missing_library_message(file);
        return false;
    }
    void* handle = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    // Filled aside and copied to pq only when every symbol was found; otherwise a half-filled
    // table could pass the connect_start test on the next call.
    LibPq api{};
    const bool ok =
        handle != nullptr && resolve(handle, "PQconnectStartParams", api.connect_start) &&
        resolve(handle, "PQconnectPoll", api.connect_poll) && resolve(handle, "PQstatus", api.status) &&
        resolve(handle, "PQsocket", api.socket) && resolve(handle, "PQerrorMessage", api.error_message) &&
        resolve(handle, "PQfinish", api.finish) &&
        resolve(handle, "PQsetNoticeProcessor", api.set_notice_processor) &&
        resolve(handle, "PQsetnonblocking", api.set_nonblocking) &&
        resolve(handle, "PQsendQueryParams", api.send_query_params) && resolve(handle, "PQflush", api.flush) &&
        resolve(handle, "PQconsumeInput", api.consume_input) && resolve(handle, "PQisBusy", api.is_busy) &&
        resolve(handle, "PQgetResult", api.get_result) && resolve(handle, "PQresultStatus", api.result_status) &&
        resolve(handle, "PQresultErrorField", api.result_error_field) &&
        resolve(handle, "PQresultErrorMessage", api.result_error_message) &&
        resolve(handle, "PQntuples", api.ntuples) && resolve(handle, "PQnfields", api.nfields) &&
        resolve(handle, "PQgetvalue", api.get_value) && resolve(handle, "PQgetlength", api.get_length) &&
        resolve(handle, "PQcmdTuples", api.cmd_tuples) && resolve(handle, "PQclear", api.clear) &&
        resolve(handle, "PQconninfoParse", api.conninfo_parse) &&
        resolve(handle, "PQconninfoFree", api.conninfo_free);
    if (!ok) {
        // Closed only on failure. After a success the handle stays open for good, because pq
        // points into the library.
        if (handle != nullptr) dlclose(handle);
        library_missing = true;
        error = missing_library_message(file);
        return false;
    }
    pq = api;
    return true;
}

// The options libpq reads from the address itself (not from the
// environment); empty for one it does not set.
struct AddressOptions {
    std::string password;
    std::string connect_timeout;
    bool parsed = false;
    std::string error;
};

// Calls through pq, so load_library must have succeeded first. A failure shows as parsed being
// false, with the reason in error.
AddressOptions address_options(const std::string& conninfo) {
    AddressOptions o;
    char* message = nullptr;
    PQconninfoOption* options = pq.conninfo_parse(conninfo.c_str(), &message);
    if (options == nullptr) {
        // libpq's own words, which name the offending part but never repeat
        // a password.
        o.error = message != nullptr ? message : "the address cannot be read";
        if (message != nullptr) std::free(message);
        return o;
    }
    // libpq lists every option it knows and ends the array with a null keyword; an option the
    // address leaves out has a null val. The values are copied into strings because conninfo_free
    // releases them with the array.
    for (PQconninfoOption* p = options; p->keyword != nullptr; ++p) {
        if (p->val == nullptr) continue;
        if (std::strcmp(p->keyword, "password") == 0) o.password = p->val;
        if (std::strcmp(p->keyword, "connect_timeout") == 0) o.connect_timeout = p->val;
    }
    pq.conninfo_free(options);
    o.parsed = true;
    return o;
}

// One line out of libpq's several, with every copy of the password (as
// given and as percent-encoded in the address) blotted out.
std::string one_line(std::string text, const std::string& password, std::string_view conninfo) {
    // The search goes on behind the three stars just written, so it ends even for a secret that is
    // itself a star: "a*b" becomes "a***b" and the stars are not matched again. An empty secret is
    // skipped, as it would match at every position.
    auto blot = [&](const std::string& secret) {
        if (secret.empty()) return;
        for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    };
    blot(password);
    // The raw user-part password of a URI, still percent-encoded.
    const std::size_t scheme = conninfo.find("://");
    if (scheme != std::string_view::npos) {
        // Works on the part before the first slash or question mark, split at its last @ and its
        // first colon. For "u:p%40s@h/d" the colon is at 1 and the @ at 7, so the 5 characters
        // "p%40s" are blotted. libpq's messages may quote this form rather than the decoded one.
        const std::string_view rest = conninfo.substr(scheme + 3);
        const std::size_t at = rest.substr(0, rest.find_first_of("/?")).rfind('@');
        if (at != std::string_view::npos) {
            const std::size_t colon = rest.substr(0, at).find(':');
            if (colon != std::string_view::npos) blot(std::string(rest.substr(colon + 1, at - colon - 1)));
        }
    }
    std::string out;
    bool blank = false;
    for (const char c : text) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            // A run of white space is only remembered here and written as one space before the
            // next visible character, so leading and trailing blanks vanish: "\na\n\tb \n" becomes
            // "a b".
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

long long whole_seconds(const std::string& text, long long fallback) {
    // Nine digits at most, so neither n nor its product with 1000 can overflow. Callers that must
    // tell an unset or malformed value from a real 0 pass -1 as the fallback.
    if (text.empty() || text.size() > 9) return fallback;
    long long n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return fallback;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Takes the place of libpq's default processor, which prints the server's notices to stderr.
void quiet_notices(void*, const char*) {}

}  // namespace

// Owns one connection and closes it when destroyed. It keeps the password only so that line() can
// blot it out of libpq's messages, which is why error texts should go through line().
class PgSession {
public:
    PgSession(std::string conninfo, PGconn* conn, std::string password)
        : conninfo_(std::move(conninfo)), conn_(conn), password_(std::move(password)) {}
    ~PgSession() { pq.finish(conn_); }
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    const std::string& conninfo() const { return conninfo_; }
    PGconn* conn() const { return conn_; }
    std::string line(const char* text) const { return one_line(text != nullptr ? text : "", password_, conninfo_); }

private:
    std::string conninfo_;
    PGconn* conn_;
    std::string password_;
};

namespace {

// The sessions of the process: a few addresses at most.  Plain pointers,
// so that nothing is built or torn down when the library loads or unloads.
constexpr std::size_t max_sessions = 8;
// Owning pointers, null for a free slot. A session lives until pg_forget or until a new address
// needs its slot.
PgSession* sessions[max_sessions];

enum class Waited { ready, failed };

// Time-out, interruption and error all come back as failed; callers ask deadline_passed when they
// need to tell a time-out apart. The socket is fetched anew for each wait, since libpq may move to
// another one while it connects.
Waited wait_socket(PGconn* conn, bool for_writing, Deadline deadline) {
    const int fd = pq.socket(conn);
    if (fd < 0) return Waited::failed;
    return wait_ready(fd, for_writing, deadline) == WaitResult::ready ? Waited::ready : Waited::failed;
}

// Connects within the time-out; null with error on failure.
PGconn* connect(const std::string& conninfo, const AddressOptions& options, std::string& error) {
    // The address's own connect_timeout, else libpq's variable, else the
    // library's network time-out bounds the whole connect.
    long long seconds = whole_seconds(options.connect_timeout, -1);
    // A malformed value counts as unset and falls through to the next source.
    if (seconds < 0) seconds = whole_seconds(environment("PGCONNECT_TIMEOUT").value_or(""), -1);
    // An explicit 0 gives a limit of 0, which deadline_after turns into no deadline at all.
    const long long limit_ms = seconds >= 0 ? seconds * 1000 : net_timeout_ms();
    const Deadline deadline = deadline_after(limit_ms);
    const std::string timeout_value = seconds < 0 && limit_ms > 0 ? std::to_string((limit_ms + 999) / 1000) : "";
    // Options before dbname give way to the address's own.
    const char* const keywords[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
    const char* const values[] = {timeout_value.c_str(), "tavimor", conninfo.c_str(), nullptr};
    // The last argument, 1, lets libpq expand dbname as a whole connection string instead of
    // taking it as a plain database name.
    PGconn* conn = pq.connect_start(keywords, values, 1);
    if (conn == nullptr) {
        error = "out of memory";
        return nullptr;
    }
    // libpq asks for the first wait to be for writing, as if connect_poll had already returned
    // that state.
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    const bool started = pq.status(conn) != CONNECTION_BAD;
    bool timed_out = false;
    while (started && state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        if (wait_socket(conn, state == PGRES_POLLING_WRITING, deadline) != Waited::ready) {
            timed_out = true;
            break;
        }
        state = pq.connect_poll(conn);
    }
    if (started && state == PGRES_POLLING_OK) return conn;
    error = timed_out ? (deadline_passed(deadline) ? "no answer within the time-out" : "the wait was interrupted")
                      : one_line(pq.error_message(conn), options.password, conninfo);
    if (error.empty()) error = "the connection failed";
    // Only now, as the message read above belongs to the connection.
    pq.finish(conn);
    return nullptr;
}

// The wait the server may spend on a lock, never longer than the network time-out, so that the
// server gives up first or at the same moment. With 30 s for locks and 60 s for the network it is
// "30000ms"; with 90 s and 60 s it is "60000ms"; with 0 for locks it is "1ms".
std::string lock_timeout_value() {
    long long ms = lock_timeout_seconds() * 1000LL;
    const long long net = net_timeout_ms();
    if (net > 0 && (ms > net || ms == 0)) ms = ms == 0 ? 1 : net;
    if (ms == 0) ms = 1;  // 0 would mean no limit to the server: try once, as the file store does
    return std::to_string(ms) + "ms";
}

}  // namespace

// Returns the kept session for this address or opens one. A new session is stored only after its
// settings and prepare have succeeded, so a failure leaves the table as it was. The table keeps
// ownership of what is returned, and fresh is true only for a session opened by this call.
PgSession* pg_session(const std::string& conninfo, bool& fresh, bool (*prepare)(PgSession&, std::string&),
                      std::string& error) {
    fresh = false;
    // The match is on the exact text, so two spellings of one address get two sessions. The
    // connection is not tested here: a dead one shows as connection_lost from pg_run, and
    // pg_forget then makes room for a new one.
    for (PgSession* s : sessions)
        if (s != nullptr && s->conninfo() == conninfo) return s;
    if (!load_library(error)) return nullptr;
    const AddressOptions options = address_options(conninfo);
    if (!options.parsed) {
        error = one_line(options.error, "", conninfo);
        return nullptr;
    }
    PGconn* conn = connect(conninfo, options, error);
    if (conn == nullptr) return nullptr;
    pq.set_notice_processor(conn, quiet_notices, nullptr);
    // From here on the session owns the connection, so each early return below closes it.
    auto session = std::make_unique<PgSession>(conninfo, conn, options.password);
    // Without this, sending a large statement could block inside libpq, out of reach of the
    // deadline and the signals.
    if (pq.set_nonblocking(conn, 1) != 0) {
        error = "the connection cannot be used";
        return nullptr;
    }
    const std::string lock_timeout = lock_timeout_value();
    // set_config is used because SET takes no parameters. The false makes the value last for the
    // session, not just the current transaction.
    const PgAnswer set = pg_run(*session, "SELECT set_config('lock_timeout', $1, false)", {{lock_timeout}});
    if (!set.ok) {
        error = set.error;
        return nullptr;
    }
    if (!prepare(*session, error)) return nullptr;
    // A full table (more addresses than any site uses) gives up its oldest.
    PgSession** slot = &sessions[max_sessions - 1];
    for (PgSession*& s : sessions)
        if (s == nullptr) {
            slot = &s;
            break;
        }
    // Does nothing for a free slot. In a full table slot still points at the last entry, whose
    // connection is closed here, so pointers handed out for it earlier are no longer valid.
    delete *slot;
    *slot = session.release();
    fresh = true;
    return *slot;
}

// Runs one statement in three steps: queue it, flush it to the socket, then read until libpq has
// no more results. One deadline covers all of them. The gate holds ending signals back except
// during the waits, where they cut the call short.
PgAnswer pg_run(PgSession& session, const char* sql, std::initializer_list<PgParam> params) {
    PgAnswer answer;
    PGconn* conn = session.conn();
    SignalGate gate;
    const Deadline deadline = deadline_after(net_timeout_ms());
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const PgParam& p : params) {
        // libpq takes a null pointer as SQL NULL, and an empty value may have a null data(), so
        // that case is given a pointer to an empty text instead.
        values.push_back(p.null ? nullptr : p.bytes.data() != nullptr ? p.bytes.data() : "");
        lengths.push_back(static_cast<int>(p.bytes.size()));
        // 1 is libpq's binary format: the bytes go with their explicit length, so zero bytes
        // survive. The last argument of send_query_params asks for the results in the same format.
        formats.push_back(1);
    }
    // Also used when a wait fails on a healthy connection: the statement may still be running and
    // its answer still to come, so the next statement could not use this session.
    auto lost = [&](const char* why) {
        answer.connection_lost = true;
        answer.error = why != nullptr ? why : session.line(pq.error_message(conn));
        if (answer.error.empty()) answer.error = "the connection was lost";
        return answer;
    };
    if (pq.status(conn) != CONNECTION_OK) return lost(nullptr);
    if (pq.send_query_params(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), lengths.data(),
                             formats.data(), 1) != 1)
        return lost(nullptr);
    // flush gives 0 when everything is sent, 1 while data is left and -1 on an error.
    for (int flushed; (flushed = pq.flush(conn)) != 0;) {
        if (flushed < 0) return lost(nullptr);
        if (wait_socket(conn, true, deadline) != Waited::ready) return lost("no answer within the time-out");
        if (pq.consume_input(conn) != 1) return lost(nullptr);
    }
    PGresult* result = nullptr;
    for (;;) {
        // get_result would block while libpq is busy, so all waiting is done here, under the
        // deadline.
        while (pq.is_busy(conn)) {
            if (wait_socket(conn, false, deadline) != Waited::ready) {
                // A result belongs to the caller and is not freed with the connection.
                if (result != nullptr) pq.clear(result);
                return lost(deadline_passed(deadline) ? "no answer within the time-out" : "the wait was interrupted");
            }
            if (pq.consume_input(conn) != 1) {
                if (result != nullptr) pq.clear(result);
                return lost(nullptr);
            }
        }
        // Read until null even after the first result, because libpq accepts no new statement
        // before that.
        PGresult* next = pq.get_result(conn);
        if (next == nullptr) break;
        // One statement gives one result; the first one counts.
        if (result == nullptr) result = next;
        else pq.clear(next);
    }
    if (result == nullptr) return lost(nullptr);
    const ExecStatusType status = pq.result_status(result);
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
        answer.ok = true;
        const int rows = pq.ntuples(result), columns = pq.nfields(result);
        answer.columns = static_cast<std::size_t>(columns);
        answer.values.reserve(static_cast<std::size_t>(rows) * answer.columns);
        // Values are stored row by row: row r, column c is at r * columns + c, so with 3 columns
        // row 1, column 2 is at 5. An SQL null comes out like an empty value.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                answer.values.emplace_back(pq.get_value(result, r, c), static_cast<std::size_t>(pq.get_length(result, r, c)));
        // libpq gives an empty text for statements that have no row count; that becomes 0.
        const char* affected = pq.cmd_tuples(result);
        answer.affected = static_cast<std::size_t>(whole_seconds(affected != nullptr ? affected : "", 0));
    } else {
        // Null when libpq itself made the error, as when the connection breaks, since only the
        // server sends a state code.
        const char* state = pq.result_error_field(result, PG_DIAG_SQLSTATE);
        answer.sqlstate = state != nullptr ? state : "";
        answer.error = session.line(pq.result_error_message(result));
        if (pq.status(conn) != CONNECTION_OK) answer.connection_lost = true;
    }
    // Everything in answer has been copied by now; the pointers into result end here.
    pq.clear(result);
    return answer;
}

// Clears the slot before deleting, so that pg_session cannot return the dead pointer and opens a
// new connection next time. Null is harmless: only empty slots match, and delete ignores it.
void pg_forget(PgSession* session) {
    for (PgSession*& s : sessions)
        if (s == session) s = nullptr;
    delete session;
}

// Works on the text alone, without libpq, so it can be used even when the library could not be
// loaded.
std::string pg_display(std::string_view conninfo) {
    std::string out(conninfo);
    const std::size_t scheme = out.find("://");
    if (scheme != std::string::npos) {
        const std::size_t start = scheme + 3;
        const std::size_t end = std::min(out.find_first_of("/?", start), out.size());
        // The last @ before the path or query ends the user part, so an unencoded @ in the
        // password stays inside the part removed.
        const std::size_t at = out.rfind('@', end == 0 ? 0 : end - 1);
        if (at != std::string::npos && at >= start) {
            const std::size_t colon = out.find(':', start);
            // Only a colon before the @ starts a password; in "u@h:5432" it belongs to the port
            // and stays. "u:pw@h" becomes "u@h".
            if (colon != std::string::npos && colon < at) out.erase(colon, at - colon);
        }
    }
    // A password parameter, in the query of a URI or as key=value.
    std::size_t from = 0;
    while ((from = out.find("password", from)) != std::string::npos) {
        // The word counts only at the start of a parameter and when followed by an equals sign, so
        // a database or host with "password" in its name is left as it is.
        const bool starts = from == 0 || out[from - 1] == '?' || out[from - 1] == '&' || out[from - 1] == ' ';
        std::size_t value = from + 8;
        while (value < out.size() && out[value] == ' ') ++value;
        if (!starts || value >= out.size() || out[value] != '=') {
            from += 8;
            continue;
        }
        std::size_t end = out.find_first_of("& ", value + 1);
        if (end == std::string::npos) end = out.size();
        out.replace(value + 1, end - value - 1, "***");
        // Just behind the stars: for "password = x" the equals sign is at 9, the stars fill 10 to
        // 12 and the search goes on at 13.
        from = value + 4;
    }
    return out;
}

}  // namespace tavimor::platform
