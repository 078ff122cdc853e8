// Speed probes for the eight-lane filter: what another ring layout could gain,
// measured before anyone builds one. Each runs the shape of the AVX2 kernel
// (pairs of frames in groups, one multiply and one add per pair and step, the
// step's taps shared by the group) on the batches the kernel gets, with the
// loads placed as such a layout would place them. Their sums are not the
// filter's: they time the arrangement, nothing else.
#pragma once

#include "paula/kernels.h"

// Copies what the probes read from a chip's tables; before the first probe,
// and again whenever the ring has changed.
void PrepareFilterProbes(const FilterTables& tables);

// Every load inside one cache line: a second copy of the ring lying 32 bytes
// into its lines, and each pair started at the multiple of eight entries at
// or below its window, so that steps 0 to 4 of every eight read the first
// copy and steps 5 to 7 the second (the best a layout written per phase can
// do). The taps as the kernel forms them: one broadcast and one permute per
// step and group.
void ProbeLineInside(const FilterTables& tables, const int* starts, int frames, float* sums);
// The same with each step's taps stored as a whole eight-lane vector.
void ProbeLineInsideWideTaps(const FilterTables& tables, const int* starts, int frames, float* sums);
// The same with one tap vector for each of four phases in every step, pair i
// taking the one of phase i mod 4: what such a kernel needs on real batches,
// whose window starts spread over the phases of a line.
void ProbeLineInsidePhaseTaps(const FilterTables& tables, const int* starts, int frames, float* sums);
// The arithmetic alone: the kernel's multiplies and adds with the taps as
// whole vectors, one load per step and group, and no ring loads at all: a
// bound no ring layout can pass in this shape.
void ProbeNoLoads(const FilterTables& tables, const int* starts, int frames, float* sums);
