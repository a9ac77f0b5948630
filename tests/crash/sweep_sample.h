#pragma once
// Which points of a sweep one test run tries. By default all of them. A suite that must stay
// within a time budget sets TARVO_SWEEP_STRIDE=N (its CTest environment does), and then tries
// every Nth point from an offset that moves on by one each day (days since 1970 modulo N), so
// that N days of runs cover every point; TARVO_SWEEP_OFFSET fixes the offset to repeat a run.
// TARVO_SWEEP_FULL=1 overrides the stride and tries every point (scripts/crash-sweep).

#include <cstddef>
#include <string>
#include <vector>

namespace tarvo::test {

class SweepSample {
public:
    static SweepSample from_environment();

    // Every stride-th point from the offset; a sweep shorter than the offset still tries one.
    template <typename Point>
    std::vector<Point> of(const std::vector<Point>& points) const {
        std::vector<Point> chosen;
        if (points.empty()) return chosen;
        for (std::size_t i = offset_ % points.size(); i < points.size(); i += stride_) chosen.push_back(points[i]);
        return chosen;
    }

    // "every point", or "every 5th point from point 3" (counting from 0).
    std::string describe() const;

private:
    std::size_t stride_ = 1;
    std::size_t offset_ = 0;
};

}  // namespace tarvo::test
