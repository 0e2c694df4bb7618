// The JSON parser of the social client, over nlohmann-json, into plain SocialJson values.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

#include "platform/social.h"
#include "text/json_depth.h"

namespace pendrix {

namespace {
constexpr int kMaxDepth = 64;
}  // namespace

// As SocialJson's friend, this writes its private fields directly. From calls itself once for each
// nested element, so its stack use follows the nesting depth; ParseSocialJson checks that depth
// first.
struct SocialJsonBuilder {
    static SocialJson From(const nlohmann::json& j) {
        SocialJson out;
        switch (j.type()) {
            case nlohmann::json::value_t::boolean:
                out.kind_ = SocialJson::Kind::Bool;
                out.boolean_ = j.get<bool>();
                break;
            case nlohmann::json::value_t::number_integer:
            case nlohmann::json::value_t::number_unsigned:
                // Ids beyond 2^53 keep every digit.
                out.text_ = j.dump();
                // An integer fills both fields: 9007199254740993 rounds to 9007199254740992 in
                // number_, while text_ keeps the exact digits.
                [[fallthrough]];
            // A number written with a fraction or exponent leaves text_ empty, which is how AsText
            // tells it from an integer.
            case nlohmann::json::value_t::number_float:
                out.kind_ = SocialJson::Kind::Number;
                out.number_ = j.get<double>();
                break;
            case nlohmann::json::value_t::string:
                out.kind_ = SocialJson::Kind::String;
                out.text_ = j.get<std::string>();
                break;
            case nlohmann::json::value_t::array:
                out.kind_ = SocialJson::Kind::List;
                out.items_.reserve(j.size());
                for (const auto& item : j)
                    out.items_.push_back(From(item));
                break;
            case nlohmann::json::value_t::object:
                out.kind_ = SocialJson::Kind::Object;
                // Both vectors grow together, so keys_[i] names items_[i]; Find depends on that
                // pairing. The keys come in nlohmann's sorted order, not the order of the reply.
                for (const auto& [key, value] : j.items()) {
                    out.keys_.push_back(key);
                    out.items_.push_back(From(value));
                }
                break;
            // JSON null ends here and keeps the default Kind::Null.
            default:
                break;
        }
        return out;
    }
};

const SocialJson* SocialJson::Find(std::string_view key) const {
    if (kind_ != Kind::Object) return nullptr;
    // The test runs before the decrement, so i goes from size - 1 down to 0 and an empty object
    // skips the loop. The returned pointer refers into items_ and lives no longer than this value.
    for (size_t i = keys_.size(); i-- > 0;)
        if (keys_[i] == key) return &items_[i];
    return nullptr;
}

std::optional<std::string> SocialJson::AsText() const {
    if (kind_ == Kind::String) return text_;
    if (kind_ != Kind::Number || !std::isfinite(number_)) return std::nullopt;
    if (!text_.empty()) return text_;
    char buffer[64];
    // Whole values below 9.0e15, which a double holds exactly, print without an exponent: 1e3
    // gives "1000". Others get 17 significant digits, so 0.1 gives "0.10000000000000001".
    if (number_ == std::floor(number_) && std::fabs(number_) < 9.0e15)
        std::snprintf(buffer, sizeof buffer, "%.0f", number_);
    else
        std::snprintf(buffer, sizeof buffer, "%.17g", number_);
    return std::string(buffer);
}

std::optional<SocialJson> ParseSocialJson(std::string_view text, std::string* error) {
    // Measured before parsing, so a reply of a million brackets never reaches the recursive
    // conversion below.
    if (text::JsonDepth(text) > kMaxDepth) {
        if (error) *error = "JSON nested deeper than " + std::to_string(kMaxDepth) + " levels";
        return std::nullopt;
    }
    // Malformed or empty text, or anything after the first value, makes parse throw; the handler
    // turns that into nullopt.
    try {
        return SocialJsonBuilder::From(nlohmann::json::parse(text.begin(), text.end()));
    } catch (const nlohmann::json::exception& e) {
        if (error) *error = e.what();
    }
    return std::nullopt;
}

}  // namespace pendrix
