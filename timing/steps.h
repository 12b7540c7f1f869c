// Where a curve of time per load steps up: the points where the time rises by a quarter
// over the level it held since the last step, and stays risen at the next point. A rise
// over several points in a row is one step, at its first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

const double step_rise = 1.25;

// The indexes of the first point above each step (the reach is the point before it).
inline std::vector<size_t> find_steps(const std::vector<double> &ns) {
    std::vector<size_t> steps;
    if (ns.empty()) return steps;
    double level = ns[0]; // the lowest time since the last step
    size_t last_rise = 0;
    for (size_t i = 1; i < ns.size(); i++) {
        const double above = level * step_rise;
        const bool stays = i + 1 == ns.size() || ns[i + 1] >= above;
        if (ns[i] >= above && stays) {
            if (steps.empty() || last_rise + 1 != i) steps.push_back(i);
            last_rise = i;
            level = ns[i];
        } else {
            level = std::min(level, ns[i]);
        }
    }
    return steps;
}
