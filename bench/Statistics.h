#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A distribution-free 95 % confidence interval for the median of the runs:
// the order statistics that the binomial law of "below the median" puts
// 2.5 % beyond on each side. Too few runs for one: their whole range.
inline std::pair<double, double> medianInterval(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    double below = 0; // P(fewer than k runs below the median)
    double exactly = 1;
    for (std::size_t i = 0; i < n; ++i)
        exactly /= 2; // P(none below)
    std::size_t k = 0;
    while (k < n / 2 && below + exactly <= 0.025) {
        below += exactly;
        exactly = exactly * static_cast<double>(n - k) / static_cast<double>(k + 1);
        ++k;
    }
    if (k == 0)
        return {values.front(), values.back()};
    return {values[k - 1], values[n - k]};
}

// The ratio of each run of ours to the floor's run beside it: the runs take
// turns, so each pair met the machine alike.
inline std::vector<double> pairedRatios(
    const std::vector<double> &ours, const std::vector<double> &baseline)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(ours.size(), baseline.size()); ++i)
        ratios.push_back(ours[i] / baseline[i]);
    return ratios;
}

// One row of the results table: ours and the baseline's, each its median
// with the least and the most of its runs, and their ratio: the median of
// the runs' paired ratios, with its 95 % interval.
inline void printRow(const std::string &what, const std::vector<double> &ours,
    const std::vector<double> &baseline, const char *unit)
{
    const auto [oursLow, oursHigh] = std::minmax_element(ours.begin(), ours.end());
    const auto [baseLow, baseHigh] = std::minmax_element(baseline.begin(), baseline.end());
    const std::vector<double> ratios = pairedRatios(ours, baseline);
    const auto [ratioLow, ratioHigh] = medianInterval(ratios);
    std::printf("| %s | %.2f %s (%.2f to %.2f) | %.2f %s (%.2f to %.2f) | %.2f (%.2f to %.2f) |\n",
        what.c_str(), median(ours), unit, *oursLow, *oursHigh, median(baseline), unit, *baseLow,
        *baseHigh, median(ratios), ratioLow, ratioHigh);
    std::fflush(stdout);
}
