// Where a text-string store lives: a file (the name is a path) or a table in
// a PostgreSQL database (the name is a postgresql:// or postgres:// URI).
// The eight functions speak to a Store and never learn which it is: both
// hold the same lines and answer with the same content, so the pure
// operations of text_store.h give the same results on either.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavimor::text {

using StoreChange = std::function<std::optional<std::string>(std::string_view)>;

class Store {
public:
    virtual ~Store() = default;

    // The whole content; nullopt when the store cannot be read (a missing
    // file, a store the database has never held, a database not reached).
    virtual std::optional<std::string> read() = 0;
    // Content holding at least every line that belongs to name (which fits
    // as a name): a database reads those lines alone.
    virtual std::optional<std::string> read_name(std::string_view name) { (void)name; return read(); }
    // The content read and change's answer written, under the store's lock
    // (see update_store); false when nothing was written.
    virtual bool update(const StoreChange& change) = 0;
    // settextstring's and addtextstring's writes, name and value already
    // checked: the first line of name rewritten (or the entry appended), or
    // the entry appended.
    virtual bool set_string(std::string_view name, std::string_view value);
    virtual bool add_string(std::string_view name, std::string_view value);
};

// True when name is an address of a database store.
bool names_database(std::string_view name);

// The file store, as it always was.
class FileStore final : public Store {
public:
    explicit FileStore(const std::string& path) : path_(path) {}
    std::optional<std::string> read() override;
    bool update(const StoreChange& change) override;

private:
    const std::string& path_;
};

}  // namespace tavimor::text
