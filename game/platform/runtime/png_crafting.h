#pragma once
// PNG files put together byte by byte, for the tests and benchmarks that feed the loader what a
// hostile client could send: chunks of any type and length, row streams that go on past the
// picture, compressed chunks that inflate to far more than they weigh.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/engine/texture.h"

namespace pendrix::png_crafting {

using Bytes = std::vector<uint8_t>;

// A chunk as a PNG stores it: length, type, data, CRC.
inline Bytes Chunk(const char* type, const Bytes& data) {
    Bytes out;
    auto be32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(static_cast<uint8_t>(v >> s));
    };
    be32(static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    be32(static_cast<uint32_t>(crc32(0, out.data() + 4, static_cast<uInt>(4 + data.size()))));
    return out;
}

// The pieces one after the other.
inline Bytes Joined(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The picture's rows as an encoder would filter them with filter 0, top row first (a texture
// keeps its bottom row first).
inline Bytes UnfilteredRows(const Texture& t) {
    Bytes rows;
    auto* pixels = reinterpret_cast<const uint8_t*>(t.GetPixels32().data());
    const size_t stride = size_t(t.width()) * 4;
    for (int r = 0; r < t.height(); ++r) {
        rows.push_back(0);
        const uint8_t* row = pixels + stride * size_t(t.height() - 1 - r);
        rows.insert(rows.end(), row, row + stride);
    }
    return rows;
}

// One zlib stream of `head` followed by `zeros` zero bytes, built in small steps so that
// hundreds of megabytes never sit in memory. Empty if zlib refuses.
inline Bytes DeflateThenZeros(const Bytes& head, uint64_t zeros) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK) return {};
    Bytes out, buffer(1 << 16), zeroBlock(1 << 20);
    auto pump = [&](const uint8_t* in, size_t n, int flush) {
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0 || z.avail_in > 0);
    };
    pump(head.data(), head.size(), Z_NO_FLUSH);
    for (uint64_t left = zeros; left > 0;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, zeroBlock.size()));
        pump(zeroBlock.data(), n, Z_NO_FLUSH);
        left -= n;
    }
    pump(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// A zlib stream cut into IDAT chunks of at most `piece` bytes each.
inline Bytes IdatChunks(const Bytes& stream, size_t piece) {
    Bytes all;
    for (size_t at = 0; at < stream.size(); at += piece) {
        auto end = stream.begin() + static_cast<long>(std::min(stream.size(), at + piece));
        auto chunk = Chunk("IDAT", Bytes(stream.begin() + static_cast<long>(at), end));
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    return all;
}

// `n` zero bytes in one zlib stream of a few kilobytes: the payload of a compressed text or
// colour-profile chunk that inflates to megabytes. Empty if zlib refuses.
inline Bytes CompressedZeros(size_t n) {
    Bytes zeros(n);
    uLongf size = compressBound(static_cast<uLong>(n));
    Bytes out(size);
    if (compress2(out.data(), &size, zeros.data(), static_cast<uLong>(n), 9) != Z_OK) return {};
    out.resize(size);
    return out;
}

}  // namespace pendrix::png_crafting
