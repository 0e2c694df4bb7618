#pragma once
// Versioned schema migrations. Each runs once, in order, inside a
// transaction, and is recorded in schema_migrations; the service runs the
// pending ones at every start. Several service instances starting at once
// on one PostgreSQL database take an advisory lock, so each migration runs
// exactly once. A migration, once shipped, is never edited: add a new one.

#include <climits>
#include <functional>
#include <string>

#include "database.h"

namespace pendrix::api {

// Runs the pending migrations up to version `upTo`; `log` receives one line
// per migration run. Returns the schema version reached. Throws SqlError.
int Migrate(Database& db, const std::function<void(const std::string&)>& log, int upTo = INT_MAX);

// The version that Migrate reaches on a fresh database.
int LatestSchemaVersion();

}  // namespace pendrix::api
