// What a voice test hears: loudness envelopes of 48 kHz audio and how well one follows another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pendrix::e2e {

// The RMS of each 20 ms stretch of `pcm`, from sample `from` on.
std::vector<double> Envelope(const std::vector<int16_t>& pcm, size_t from = 0);

// Pearson correlation of two equally long series.
double Correlation(const std::vector<double>& a, const std::vector<double>& b);

// For each 3-second stretch of `heard`, the best match with the looped reference `ref` at any
// offset; the median of those (-1 when `heard` is shorter than one stretch).
double MedianMatch(const std::vector<double>& heard, const std::vector<double>& ref);

double Mean(const std::vector<double>& values);

// The 16-bit samples of a raw file from byte `from` up to byte `to` (the end if past it).
std::vector<int16_t> ReadPcm(const std::string& file, size_t from = 0, size_t to = SIZE_MAX);

}  // namespace pendrix::e2e
