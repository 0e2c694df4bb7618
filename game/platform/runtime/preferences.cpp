// The preference store: a JSON object of key -> int | float | string in the profile folder.
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <variant>

#include "platform/engine.h"
#include "platform/runtime/atomic_file.h"

namespace pendrix {

namespace {
// Keeps preferences in a map that the constructor fills from a JSON file, and answers reads from
// memory alone. A change replaces or removes an entry and then rewrites the whole file through
// Save, so the disk follows each stored change. A file that cannot be accepted in full is renamed
// aside and the store starts empty. With an empty path nothing is read or written, and the values
// live only as long as the object.
constexpr size_t kMaxFileBytes = 4u << 20;
constexpr size_t kMaxStringBytes = 1u << 20;
}  // namespace

// The alternative held is the value's type: getters match it exactly and never convert, so a key
// set with SetInt reads through GetFloat as the fallback.
struct Preferences::Value {
    std::variant<int, float, std::string> v;
};

Preferences::Preferences(std::filesystem::path file, Log* log) : file_(std::move(file)), log_(log) {
    if (file_.empty()) return;
    std::error_code ec;
    auto temp = file_;
    temp += ".tmp";
    std::filesystem::remove(temp, ec);
    // No file is an ordinary first start: the store is empty and nothing is logged.
    if (!std::filesystem::exists(file_, ec)) return;

    std::string why;
    bool tooLarge = false;
    auto text = ReadSmallFile(file_, kMaxFileBytes, &tooLarge);
    nlohmann::json doc;
    if (!text) {
        why = tooLarge ? "larger than 4 MiB" : "unreadable";
    } else {
        // With exceptions off, a syntax error gives a discarded value instead of a throw; empty
        // text ends up here too.
        doc = nlohmann::json::parse(*text, nullptr, false);
        if (doc.is_discarded() || !doc.is_object()) why = "not a JSON object";
    }
    // Filled apart from values_, so one bad entry rejects the whole file and never leaves half of
    // it loaded.
    std::map<std::string, std::shared_ptr<Value>, std::less<>> loaded;
    if (why.empty()) {
        for (auto& [key, value] : doc.items()) {
            auto v = std::make_shared<Value>();
            if (value.is_number_integer()) {
                // Read by its own signedness before the range check: 18446744073709551615 taken as
                // int64_t would become -1 and pass for an int.
                auto wide = value.is_number_unsigned()
                                ? static_cast<long double>(value.get<uint64_t>())
                                : static_cast<long double>(value.get<int64_t>());
                if (wide < std::numeric_limits<int>::min() ||
                    wide > std::numeric_limits<int>::max()) {
                    why = "integer out of range at \"" + key + "\"";
                    break;
                }
                v->v = static_cast<int>(value.get<int64_t>());
            } else if (value.is_number_float()) {
                v->v = static_cast<float>(value.get<double>());
            } else if (value.is_string() &&
                       value.get_ref<const std::string&>().size() <= kMaxStringBytes) {
                v->v = value.get<std::string>();
            } else {
                why = "unexpected value at \"" + key + "\"";
                break;
            }
            loaded[key] = std::move(v);
        }
    }
    if (why.empty()) {
        values_ = std::move(loaded);
        return;
    }
    auto aside = file_;
    aside += ".damaged";
    // Moving the file away keeps its bytes from being overwritten by the next Save.
    std::filesystem::rename(file_, aside, ec);
    if (log_)
        log_->Error("preferences file " + file_.string() + " is damaged (" + why +
                    "); set aside as " + aside.string() + ", starting empty");
}

int Preferences::GetInt(std::string_view key, int fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (auto* i = std::get_if<int>(&it->second->v)) return *i;
    return fallback;
}

float Preferences::GetFloat(std::string_view key, float fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    if (auto* f = std::get_if<float>(&it->second->v)) return *f;
    return fallback;
}

std::string Preferences::GetString(std::string_view key, std::string_view fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::string(fallback);
    if (auto* s = std::get_if<std::string>(&it->second->v)) return *s;
    return std::string(fallback);
}

void Preferences::SetInt(std::string_view key, int value) {
    values_[std::string(key)] = std::make_shared<Value>(Value{value});
    Save();
}

void Preferences::SetFloat(std::string_view key, float value) {
    // JSON has no NaN or infinity: they would be written as null, which the constructor rejects,
    // losing every other key at the next start.
    if (!std::isfinite(value)) {
        if (log_)
            log_->Error("preferences: \"" + std::string(key) +
                        "\" is not a finite number; stored as 0");
        value = 0;
    }
    values_[std::string(key)] = std::make_shared<Value>(Value{value});
    Save();
}

void Preferences::SetString(std::string_view key, std::string_view value) {
    // The same bound as in the constructor; a longer string would make the whole file count as
    // damaged when read back.
    if (value.size() > kMaxStringBytes) {
        if (log_) log_->Error("preferences: \"" + std::string(key) + "\" is too long; not stored");
        return;
    }
    values_[std::string(key)] = std::make_shared<Value>(Value{std::string(value)});
    Save();
}

bool Preferences::HasKey(std::string_view key) const {
    return values_.find(key) != values_.end();
}

void Preferences::DeleteKey(std::string_view key) {
    auto it = values_.find(key);
    // An absent key changes nothing, so the file is not rewritten.
    if (it == values_.end()) return;
    values_.erase(it);
    Save();
}

void Preferences::DeleteAll() {
    values_.clear();
    Save();
}

void Preferences::Save() {
    if (file_.empty()) return;
    nlohmann::json doc = nlohmann::json::object();
    for (auto& [key, value] : values_)
        std::visit([&, &k = key](const auto& v) { doc[k] = v; }, value->v);
    // Invalid UTF-8 is written as the replacement character, where the default handler would
    // throw; memory keeps the original bytes until the file is loaded again.
    std::string text = doc.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string error;
    // A failed write is only logged. The values stay in memory, and the next Save writes them all
    // again.
    if (!WriteFileAtomically(file_, text, &error) && log_)
        log_->Error("preferences: cannot write " + file_.string() + ": " + error);
}

}  // namespace pendrix
