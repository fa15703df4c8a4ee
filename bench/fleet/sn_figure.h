// The velk tool's single-terminal path against a direct program: `velk
// --port DEVICE sn` as a whole process beside velksnanchor (a plain C program
// making the same exchange on a handle session), both against one termsim
// terminal on a pseudo-terminal, in turns (velk, anchor, velk, ...), so that
// the machine's load falls on both alike; the medians compared.
#pragma once

#include <string>

namespace velk::fleetbench {

struct SnFigure {
    bool ran = false;
    std::string why; // when it did not run, or a run failed
    double velkMedianMs = 0;
    double anchorMedianMs = 0;
};

SnFigure RunSnFigure(const std::string& termsim, const std::string& velk, const std::string& anchor,
                     int runs);

} // namespace velk::fleetbench
