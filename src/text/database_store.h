// A text-string store in a PostgreSQL database: the lines a file would hold,
// one row each in order, in a table that every store of the database
// shares.  The store is named by the address's store= parameter, which is
// taken out before the rest goes to libpq.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/store_backend.h"

namespace tavimor::text {

// The parts of a store address.
struct DatabaseAddress {
    std::string conninfo;  // for libpq: the URI without store=
    std::string store;     // the store's name, percent-decoding undone
    std::string refusal;   // why the address cannot name a store; empty when it can
};
DatabaseAddress parse_database_address(std::string_view uri);

// The key by which a line is looked up by name: the part before its first
// colon, ASCII letters upper-cased; nullopt for a line without a colon.
std::optional<std::string> line_key(std::string_view line);

// PostgreSQL's binary form of a one-dimensional bytea[] (nullopt items are
// NULL), for sending many lines in one parameter.
std::string bytea_array(const std::vector<std::optional<std::string>>& items);

class DatabaseStore final : public Store {
public:
    explicit DatabaseStore(std::string_view uri);
    std::optional<std::string> read() override;
    std::optional<std::string> read_name(std::string_view name) override;
    bool update(const StoreChange& change) override;
    bool set_string(std::string_view name, std::string_view value) override;
    bool add_string(std::string_view name, std::string_view value) override;

private:
    std::string_view uri_;
    DatabaseAddress address_;
};

}  // namespace tavimor::text
