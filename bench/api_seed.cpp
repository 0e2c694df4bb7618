// Fills a pendrix-api database with many accounts for the load run (bench/api_bench).
//   api_seed --db URL --secret-file FILE --accounts N
// Account i: device "benchdevice" + i in 21 digits, name "player<i>", a random score. The
// device keys are made with the service's own keyed hash, so the service finds the accounts.

#include <cstdio>
#include <random>
#include <string>

#include "database.h"
#include "device_key.h"
#include "migrations.h"
#include "names.h"

using namespace pendrix::api;

// Exit codes: 2 for a missing --db or --secret-file, 1 for an unusable secret or an SqlError, 0
// when the rows are in and flushed. Migrate runs before the first INSERT because the rows need the
// accounts table.
int main(int argc, char** argv) {
    std::string db, secretFile;
    long accounts = 1000000;
    // Flags are read in pairs, so a last flag without a value is dropped, and an unknown flag is
    // skipped along with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--db") db = argv[i + 1];
        if (a == "--secret-file") secretFile = argv[i + 1];
        if (a == "--accounts") accounts = std::atol(argv[i + 1]);
    }
    if (db.empty() || secretFile.empty()) {
        std::fprintf(stderr, "usage: api_seed --db URL --secret-file FILE [--accounts N]\n");
        return 2;
    }
    std::string error;
    std::string secret = LoadSecret(secretFile, true, &error);
    if (secret.empty()) {
        std::fprintf(stderr, "api_seed: %s\n", error.c_str());
        return 1;
    }
    DeviceKeyer keyer(secret);
    try {
        auto database = Database::Open(db, 1);
        Migrate(*database,
                [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
        // The fixed seed lets the same build give account i the same score on each run.
        std::mt19937 rng(93);
        std::uniform_int_distribution<int> score(0, 1000000);
        // 500 rows of 5 values make 2500 bound parameters per statement, and 20000 rows make 40
        // statements per transaction. With 50300 accounts the third transaction holds 10300 rows:
        // 20 full statements and one of 300.
        constexpr long kRows = 500;
        constexpr long kPerTransaction = 20000;
        for (long start = 0; start < accounts; start += kPerTransaction) {
            database->Transaction([&](SqlConnection& c) {
                for (long base = start; base < std::min(accounts, start + kPerTransaction);
                     base += kRows) {
                    long n = std::min(kRows, accounts - base);
                    std::string sql =
                        "INSERT INTO accounts (device_key, username, name_key, profile_image, "
                        "score) VALUES ";
                    std::vector<SqlValue> params;
                    for (long k = 0; k < n; ++k) {
                        long i = base + k;
                        char device[40];
                        std::snprintf(device, sizeof device, "benchdevice%021ld", i);
                        std::string name = "player" + std::to_string(i);
                        // Placeholders number on from the values already bound: row 0 gets $1 to
                        // $5, row 1 gets $6 to $10. The five pushes below must keep the order of
                        // the column list.
                        int p = static_cast<int>(params.size());
                        sql += (k ? ",(" : "(");
                        for (int f = 1; f <= 5; ++f) {
                            sql += "$" + std::to_string(p + f) + (f < 5 ? "," : ")");
                        }
                        params.emplace_back(keyer.Key(device));
                        params.emplace_back(name);
                        params.emplace_back(NameKey(name));
                        // Cycles through 1 to 12: account 0 gets 1, account 11 gets 12, account 12
                        // gets 1 again.
                        params.emplace_back(std::int64_t{i % 12 + 1});
                        params.emplace_back(std::int64_t{score(rng)});
                    }
                    c.Query(sql, params);
                }
            });
        }
        if (database->dialect() == Dialect::kPostgres) {
            // And write everything out now, not in a checkpoint during the measurement.
            database->Read([](SqlConnection& c) {
                // PostgreSQL refuses VACUUM inside a transaction block, so this cannot move into
                // Transaction. ANALYZE gives the planner statistics for the new rows.
                c.Exec("VACUUM ANALYZE accounts");
                c.Exec("CHECKPOINT");
            });
        } else {
            database->Read([](SqlConnection& c) {
                c.Exec("ANALYZE");
                // Copies the write-ahead log into the database file and cuts the log to zero
                // length.
                c.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
            });
        }
    } catch (const SqlError& e) {
        std::fprintf(stderr, "api_seed: %s\n", e.what());
        return 1;
    }
    std::printf("api_seed: %ld accounts\n", accounts);
    return 0;
}
