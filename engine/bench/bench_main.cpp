#include <benchmark/benchmark.h>

#include "core/heap.h"

// The figures are the app's: its heap is kept the way the app keeps it.
int main(int argc, char** argv) {
  morvanta::keepFreedHeap();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
