#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// One row of the results table: ours, the baseline's, and their ratio.
inline void printRow(const std::string &what, const std::vector<double> &ours,
    const std::vector<double> &baseline, const char *unit)
{
    const double a = median(ours);
    const double b = median(baseline);
    std::printf("| %s | %.2f %s | %.2f %s | %.2f |\n", what.c_str(), a, unit, b, unit, a / b);
    std::fflush(stdout);
}
