// Matching one scan's carried detections to the part tracks that existed before it: candidate
// tracks by cover, part by part, and the assignment that serves the most detections.
#include <algorithm>

#include "tracker/detail.hpp"
#include "tracker/merge_steps.hpp"

namespace tracker {

namespace {

// Above this product of (candidates + 1) the exhaustive search gives way to the greedy one.
constexpr std::uint64_t exhaustive_limit = 50'000;

// A detection is a candidate for a track of its part that it covers by more than this.
constexpr float candidate_cover = 0.1f;

}  // namespace

std::vector<std::optional<std::size_t>> best_matching(std::span<const Candidates> candidates) {
    const std::size_t n = candidates.size();
    std::size_t tracks = 0;
    for (const Candidates& c : candidates) {
        for (const auto& [t, _] : c) tracks = std::max(tracks, t + 1);
    }
    std::vector<bool> used(tracks, false);
    std::vector<std::optional<std::size_t>> current(n), best(n);
    std::size_t best_matches = 0;
    double best_sum = -1;
    // Depth first over the detections: each takes one of its free candidates, or none.
    auto search = [&](auto&& self, std::size_t d, std::size_t matches, double sum) -> void {
        if (d == n) {
            if (matches > best_matches || (matches == best_matches && sum > best_sum)) {
                best_matches = matches;
                best_sum = sum;
                best = current;
            }
            return;
        }
        for (const auto& [t, c] : candidates[d]) {
            if (used[t]) continue;
            used[t] = true;
            current[d] = t;
            self(self, d + 1, matches + 1, sum + c);
            used[t] = false;
        }
        current[d].reset();
        self(self, d + 1, matches, sum);
    };
    search(search, 0, 0, 0.0);
    return best;
}

std::vector<std::optional<std::size_t>> best_first(std::span<const Candidates> candidates) {
    struct Triple {
        std::size_t detection, track;
        float cover;
    };
    std::vector<Triple> triples;
    std::size_t tracks = 0;
    for (std::size_t d = 0; d < candidates.size(); ++d) {
        for (const auto& [t, c] : candidates[d]) {
            triples.push_back({d, t, c});
            tracks = std::max(tracks, t + 1);
        }
    }
    std::stable_sort(triples.begin(), triples.end(), [](const Triple& a, const Triple& b) {
        if (a.cover != b.cover) return a.cover > b.cover;
        return a.track < b.track;
    });
    std::vector<std::optional<std::size_t>> out(candidates.size());
    std::vector<bool> taken(tracks, false);
    for (const Triple& t : triples) {
        if (out[t.detection] || taken[t.track]) continue;
        out[t.detection] = t.track;
        taken[t.track] = true;
    }
    return out;
}

std::vector<std::optional<std::size_t>> assign(std::span<const Candidates> candidates) {
    std::uint64_t product = 1;
    for (const Candidates& c : candidates) {
        product *= c.size() + 1;
        if (product > exhaustive_limit) return best_first(candidates);
    }
    return best_matching(candidates);
}

namespace detail {

std::vector<std::optional<std::size_t>> match_tracks(std::span<const Track> tracks, std::span<const Carried> carried) {
    std::vector<std::optional<std::size_t>> match(carried.size());
    std::vector<Part> parts;
    for (const Carried& c : carried) parts.push_back(c.detection.part);
    std::sort(parts.begin(), parts.end());
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    for (Part part : parts) {
        std::vector<std::size_t> members;
        std::vector<Candidates> candidates;
        for (std::size_t d = 0; d < carried.size(); ++d) {
            if (carried[d].detection.part != part) continue;
            members.push_back(d);
            Candidates& list = candidates.emplace_back();
            for (std::size_t t = 0; t < tracks.size(); ++t) {
                if (tracks[t].part != part) continue;
                const float c = cover(tracks[t].box, carried[d].box);
                if (c > candidate_cover) list.emplace_back(t, c);
            }
        }
        const auto chosen = assign(candidates);
        for (std::size_t k = 0; k < members.size(); ++k) match[members[k]] = chosen[k];
    }
    return match;
}

}  // namespace detail

}  // namespace tracker
