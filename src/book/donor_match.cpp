/*
 * Proposes donor pairs for the pairs a pack's last discharge marks for replacement. The fine
 * pairs' median capacity and resistance set the target. Donor pairs within the MatchRule's limits
 * are ranked by how close their capacity lies to that median, then handed out in order, one per
 * pair to replace. DonorStock collects the unused pairs of donor packs' last discharges. The store
 * overload drops pairs already swapped since that discharge before matching.
 */
#include "book/donor_match.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "report/pair_figures.h"

namespace book {

std::vector<Proposal> ProposeDonors(const std::vector<PairRow>& pairs,
                                    const std::vector<DonorPair>& stock, const MatchRule& rule) {
    std::vector<double> capacities, resistances;
    for (const PairRow& p : pairs) {
        // Pairs marked for replacement are left out of the medians, so weak pairs don't pull the
        // target toward them.
        if (p.replace)
            continue;
        if (p.capacity)
            capacities.push_back(*p.capacity);
        if (p.resistance)
            resistances.push_back(*p.resistance);
    }
    const std::optional<double> medianCapacity = report::Median(capacities);
    const std::optional<double> medianResistance = report::Median(resistances);

    std::vector<DonorPair> fitting;
    if (medianCapacity) {
        for (const DonorPair& d : stock) {
            // With a median of 3000 and a tolerance of 0.05, a donor pair between 2850 and 3150
            // fits, bounds included.
            bool capacityFits =
                std::fabs(d.capacity - *medianCapacity) <= *medianCapacity * rule.capacityTolerance;
            bool resistanceFits =
                !medianResistance ||
                (d.resistance && *d.resistance <= *medianResistance * rule.resistanceFactor);
            if (capacityFits && resistanceFits)
                fitting.push_back(d);
        }
    }
    // Closest first; a tie goes to the lower resistance, then to the stock's own order.
    std::stable_sort(fitting.begin(), fitting.end(), [&](const DonorPair& a, const DonorPair& b) {
        // Dereferencing the median is sound here: fitting can only be non-empty when
        // medianCapacity holds a value.
        double da = std::fabs(a.capacity - *medianCapacity);
        double db = std::fabs(b.capacity - *medianCapacity);
        if (da != db)
            return da < db;
        // An unknown resistance sorts after every known one.
        return a.resistance.value_or(INFINITY) < b.resistance.value_or(INFINITY);
    });

    std::vector<Proposal> proposals;
    size_t next = 0;
    for (const PairRow& p : pairs) {
        if (!p.replace)
            continue;
        Proposal proposal;
        proposal.pair = p.pair;
        // Once the fitting pairs run out, the remaining pairs to replace get a proposal with no
        // donor.
        if (next < fitting.size())
            proposal.donor = fitting[next++];
        proposals.push_back(proposal);
    }
    return proposals;
}

std::vector<DonorPair> DonorStock(Store& store, qint64 except) {
    // Pairs already given away are kept as (pack id, pair number), so a pack's pair is offered
    // once at most.
    std::set<std::pair<qint64, int>> used;
    for (const auto& u : store.UsedDonorPairs())
        used.insert(u);
    std::vector<DonorPair> stock;
    for (const Pack& pack : store.DonorPacks()) {
        if (pack.id == except)
            continue;
        std::optional<Cycle> last = store.LastDischarge(pack.id);
        // A donor pack without a discharge has no figures to offer and is skipped; a pair with no
        // capacity is skipped too.
        if (!last)
            continue;
        for (const PairRow& p : store.PairFigures(last->id)) {
            if (!p.capacity || used.count({pack.id, p.pair}))
                continue;
            stock.push_back({pack.id, pack.label, last->id, p.pair, *p.capacity, p.resistance});
        }
    }
    return stock;
}

std::vector<Proposal> ProposeDonors(Store& store, qint64 packId, const MatchRule& rule) {
    std::optional<Cycle> last = store.LastDischarge(packId);
    if (!last)
        return {};
    // A pair already replaced since that discharge neither asks for a donor nor counts
    // among the fine ones: its figures are the old module's.
    std::set<int> replaced;
    for (const Swap& s : store.Swaps(packId)) {
        // A swap dated on or after the discharge's start day counts as made since it; an invalid
        // start counts every swap.
        if (!last->started.isValid() || s.date >= last->started.date())
            replaced.insert(s.pair);
    }
    std::vector<PairRow> pairs = store.PairFigures(last->id);
    std::erase_if(pairs, [&](const PairRow& p) { return replaced.count(p.pair) > 0; });
    return ProposeDonors(pairs, DonorStock(store, packId), rule);
}

}  // namespace book
