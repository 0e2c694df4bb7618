// The records of the game's web service. On the wire the field names are the JSON keys; the
// reader matches them without regard to letter case (platform/http.h).
#pragma once

#include <cstdint>
#include <string>

#include "platform/http.h"

namespace pendrix {

// The envelope of every reply. RetMsg is a word ("True") or a JSON document carried as text.
struct RetService {
    std::string WithError;  // never examined by the game
    std::string RetMsg;
};

// One user of the service.
struct retUser {
    std::string UserName;
    std::string deviceID;  // never read by the game, and never sent by our service
    std::int32_t profileImageID = 0;
    std::string email;  // never read by the game, and never sent by our service
    std::int32_t score = 0;
};

// One word of the word service.
struct retWord {
    float WIDt = 0;
    std::string WWordt;
    float WCatIDt = 0;
    std::string WDifficultyt;
    std::string catdesc;
    std::string WMultuplier;
};

// A word as the game keeps it in its category lists.
struct wordInfo {
    std::string word;
    std::int32_t multi = 0;  // 1 to 4; 0 when the service gave none of "x1" to "x4"
};

void JsonRecord(JsonFields& f, RetService& r);
void JsonRecord(JsonFields& f, retUser& r);
void JsonRecord(JsonFields& f, retWord& r);

}  // namespace pendrix
