#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

// The two bounded-list rules that the scene host's presentation records share. Lists keep insertion order,
// oldest first.
namespace cx::game::presentation_lists {

// Appends the given entries and keeps the newest limit of the whole: with limit or more given, the list
// becomes the last limit given; otherwise the oldest entries make room for all given ones.
template <typename T>
void keepNewest(std::vector<T>& list, std::span<const T> given, std::size_t limit) {
    if (given.size() >= limit) {
        list.assign(given.end() - static_cast<std::ptrdiff_t>(limit), given.end());
        return;
    }
    const std::size_t room = limit - given.size();
    if (list.size() > room) {
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - room));
    }
    list.insert(list.end(), given.begin(), given.end());
}

// Overwrites the first entry with the same identity as item in place; otherwise appends item, dropping the
// oldest entry first when the list holds limit entries.
template <typename T, typename SameIdentity>
void mergeByIdentity(std::vector<T>& list, const T& item, std::size_t limit, SameIdentity sameIdentity) {
    const auto match =
        std::find_if(list.begin(), list.end(), [&](const T& kept) { return sameIdentity(kept, item); });
    if (match != list.end()) {
        *match = item;
        return;
    }
    if (!list.empty() && list.size() >= limit) {
        list.erase(list.begin());
    }
    list.push_back(item);
}

} // namespace cx::game::presentation_lists
