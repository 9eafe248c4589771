#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "book/book_store.h"

namespace book {

// A pair a donor pack offers: from its last discharge, not yet given away.
struct DonorPair {
    qint64 packId = 0;
    QString label;
    qint64 cycleId = 0;
    int pair = 0;
    double capacity = 0;               // mAh to U
    std::optional<double> resistance;  // mΩ
};

struct Proposal {
    int pair = 0;  // of the receiving pack, one its last discharge says to replace
    std::optional<DonorPair> donor;
};

// What a donor pair must meet to stand in for a weak pair: its capacity within ±5 % of the
// median capacity of the receiving pack's pairs judged fine, and its resistance at most 1.2
// times their median resistance.
struct MatchRule {
    double capacityTolerance = 0.05;
    double resistanceFactor = 1.2;
};

// The proposals for `pairs` (a pack's last discharge): the pairs to replace in order, each
// given the fitting donor pair whose capacity lies closest to the median, each donor pair
// offered once. With no pair judged fine there is nothing to match against: every pair to
// replace gets none. A donor pair whose resistance is not known is not offered while the
// fine pairs' median resistance is known.
std::vector<Proposal> ProposeDonors(const std::vector<PairRow>& pairs,
                                    const std::vector<DonorPair>& stock,
                                    const MatchRule& rule = {});

// The donor pairs in the book, the pack `except` left out.
std::vector<DonorPair> DonorStock(Store& store, qint64 except);

// The proposals for the pack's last discharge; empty when it has none.
std::vector<Proposal> ProposeDonors(Store& store, qint64 packId, const MatchRule& rule = {});

}  // namespace book
