// Runs the chain benchmarks and prints, after the table, how much slower our signature is
// than libsecp256k1's own signing with its default nonce.
#include <map>
#include <string>

#include <benchmark/benchmark.h>

namespace {

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The median when repetitions are asked for, else the single run.
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        cpu_[run.run_name.str()] = run.GetAdjustedCPUTime();
      else if (run.run_type == Run::RT_Iteration && run.repetitions <= 1)
        cpu_[run.run_name.str()] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void printRatio(const std::string& ours, const std::string& theirs) const {
    auto a = cpu_.find(ours), b = cpu_.find(theirs);
    if (a == cpu_.end() || b == cpu_.end() || b->second <= 0) return;
    std::printf("ratio %s / %s: %.2f\n", ours.c_str(), theirs.c_str(), a->second / b->second);
  }

 private:
  std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("EcurveSign/mixed_hashes", "Secp256k1DefaultSign/mixed_hashes");
  reporter.printRatio("EcurveSign/no_resalting", "Secp256k1DefaultSign/mixed_hashes");
  benchmark::Shutdown();
  return 0;
}
