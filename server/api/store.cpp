/*
 * Runs the SQL behind the account, secret and word records, with each public method handing a
 * lambda to the database object and carrying the result out through a captured local. Reads of
 * accounts and the two account upserts list the same five columns in one order, which a single row
 * reader turns into an Account. Absence is reported as an empty optional, an empty vector or
 * false, while SQL errors pass through to the caller, except the uniqueness error that means a
 * name is taken.
 */
#include "store.h"

namespace pendrix::api {
namespace {

// Reads columns by position, so every query that feeds it must list id, username, profile_image,
// score, bot in exactly this order. Adding a column means changing all of those SELECT and
// RETURNING lists together with this function.
Account ReadAccount(const SqlRow& row) {
    Account a;
    a.id = row.Int(0);
    a.username = row.Text(1);
    a.profileImage = static_cast<std::int32_t>(row.Int(2));
    a.score = static_cast<std::int32_t>(row.Int(3));
    a.bot = row.Int(4) != 0;
    return a;
}

}  // namespace

std::optional<Account> Store::FindByDevice(const std::string& deviceKey) {
    std::optional<Account> out;
    db_.Read([&](SqlConnection& c) {
        SqlResult r = c.Query(
            "SELECT id, username, profile_image, score, bot FROM accounts WHERE device_key = $1",
            {deviceKey});
        if (!r.rows.empty()) out = ReadAccount(r.rows[0]);
    });
    return out;
}

std::vector<std::string> Store::NameHolders(const text::NameKeys& keys) {
    std::vector<std::string> out;
    db_.Read([&](SqlConnection& c) {
        // The three keys are joined with OR, so one match is enough, and an account matching on
        // several keys is still returned once because it is one row.
        SqlResult r = c.Query(
            "SELECT device_key FROM accounts"
            " WHERE name_key = $1 OR typed_key = $2 OR capitals_key = $3",
            {keys.folded, keys.typed, keys.capitals});
        for (const SqlRow& row : r.rows)
            out.push_back(row.Text(0));
    });
    return out;
}

// Does the insert or update in one statement and reads the stored row back through RETURNING. ON
// CONFLICT covers only device_key, so a clash on another unique column is not turned into an
// update but raises SqlError, which becomes kNameTaken. On that outcome *saved is left untouched.
SaveOutcome Store::SaveAccount(const std::string& deviceKey, const std::optional<NewName>& name,
                               std::int32_t profileImage, Account* saved) {
    try {
        db_.WriteStatement([&](SqlConnection& c) {
            SqlResult r;
            if (name) {
                // A name that looks like another account's violates the unique
                // constraint of one of its keys: the database decides races between devices.
                r = c.Query(
                    "INSERT INTO accounts (device_key, username, name_key, typed_key, capitals_key,"
                    " profile_image) VALUES ($1, $2, $3, $4, $5, $6)"
                    " ON CONFLICT (device_key) DO UPDATE SET username = excluded.username,"
                    " name_key = excluded.name_key, typed_key = excluded.typed_key,"
                    " capitals_key = excluded.capitals_key,"
                    " profile_image = excluded.profile_image"
                    " RETURNING id, username, profile_image, score, bot",
                    {deviceKey, name->username, name->keys.folded, name->keys.typed,
                     name->keys.capitals, std::int64_t{profileImage}});
            } else {
                // The update part sets profile_image alone, so an account that already has a name
                // keeps its username and its three keys.
                r = c.Query(
                    "INSERT INTO accounts (device_key, profile_image) VALUES ($1, $2)"
                    " ON CONFLICT (device_key) DO UPDATE SET profile_image = excluded.profile_image"
                    " RETURNING id, username, profile_image, score, bot",
                    {deviceKey, std::int64_t{profileImage}});
            }
            // Both branches return one row, whether they inserted or updated, and at() throws if
            // there is none. A null `saved` means the caller does not want the row.
            if (saved) *saved = ReadAccount(r.rows.at(0));
        });
    } catch (const SqlError& e) {
        // Only a uniqueness violation is an expected answer. Other SQL failures are rethrown, so
        // they are not mistaken for a taken name.
        if (e.uniqueViolation()) return SaveOutcome::kNameTaken;
        throw;
    }
    return SaveOutcome::kSaved;
}

std::optional<Account> Store::SetScore(const std::string& deviceKey, const std::string& nameKey,
                                       const std::string& username, std::int32_t score) {
    std::optional<Account> out;
    db_.WriteStatement([&](SqlConnection& c) {
        // The comparison and the write share one statement, so a score cannot be lowered by a
        // value computed from an earlier read. With 50 stored, a call with 40 keeps 50 and a call
        // with 70 stores 70, and RETURNING reports that final value. The row is returned even when
        // the score did not change.
        SqlResult r = c.Query(
            "UPDATE accounts SET score = CASE WHEN score < $1 THEN $1 ELSE score END"
            " WHERE device_key = $2 AND (name_key = $3 OR username = $4)"
            " RETURNING id, username, profile_image, score, bot",
            {std::int64_t{score}, deviceKey, nameKey, username});
        if (!r.rows.empty()) out = ReadAccount(r.rows[0]);
    });
    return out;
}

std::vector<Account> Store::Leaders(int limit) {
    std::vector<Account> out;
    db_.Read([&](SqlConnection& c) {
        // The id breaks ties between equal scores, which makes the order total and repeatable.
        // FindPlaced counts by the same filter and the same order, so a change here has to be made
        // there as well.
        SqlResult r = c.Query(
            "SELECT id, username, profile_image, score, bot FROM accounts"
            " WHERE name_key IS NOT NULL AND bot = 0 ORDER BY score DESC, id LIMIT $1",
            {std::int64_t{limit}});
        out.reserve(r.rows.size());
        for (const SqlRow& row : r.rows)
            out.push_back(ReadAccount(row));
    });
    return out;
}

// Looks the account up by its key, then counts the ranked accounts ahead of it instead of loading
// the leaderboard, so a place is found even far below the part that Leaders returns.
std::optional<std::pair<Account, std::int64_t>> Store::FindPlaced(const std::string& nameKey) {
    std::optional<std::pair<Account, std::int64_t>> out;
    db_.Read([&](SqlConnection& c) {
        SqlResult r = c.Query(
            "SELECT id, username, profile_image, score, bot FROM accounts WHERE name_key = $1",
            {nameKey});
        if (r.rows.empty()) return;
        Account a = ReadAccount(r.rows[0]);
        // A bot is excluded from the count below, so a place computed for it would be meaningless;
        // 0 stands for "no place".
        if (a.bot) {
            out.emplace(a, 0);
            return;
        }
        // Ahead means a higher score, or the same score with a smaller id. For an account with
        // score 100 and id 7, two accounts above 100 and one at 100 with id 3 give a count of 3,
        // hence place 4.
        SqlResult ahead = c.Query(
            "SELECT COUNT(*) FROM accounts WHERE name_key IS NOT NULL AND bot = 0"
            " AND (score > $1 OR (score = $1 AND id < $2))",
            {std::int64_t{a.score}, a.id});
        out.emplace(a, ahead.rows.empty() ? 1 : ahead.rows[0].Int(0) + 1);
    });
    return out;
}

bool Store::MarkBot(const std::string& deviceKey) {
    bool marked = false;
    db_.WriteStatement([&](SqlConnection& c) {
        // RETURNING id serves only to show whether a row matched. Marking an account that is
        // already a bot matches again and so also gives true.
        SqlResult r = c.Query(
            "UPDATE accounts SET bot = 1 WHERE device_key = $1 AND name_key IS NOT NULL"
            " RETURNING id",
            {deviceKey});
        marked = !r.rows.empty();
    });
    return marked;
}

// Tries to record the key first and compares afterwards. The row's id is fixed at 1, so when two
// callers start on an empty table only one insert takes effect, and both then compare with the
// same stored value.
bool Store::SecretMatches(const std::string& checkKey) {
    db_.WriteStatement([&](SqlConnection& c) {
        c.Query(
            "INSERT INTO service_secret (id, check_key) VALUES (1, $1) ON CONFLICT (id) DO NOTHING",
            {checkKey});
    });
    bool same = false;
    db_.Read([&](SqlConnection& c) {
        SqlResult r = c.Query("SELECT check_key FROM service_secret WHERE id = 1", {});
        same = !r.rows.empty() && r.rows[0].Text(0) == checkKey;
    });
    return same;
}

std::vector<StoredWord> Store::Words() {
    std::vector<StoredWord> out;
    db_.Read([&](SqlConnection& c) {
        SqlResult r =
            c.Query("SELECT id, word, category_id, difficulty FROM words ORDER BY id", {});
        out.reserve(r.rows.size());
        for (const SqlRow& row : r.rows) {
            // The braces fill StoredWord in the order its fields are declared, so the SELECT list,
            // these indexes and the struct must stay in step.
            out.push_back({static_cast<std::int32_t>(row.Int(0)), row.Text(1),
                           static_cast<std::int32_t>(row.Int(2)),
                           static_cast<std::int32_t>(row.Int(3))});
        }
    });
    return out;
}

int Store::AddWords(const std::vector<WordEntry>& words) {
    int added = 0;
    // The whole list goes into one transaction. The count is assigned rather than accumulated,
    // because InsertWords starts from zero on each call.
    db_.Transaction([&](SqlConnection& c) { added = InsertWords(c, words); });
    return added;
}

// Takes the connection from its caller, so the inserts join whatever transaction is already open
// on it. The same word may exist in several categories, since a conflict needs both category and
// word to match; a pair repeated within the list is skipped the same way.
int InsertWords(SqlConnection& c, const std::vector<WordEntry>& words) {
    int added = 0;
    for (const WordEntry& w : words) {
        SqlResult r = c.Query(
            "INSERT INTO words (category_id, word, difficulty) VALUES ($1, $2, $3)"
            " ON CONFLICT (category_id, word) DO NOTHING",
            {std::int64_t{w.categoryId}, w.word, std::int64_t{w.difficulty}});
        added += static_cast<int>(r.changed);
    }
    return added;
}

}  // namespace pendrix::api
