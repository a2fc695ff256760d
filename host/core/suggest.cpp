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

// Letters changed, added or dropped, or two neighbours swapped, to turn one text into
// the other: "sacle" is one slip from "scale".
size_t edit_distance(const std::string& a, const std::string& b)
{
    // Three rows of the table: the one before last, the last, and the one being filled.
    std::vector<size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        last[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[b.size()];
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
