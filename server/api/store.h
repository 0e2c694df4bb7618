#pragma once
// The service's records: accounts bound to a device key, and the words.
// Every statement is parameterised; the same statements serve both dialects.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "database.h"
#include "text/unicode.h"
#include "words.h"

namespace pendrix::api {

struct Account {
    std::int64_t id = 0;
    std::string username;  // empty for an account that has no name yet
    std::int32_t profileImage = 0;
    std::int32_t score = 0;
    // A bot's account, as its program says: shown as one and left off the leaderboard.
    bool bot = false;
};

struct StoredWord {
    std::int32_t id = 0;
    std::string word;
    std::int32_t categoryId = 0;
    std::int32_t difficulty = 0;
};

struct NewName {
    std::string username;
    text::NameKeys keys;
};

enum class SaveOutcome { kSaved, kNameTaken };

class Store {
  public:
    explicit Store(Database& db) : db_(db) {}

    std::optional<Account> FindByDevice(const std::string& deviceKey);
    // The device keys of the accounts that hold any of the name's keys (its look-alikes).
    std::vector<std::string> NameHolders(const text::NameKeys& keys);
    // Creates or updates the device's account. Without a name only the
    // picture changes (a new account stays nameless). On kSaved, *saved holds
    // the account as stored.
    SaveOutcome SaveAccount(const std::string& deviceKey, const std::optional<NewName>& name,
                            std::int32_t profileImage, Account* saved);
    // Raises the score of the account that this device owns under this name
    // (its key, or exactly its stored form) to `score` (a lower score leaves
    // it); returns the account as stored, nothing when the device owns no
    // account of that name.
    std::optional<Account> SetScore(const std::string& deviceKey, const std::string& nameKey,
                                    const std::string& username, std::int32_t score);
    // Marks the device's named account as a bot's; false when the device has no named account.
    bool MarkBot(const std::string& deviceKey);
    // Named accounts of people (bots left out), best score first, older accounts first among
    // equals.
    std::vector<Account> Leaders(int limit);
    // The named account under this key and its place on the whole leaderboard (1 = best, in
    // the order of Leaders; 0 for a bot, which has none), or nothing when no account holds the
    // name.
    std::optional<std::pair<Account, std::int64_t>> FindPlaced(const std::string& nameKey);
    // Whether `checkKey` is the one the database records for its secret; the first caller's is
    // recorded.
    bool SecretMatches(const std::string& checkKey);
    std::vector<StoredWord> Words();
    // Adds the words that are not there yet; returns how many were added.
    int AddWords(const std::vector<WordEntry>& words);

  private:
    Database& db_;
};

// Used by the word migration and by AddWords inside their transactions.
int InsertWords(SqlConnection& c, const std::vector<WordEntry>& words);

}  // namespace pendrix::api
