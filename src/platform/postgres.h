// Statements on a PostgreSQL server, for the text-string store: libpq is
// loaded with dlopen when a store name first is a database address, so a
// script that keeps its texts in files maps none of it.  Sessions are kept
// for the life of the process (a script that makes ten calls connects
// once); every wait, the connect included, ends at TAVIMOR_NET_TIMEOUT and
// on the web server's SIGTERM.  No text that comes out of here, an error
// line or an address shown, holds the connection's password.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavimor::platform {

// Environment variable naming the file to load in place of libpq.so.5 (a
// test or packaging aid, as TAVIMOR_TLS_LIBRARY is for libssl).
inline constexpr const char* pq_library_setting = "TAVIMOR_PQ_LIBRARY";

class PgSession;  // one connection; opaque outside postgres.cpp

// A statement's parameter, sent in binary form: for text and bytea the bytes
// themselves.  null sends SQL NULL.
struct PgParam {
    std::string_view bytes;
    bool null = false;
};

// What a statement gave: values in binary form, row after row (a NULL reads
// as empty); affected is the count of rows a change touched.
struct PgAnswer {
    bool ok = false;
    bool connection_lost = false;  // the session is gone: a fresh one may succeed
    std::string sqlstate;          // of a statement the server refused
    std::string error;             // one line, for the server's error log
    std::size_t affected = 0;
    std::size_t columns = 0;
    std::vector<std::string> values;

    std::size_t rows() const { return columns == 0 ? 0 : values.size() / columns; }
    const std::string& at(std::size_t row, std::size_t column) const { return values[row * columns + column]; }
};

// The session for conninfo (libpq's URI or key=value form), made on the
// first call and kept; fresh tells whether it was made now.  A new session
// runs prepare before it is handed out; its failure drops the session.
// Null on failure, with error holding one line that says why (libpq missing,
// the server not reached, the login refused, the time-out).
PgSession* pg_session(const std::string& conninfo, bool& fresh, bool (*prepare)(PgSession&, std::string&),
                      std::string& error);

// Runs one statement, its parameters bound as $1, $2, ...; results come
// in binary form.
PgAnswer pg_run(PgSession& session, const char* sql, std::initializer_list<PgParam> params = {});

// Closes the session and forgets it: the next pg_session connects afresh.
void pg_forget(PgSession* session);

// The address as it may be shown: without the password of its user part or
// of a password parameter.
std::string pg_display(std::string_view conninfo);

}  // namespace tavimor::platform
