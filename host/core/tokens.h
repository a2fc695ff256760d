// The simulation variables (tokens) the gauges read, and their current values.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records.h"
#include "result.h"
#include "whole_number.h"

enum class TokenType {
    Float64, // the value is a 64-bit float
    Int32,   // the value holds a 32-bit integer in its first four bytes
};

struct TokenInfo {
    uint32_t number;
    std::string_view name;
    std::string_view unit;
    TokenType type;
    double start = 0.0; // the value the host starts with
};

// Every token any gauge reads, ascending by number.
std::span<const TokenInfo> token_catalogue();

// Gauges look tokens up for every element every frame: a token's number indexes a
// table of catalogue places, built once.
namespace token_index {
inline constexpr uint32_t indexed_numbers = 1024;
extern const TokenInfo catalogue[];
// Each number's place in the catalogue plus one; 0 for a number it lacks.
extern const std::array<uint8_t, indexed_numbers> places;
} // namespace token_index

inline const TokenInfo* find_token(uint32_t number)
{
    if (number >= token_index::indexed_numbers || token_index::places[number] == 0)
        return nullptr;
    return &token_index::catalogue[token_index::places[number] - 1];
}
// By name (case-insensitive) or by number written in decimal.
const TokenInfo* find_token(std::string_view name_or_number);

// The host's side of the simulation: one value per token, each starting at its
// catalogue start value (zero for all but the engine speed scalers).
// Values are kept as 64-bit floats; an integer token's value is truncated to its
// 32-bit integer when a module reads it.
class SimVars {
public:
    SimVars();
    double get(uint32_t token) const;
    void set(uint32_t token, double value);

    // Writes the token's current value into `variable` in the token's own form.
    void fill(ModuleVar& variable) const
    {
        const TokenInfo* token = find_token(variable.token);
        if (token == nullptr) {
            fill_other(variable);
            return;
        }
        const double value = m_catalogue_values[static_cast<size_t>(token - token_index::catalogue)];
        variable.previous_value = variable.value;
        if (token->type == TokenType::Int32) {
            variable.value_type = 1;
            module_var_set_int32(variable, truncate_low32(value));
        } else {
            variable.value_type = 0;
            variable.value = value;
        }
    }

private:
    // Gauges read tokens for every element every frame: the catalogue's tokens are
    // kept in catalogue order, any others by number.
    void fill_other(ModuleVar& variable) const;

    std::vector<double> m_catalogue_values;
    std::map<uint32_t, double> m_other_values;
};

// The value a module finds in a ModuleVar of this token, read back as a number.
inline double module_var_number(const ModuleVar& variable)
{
    const TokenInfo* token = find_token(variable.token);
    if (token != nullptr && token->type == TokenType::Int32)
        return module_var_int32(variable);
    return variable.value;
}

// Parses "TOKEN=VALUE" where TOKEN is a catalogue name or number; `where` opens errors.
// An unknown name gets the nearest catalogue name as a suggestion.
struct TokenSetting {
    const TokenInfo* token;
    double value;
};
Result<TokenSetting> parse_token_setting(std::string_view text, const std::string& where);
