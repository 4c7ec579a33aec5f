#pragma once
// What another program does to an index file that leaves it a database
// without the index's tables.

#include <string>

#include "notebook/index/sqlite.h"

namespace quenzo::testing {

// The tables of the index dropped through a connection of its own, as
// another program (or another version of this one) may; the metadata
// table stays, so that the file still claims to be an index.
inline void drop_index_tables(const std::string& dbfile) {
    sqlite::Database other(dbfile);
    for (const char* name : {"links", "tagsources", "tags", "pages", "files"})
        other.execute(std::string("DROP TABLE ") + name);
    other.commit();
}

}  // namespace quenzo::testing
