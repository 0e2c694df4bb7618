#pragma once
// Every setting of pendrix-api, declared once: name, default, meaning.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pendrix::api {

struct ApiSetting {
    std::string_view name;
    std::string_view defaultValue;
    std::string_view meaning;
};

std::span<const ApiSetting> ApiSettingsTable();

class ApiSettings {
  public:
    ApiSettings();  // the defaults
    const std::string& Get(std::string_view name) const;
    // Whole decimal in [min, max]; false (and *error) otherwise.
    bool GetInt(std::string_view name, long min, long max, long* out, std::string* error) const;
    // --name value / --name=value; the other arguments come back in order.
    // False (and *error) for an unknown --flag or a flag without a value.
    bool Parse(const std::vector<std::string>& args, std::vector<std::string>* rest,
               std::string* error);
    static std::string Help();

  private:
    std::vector<std::string> values_;
};

}  // namespace pendrix::api
