/*
 * Turns raw recordings into numbers that say whether one sound follows another. ReadPcm loads
 * samples, Envelope reduces them to one loudness value per 20 ms, and MedianMatch slides the
 * looped reference along the result, scoring every offset with Correlation. Nothing is kept
 * between calls, and input that is too short gives an empty or fallback result.
 */
#include "voice_signal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/voice.h"

namespace pendrix::e2e {

std::vector<double> Envelope(const std::vector<int16_t>& pcm, size_t from) {
    constexpr size_t kWindow = kVoiceSampleRate / 50;
    std::vector<double> out;
    for (size_t i = from; i + kWindow <= pcm.size(); i += kWindow) {
        double sum = 0;
        for (size_t k = 0; k < kWindow; ++k)
            sum += double(pcm[i + k]) * pcm[i + k];
        out.push_back(std::sqrt(sum / kWindow));
    }
    return out;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    double ma = Mean(a), mb = Mean(b);
    double num = 0, da = 0, db = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        num += (a[i] - ma) * (b[i] - mb);
        da += (a[i] - ma) * (a[i] - ma);
        db += (b[i] - mb) * (b[i] - mb);
    }
    // The small term keeps a flat series, whose variance is zero, at 0 instead of dividing by
    // zero.
    return num / (std::sqrt(da * db) + 1e-9);
}

double MedianMatch(const std::vector<double>& heard, const std::vector<double>& ref) {
    const size_t stretch = 150;
    std::vector<double> best;
    for (size_t at = 0; at + stretch <= heard.size(); at += stretch) {
        std::vector<double> part(heard.begin() + long(at), heard.begin() + long(at + stretch));
        double top = -1;
        for (size_t lag = 0; lag < ref.size(); ++lag) {
            std::vector<double> r(stretch);
            for (size_t i = 0; i < stretch; ++i)
                r[i] = ref[(lag + i) % ref.size()];
            top = std::max(top, Correlation(part, r));
        }
        best.push_back(top);
    }
    if (best.empty()) return -1;
    std::sort(best.begin(), best.end());
    // With an even count this is the upper middle: of four stretches, the third lowest.
    return best[best.size() / 2];
}

double Mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? 0 : sum / double(values.size());
}

std::vector<int16_t> ReadPcm(const std::string& file, size_t from, size_t to) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // Clamping `to` first and then `from` keeps the unsigned difference below from wrapping; a
    // missing file gives no samples.
    to = std::min(to, bytes.size());
    from = std::min(from, to);
    std::vector<int16_t> pcm((to - from) / 2);
    std::memcpy(pcm.data(), bytes.data() + from, pcm.size() * 2);
    return pcm;
}

}  // namespace pendrix::e2e
