// The store a name leads to, made on the stack for one call: a database
// store for a postgresql:// or postgres:// address, the file store for
// every other name.
#pragma once

#include <string>

#include "text/database_store.h"
#include "text/store_backend.h"

namespace tavimor::text {

// Runs use on the store that name names and gives its answer.
template <class Use>
std::string with_store(const std::string& name, Use&& use) {
    if (names_database(name)) {
        DatabaseStore store(name);
        return use(static_cast<Store&>(store));
    }
    FileStore store(name);
    return use(static_cast<Store&>(store));
}

}  // namespace tavimor::text
