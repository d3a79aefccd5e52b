// The database store: the store's lines as rows of one shared table, read
// in order, and every change one transaction under a lock on the store's
// own row, so that writers on any number of machines lose nothing.  Every
// name, value and store name travels as a parameter, never in SQL text.
#include "text/database_store.h"

#include <cstdio>
#include <cstdint>
#include <vector>

#include "frame/line_reader.h"
#include "frame/text_helpers.h"
#include "frame/utf8.h"
#include "platform/ascii.h"
#include "platform/postgres.h"
#include "text/text_store.h"

namespace tavimor::text {

namespace {

using platform::PgAnswer;
using platform::PgParam;
using platform::PgSession;

// Both tables are made by the first script that finds them missing, under
// a lock for the making alone: CREATE TABLE IF NOT EXISTS is not safe
// against itself in two sessions at once.
constexpr char tables_present[] =
    "SELECT to_regclass('tavimor_stores') IS NOT NULL AND to_regclass('tavimor_store_lines') IS NOT NULL";
constexpr char creation_lock[] = "SELECT pg_advisory_xact_lock(7795495571413381734)";
constexpr char create_stores[] =
    "CREATE TABLE IF NOT EXISTS tavimor_stores ("
    " store text PRIMARY KEY,"
    " changed timestamptz NOT NULL DEFAULT now())";
constexpr char create_lines[] =
    "CREATE TABLE IF NOT EXISTS tavimor_store_lines ("
    " store text NOT NULL REFERENCES tavimor_stores ON DELETE CASCADE,"
    " pos bigint NOT NULL,"
    " line bytea NOT NULL CHECK (position('\\x0d'::bytea IN line) = 0 AND position('\\x0a'::bytea IN line) = 0"
    " AND position('\\x1a'::bytea IN line) = 0),"
    " name_key bytea,"
    " PRIMARY KEY (store, pos))";
constexpr char create_index[] =
    "CREATE INDEX IF NOT EXISTS tavimor_store_lines_by_name ON tavimor_store_lines (store, name_key, pos)";

constexpr char select_lines[] = "SELECT line FROM tavimor_store_lines WHERE store = $1::text ORDER BY pos";
constexpr char select_named[] =
    "SELECT line FROM tavimor_store_lines WHERE store = $1::text AND name_key = $2::bytea ORDER BY pos";
constexpr char store_exists[] = "SELECT 1 FROM tavimor_stores WHERE store = $1::text";
// READ COMMITTED whatever the database's default: each statement after the
// lock then sees what the writer before it committed.
constexpr char begin[] = "BEGIN ISOLATION LEVEL READ COMMITTED";
// The store's row is made or touched, and so locked until the end of the
// transaction: this is the lock every writer of the store queues for.
constexpr char lock_store[] =
    "INSERT INTO tavimor_stores (store) VALUES ($1::text) ON CONFLICT (store) DO UPDATE SET changed = now()";
constexpr char append_line[] =
    "INSERT INTO tavimor_store_lines (store, pos, line, name_key)"
    " SELECT $1::text, coalesce(max(pos), 0) + 1, $2::bytea, $3::bytea FROM tavimor_store_lines"
    " WHERE store = $1::text";
constexpr char rewrite_first[] =
    "UPDATE tavimor_store_lines SET line = $2::bytea WHERE store = $1::text AND pos ="
    " (SELECT min(pos) FROM tavimor_store_lines WHERE store = $1::text AND name_key = $3::bytea)";
constexpr char delete_lines[] = "DELETE FROM tavimor_store_lines WHERE store = $1::text";
constexpr char insert_lines[] =
    "INSERT INTO tavimor_store_lines (store, pos, line, name_key)"
    " SELECT $1::text, u.pos, u.line, u.name_key FROM unnest($2::bytea[], $3::bytea[])"
    " WITH ORDINALITY AS u(line, name_key, pos)";

bool make_tables(PgSession& session, std::string& error) {
    const PgAnswer present = platform::pg_run(session, tables_present);
    if (!present.ok) {
        error = present.error;
        return false;
    }
    if (present.rows() == 1 && present.at(0, 0) == std::string(1, '\1')) return true;
    static constexpr const char* const making[] = {begin, creation_lock, create_stores, create_lines, create_index,
                                                   "COMMIT"};
    for (const char* sql : making) {
        const PgAnswer done = platform::pg_run(session, sql);
        if (!done.ok) {
            error = done.error;
            platform::pg_run(session, "ROLLBACK");
            return false;
        }
    }
    return true;
}

void append_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

std::string joined(const PgAnswer& answer) {
    std::size_t size = 0;
    for (const std::string& v : answer.values) size += v.size() + 1;
    std::string content;
    content.reserve(size);
    for (const std::string& v : answer.values) {
        content += v;
        content += '\n';
    }
    return content;
}

// One try at a piece of work on the database: its answer, whether the
// connection went in the middle of it, and whether a COMMIT was sent (a
// transaction that may have been committed is never tried again).
struct Try {
    bool ok = false;
    bool lost = false;
    bool committed_maybe = false;
    std::string error;
};

Try failed(const PgAnswer& answer) {
    Try t;
    t.lost = answer.connection_lost;
    t.error = answer.error;
    return t;
}

Try succeeded() {
    Try t;
    t.ok = true;
    return t;
}

}  // namespace

DatabaseAddress parse_database_address(std::string_view uri) {
    DatabaseAddress a;
    const std::size_t query = uri.find('?');
    a.conninfo = std::string(uri.substr(0, query));
    bool named = false;
    if (query != std::string_view::npos) {
        std::string rest;
        std::string_view params = uri.substr(query + 1);
        while (!params.empty()) {
            const std::size_t amp = params.find('&');
            const std::string_view param = params.substr(0, amp);
            params = amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
            if (param.starts_with("store=")) {
                a.store = percent_decoded(param.substr(6));
                named = true;
                continue;
            }
            if (param.empty()) continue;
            rest += rest.empty() ? "?" : "&";
            rest += param;
        }
        a.conninfo += rest;
    }
    if (!named || a.store.empty())
        a.refusal = "the address names no store: add ?store=NAME";
    else if (!utf8::valid(a.store) || a.store.find('\0') != std::string::npos)
        a.refusal = "the store's name is not UTF-8 text";
    return a;
}

std::optional<std::string> line_key(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return platform::ascii_upper(line.substr(0, colon));
}

std::string bytea_array(const std::vector<std::optional<std::string>>& items) {
    constexpr std::uint32_t bytea_oid = 17;
    std::string out;
    std::size_t size = 20;
    bool nulls = false;
    for (const auto& item : items) {
        size += 4 + (item ? item->size() : 0);
        nulls = nulls || !item;
    }
    out.reserve(size);
    append_be32(out, items.empty() ? 0 : 1);  // dimensions
    append_be32(out, nulls ? 1 : 0);
    append_be32(out, bytea_oid);
    if (items.empty()) return out;
    append_be32(out, static_cast<std::uint32_t>(items.size()));
    append_be32(out, 1);  // lower bound
    for (const auto& item : items) {
        if (!item) {
            append_be32(out, 0xFFFFFFFFu);
            continue;
        }
        append_be32(out, static_cast<std::uint32_t>(item->size()));
        out += *item;
    }
    return out;
}

namespace {

// Runs work on the store's session.  A kept session that the server has
// since dropped (a restart, an idle cut) is made afresh and the work tried
// once more, unless it may already have been committed.  A failure puts
// one line on standard error, for the web server's log.
template <class Work>
bool on_database(std::string_view uri, const DatabaseAddress& address, Work&& work) {
    auto report = [&](const std::string& why) {
        std::fprintf(stderr, "text store %s: %s\n", platform::pg_display(uri).c_str(), why.c_str());
        std::fflush(stderr);
        return false;
    };
    if (!address.refusal.empty()) return report(address.refusal);
    for (int attempt = 0;; ++attempt) {
        bool fresh = false;
        std::string error;
        PgSession* session = platform::pg_session(address.conninfo, fresh, make_tables, error);
        if (session == nullptr) return report(error);
        const Try t = work(*session);
        if (t.ok) return true;
        if (t.lost) platform::pg_forget(session);
        if (t.lost && !fresh && !t.committed_maybe && attempt == 0) continue;
        return report(t.error);
    }
}

// A change in one transaction: BEGIN, the store's lock, change, COMMIT.
template <class Change>
Try in_transaction(PgSession& session, const std::string& store, Change&& change) {
    PgAnswer a = platform::pg_run(session, begin);
    if (!a.ok) return failed(a);
    a = platform::pg_run(session, lock_store, {{store}});
    Try t = a.ok ? change() : failed(a);
    if (!t.ok) {
        if (!t.lost) platform::pg_run(session, "ROLLBACK");
        return t;
    }
    a = platform::pg_run(session, "COMMIT");
    if (a.ok) return succeeded();
    t = failed(a);
    t.committed_maybe = true;
    return t;
}

}  // namespace

DatabaseStore::DatabaseStore(std::string_view uri) : uri_(uri), address_(parse_database_address(uri)) {}

std::optional<std::string> DatabaseStore::read() {
    std::optional<std::string> content;
    on_database(uri_, address_, [&](PgSession& session) {
        const PgAnswer lines = platform::pg_run(session, select_lines, {{address_.store}});
        if (!lines.ok) return failed(lines);
        if (lines.rows() == 0) {
            // No lines: a store that exists but is empty, or none at all.
            const PgAnswer exists = platform::pg_run(session, store_exists, {{address_.store}});
            if (!exists.ok) return failed(exists);
            if (exists.rows() == 0) return succeeded();
        }
        content = joined(lines);
        return succeeded();
    });
    return content;
}

std::optional<std::string> DatabaseStore::read_name(std::string_view name) {
    std::optional<std::string> content;
    const std::string key = platform::ascii_upper(name);
    on_database(uri_, address_, [&](PgSession& session) {
        const PgAnswer lines = platform::pg_run(session, select_named, {{address_.store}, {key}});
        if (!lines.ok) return failed(lines);
        content = joined(lines);
        return succeeded();
    });
    return content;
}

bool DatabaseStore::update(const StoreChange& change) {
    return on_database(uri_, address_, [&](PgSession& session) {
        return in_transaction(session, address_.store, [&] {
            const PgAnswer old = platform::pg_run(session, select_lines, {{address_.store}});
            if (!old.ok) return failed(old);
            const std::optional<std::string> content = change(joined(old));
            if (!content) {
                Try declined;
                declined.error = "the change was declined";
                return declined;
            }
            std::vector<std::optional<std::string>> lines, keys;
            std::string_view line;
            for (LineReader r = Lines(*content).reader(); r.next(line);) {
                lines.emplace_back(std::string(line));
                keys.push_back(line_key(line));
            }
            PgAnswer a = platform::pg_run(session, delete_lines, {{address_.store}});
            if (!a.ok) return failed(a);
            if (lines.empty()) return succeeded();
            const std::string line_array = bytea_array(lines), key_array = bytea_array(keys);
            a = platform::pg_run(session, insert_lines, {{address_.store}, {line_array}, {key_array}});
            return a.ok ? succeeded() : failed(a);
        });
    });
}

bool DatabaseStore::set_string(std::string_view name, std::string_view value) {
    const std::string line = std::string(name) + ": " + std::string(value);
    const std::string key = platform::ascii_upper(name);
    return on_database(uri_, address_, [&](PgSession& session) {
        return in_transaction(session, address_.store, [&] {
            PgAnswer a = platform::pg_run(session, rewrite_first, {{address_.store}, {line}, {key}});
            if (a.ok && a.affected == 0) a = platform::pg_run(session, append_line, {{address_.store}, {line}, {key}});
            return a.ok ? succeeded() : failed(a);
        });
    });
}

bool DatabaseStore::add_string(std::string_view name, std::string_view value) {
    const std::string line = std::string(name) + ": " + std::string(value);
    const std::string key = platform::ascii_upper(name);
    return on_database(uri_, address_, [&](PgSession& session) {
        return in_transaction(session, address_.store, [&] {
            const PgAnswer a = platform::pg_run(session, append_line, {{address_.store}, {line}, {key}});
            return a.ok ? succeeded() : failed(a);
        });
    });
}

}  // namespace tavimor::text
