// The choice between the file store and the database store, and the writes
// that every store can do as a rewrite of its whole content.
#include "text/store_backend.h"

#include "text/text_store.h"

namespace tavimor::text {

bool Store::set_string(std::string_view name, std::string_view value) {
    return update([&](std::string_view content) {
        return std::optional<std::string>(with_string(Lines(content), name, value));
    });
}

bool Store::add_string(std::string_view name, std::string_view value) {
    return update([&](std::string_view content) {
        return std::optional<std::string>(with_added(Lines(content), name, value));
    });
}

std::optional<std::string> FileStore::read() { return read_store(path_); }

bool FileStore::update(const StoreChange& change) { return update_store(path_, change); }

// libpq's own two spellings of its URIs; no file name starts so.
bool names_database(std::string_view name) {
    return name.starts_with("postgresql://") || name.starts_with("postgres://");
}

}  // namespace tavimor::text
