#pragma once

// Benchmark builds only (KOVA_STALL_PROBE): measures how long the GUI thread goes without
// looking at its events and writes the longest stall to the log, each time it grows and once
// more when the program quits.
void startEventLoopProbe();
