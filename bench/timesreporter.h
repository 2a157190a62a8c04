#pragma once

// A console reporter that also keeps each benchmark's time per iteration by
// function name, so a benchmark's main() can print its ratio to the peer
// measured in the same run. With repetitions the median stands for the
// benchmark.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

class TimesReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> Times;
    TimesReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Iteration || (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median"))
                Times[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};
