#include "suggest.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

std::string folded(std::string_view text)
{
    while (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    std::string out;
    for (char c : text)
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

// Letters changed, added or dropped to turn one text into the other.
size_t edit_distance(const std::string& a, const std::string& b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::string_view nearest_name(std::string_view typed, std::span<const std::string_view> known)
{
    const std::string wanted = folded(typed);
    std::string_view best;
    size_t best_distance = wanted.size() / 3 + 1;
    for (std::string_view name : known) {
        const size_t distance = edit_distance(wanted, folded(name));
        if (distance < best_distance) {
            best = name;
            best_distance = distance;
        }
    }
    return best;
}

std::string did_you_mean(std::string_view typed, std::span<const std::string_view> known)
{
    const std::string_view nearest = nearest_name(typed, known);
    return nearest.empty() ? std::string() : "; did you mean '" + std::string(nearest) + "'?";
}
