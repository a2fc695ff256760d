#include "png_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t min_match_bytes = 3;
constexpr uint32_t max_match_bytes = 258;
constexpr uint32_t max_distance = 32768;
// Literal and length symbols: the 256 byte values, the end of a block, 29 lengths.
constexpr size_t literal_symbols = 286;
constexpr uint32_t end_of_block = 256;
constexpr size_t distance_symbols = 30;
constexpr size_t code_length_symbols = 19;
constexpr uint32_t max_code_length = 15;
constexpr uint32_t max_code_length_code = 7;

// A block of rows ends at the first row end past this many literals and matches:
// small enough that its codes follow the picture from gauge to gauge, large enough
// that its code tables stay a small part of it.
constexpr uint32_t block_symbols = 16384;
// Pairs of pixels seen, by hash: 4096 places (16 KB) find most repeats of a panel's
// art within the 32 KB that deflate reaches back.
constexpr uint32_t hash_bits = 12;
constexpr uint32_t no_pixel = 0xffffffff;
// An IDAT chunk goes out once this many compressed bytes are waiting.
constexpr size_t chunk_bytes = 32768;
// A token is either a run of literal pixels (their count) or a match (this bit, its
// length in pixels from bit 16, its distance in bytes in the low 16 bits).
constexpr uint32_t match_token = 0x80000000;

struct ExtraCode {
    uint16_t symbol;
    uint8_t extra_bits;
    uint16_t extra;
};

// Deflate's length symbols 257 to 285 for lengths 3 to 258.
constexpr std::array<ExtraCode, max_match_bytes + 1> length_codes = [] {
    std::array<ExtraCode, max_match_bytes + 1> codes{};
    for (uint32_t length = min_match_bytes; length <= max_match_bytes; ++length) {
        const uint32_t past = length - min_match_bytes;
        if (length == max_match_bytes) {
            codes[length] = {285, 0, 0};
        } else if (past < 8) {
            codes[length] = {static_cast<uint16_t>(257 + past), 0, 0};
        } else {
            const uint32_t extra_bits = static_cast<uint32_t>(std::bit_width(past)) - 3;
            codes[length] = {static_cast<uint16_t>(257 + 4 * (extra_bits + 1) + ((past >> extra_bits) & 3)),
                             static_cast<uint8_t>(extra_bits), static_cast<uint16_t>(past & ((1u << extra_bits) - 1))};
        }
    }
    return codes;
}();

// Deflate's distance symbol 0 to 29 for a distance of 1 to 32768.
inline ExtraCode distance_code(uint32_t distance)
{
    const uint32_t past = distance - 1;
    if (past < 4)
        return {static_cast<uint16_t>(past), 0, 0};
    const uint32_t extra_bits = static_cast<uint32_t>(std::bit_width(past)) - 2;
    return {static_cast<uint16_t>(2 * (extra_bits + 1) + ((past >> extra_bits) & 1)), static_cast<uint8_t>(extra_bits),
            static_cast<uint16_t>(past & ((1u << extra_bits) - 1))};
}

// Huffman code lengths for the symbols' counts, none longer than `limit`. At least
// two symbols get a code, so that every code is complete, as inflaters want.
template <size_t N>
void code_lengths(const std::array<uint32_t, N>& counts, uint32_t limit, std::array<uint8_t, N>& lengths)
{
    struct Leaf {
        uint32_t count;
        uint16_t symbol;
    };
    std::array<Leaf, N> leaves;
    size_t used = 0;
    for (size_t symbol = 0; symbol < N; ++symbol)
        if (counts[symbol] != 0)
            leaves[used++] = {counts[symbol], static_cast<uint16_t>(symbol)};
    for (size_t symbol = 0; used < 2; ++symbol)
        if (counts[symbol] == 0)
            leaves[used++] = {1, static_cast<uint16_t>(symbol)};
    std::sort(leaves.begin(), leaves.begin() + static_cast<ptrdiff_t>(used), [](const Leaf& a, const Leaf& b) {
        return a.count != b.count ? a.count < b.count : a.symbol < b.symbol;
    });

    // The tree from two queues: the leaves by weight, then the inner nodes as they
    // are made, which is also by weight. A node's parent comes after it.
    std::array<uint64_t, 2 * N> weight;
    std::array<uint16_t, 2 * N> parent;
    for (size_t leaf = 0; leaf < used; ++leaf)
        weight[leaf] = leaves[leaf].count;
    size_t next_leaf = 0;
    size_t next_inner = used;
    size_t made = used;
    auto lightest = [&] {
        if (next_leaf < used && (next_inner == made || weight[next_leaf] <= weight[next_inner]))
            return next_leaf++;
        return next_inner++;
    };
    while (made < 2 * used - 1) {
        const size_t a = lightest();
        const size_t b = lightest();
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = static_cast<uint16_t>(made);
        ++made;
    }
    std::array<uint16_t, 2 * N> depth;
    depth[made - 1] = 0;
    for (size_t node = made - 1; node-- > 0;)
        depth[node] = static_cast<uint16_t>(depth[parent[node]] + 1);

    // Leaves deeper than the limit move up to it; then codes are lengthened one at a
    // time, from the longest below the limit, until the code is complete again.
    std::array<uint32_t, max_code_length + 1> of_length{};
    for (size_t leaf = 0; leaf < used; ++leaf)
        ++of_length[std::min<uint32_t>(depth[leaf], limit)];
    uint64_t kraft = 0;
    for (uint32_t length = 1; length <= limit; ++length)
        kraft += static_cast<uint64_t>(of_length[length]) << (limit - length);
    for (; kraft > (uint64_t{1} << limit); --kraft) {
        --of_length[limit];
        for (uint32_t length = limit - 1; length > 0; --length) {
            if (of_length[length] != 0) {
                --of_length[length];
                of_length[length + 1] += 2;
                break;
            }
        }
    }
    // The longest codes to the rarest symbols.
    lengths.fill(0);
    size_t leaf = 0;
    for (uint32_t length = limit; length > 0; --length)
        for (uint32_t n = 0; n < of_length[length]; ++n)
            lengths[leaves[leaf++].symbol] = static_cast<uint8_t>(length);
}

// The canonical codes of the lengths, bit-reversed, as deflate's bit order sends them.
template <size_t N>
void canonical_codes(const std::array<uint8_t, N>& lengths, std::array<uint16_t, N>& codes)
{
    std::array<uint32_t, max_code_length + 1> of_length{};
    for (uint8_t length : lengths)
        ++of_length[length];
    of_length[0] = 0;
    std::array<uint32_t, max_code_length + 1> next{};
    uint32_t code = 0;
    for (uint32_t length = 1; length <= max_code_length; ++length) {
        code = (code + of_length[length - 1]) << 1;
        next[length] = code;
    }
    for (size_t symbol = 0; symbol < N; ++symbol) {
        const uint32_t length = lengths[symbol];
        if (length == 0)
            continue;
        uint32_t forward = next[length]++;
        uint32_t reversed = 0;
        for (uint32_t bit = 0; bit < length; ++bit, forward >>= 1)
            reversed = reversed << 1 | (forward & 1);
        codes[symbol] = static_cast<uint16_t>(reversed);
    }
}

// Adler-32 of the bytes, as zlib's adler32 gives it, sixteen bytes at a time.
uint32_t adler32_of(uint32_t adler, const uint8_t* data, size_t size)
{
#if defined(__SSE2__)
    constexpr uint32_t base = 65521;
    // Blocks of 5536 bytes between reductions keep every lane within 32 bits.
    constexpr size_t most = 5552 / 16 * 16;
    uint64_t s1 = adler & 0xffff;
    uint64_t s2 = adler >> 16;
    const __m128i zero = _mm_setzero_si128();
    const __m128i first_weights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i last_weights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    auto lanes_sum = [](__m128i lanes) {
        alignas(16) uint32_t values[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(values), lanes);
        return uint64_t{values[0]} + values[1] + values[2] + values[3];
    };
    while (size >= 16) {
        const size_t n = std::min(size, most) & ~size_t{15};
        // Each byte adds itself to s1, and to s2 once for every byte from it to the
        // block's end: its weight within its 16, plus 16 for each later 16.
        __m128i sums = zero;
        __m128i sums_before = zero;
        __m128i weighted = zero;
        for (size_t at = 0; at < n; at += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            sums_before = _mm_add_epi32(sums_before, sums);
            sums = _mm_add_epi32(sums, _mm_sad_epu8(bytes, zero));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), first_weights));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), last_weights));
        }
        s2 = (s2 + n * s1 + 16 * lanes_sum(sums_before) + lanes_sum(weighted)) % base;
        s1 = (s1 + lanes_sum(sums)) % base;
        data += n;
        size -= n;
    }
    for (; size > 0; --size) {
        s1 += *data++;
        s2 += s1;
    }
    return static_cast<uint32_t>((s2 % base) << 16 | (s1 % base));
#else
    return static_cast<uint32_t>(adler32(adler, data, static_cast<uInt>(size)));
#endif
}

void put_be32(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

class Encoder {
public:
    Encoder(cairo_surface_t* surface, ByteSink& sink);
    Status run();

private:
    const uint32_t* pixel_row(uint32_t y) const
    {
        return reinterpret_cast<const uint32_t*>(m_data + static_cast<ptrdiff_t>(y) * m_stride);
    }
    // The pixel's bytes as the file stores them, the first in the lowest byte.
    uint32_t file_bytes(uint32_t pixel) const;
    void tokenize_row(uint32_t y);
    void add_literals(const uint32_t* row, uint32_t from, uint32_t to);
    void add_match(uint32_t pixels, uint32_t distance);
    void add_row_sum(uint32_t y);
    Status write_block(uint32_t first_row, uint32_t end_row, bool last);
    void write_row(uint32_t y, size_t& token);

    void put(uint64_t bits, uint32_t count)
    {
        m_bits |= bits << m_bit_count;
        m_bit_count += count;
    }
    // Moves the whole bytes gathered to the output; at most 56 bits may be put between
    // two calls.
    void flush_bits()
    {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(m_out, &m_bits, 8);
        } else {
            for (size_t n = 0; n < 8; ++n)
                m_out[n] = static_cast<uint8_t>(m_bits >> (8 * n));
        }
        m_out += m_bit_count >> 3;
        m_bits >>= m_bit_count & ~7u;
        m_bit_count &= 7;
    }
    Status send_idat_if_full()
    {
        return static_cast<size_t>(m_out - idat_data()) < chunk_bytes ? done() : send_idat();
    }
    Status send_idat();
    uint8_t* idat_data() { return m_chunk.data() + 8; }

    const uint8_t* m_data;
    ptrdiff_t m_stride;
    uint32_t m_width;
    uint32_t m_height;
    ByteSink& m_sink;
    bool m_alpha = false;
    uint32_t m_pixel_bytes = 3;
    uint32_t m_mask = 0x00ffffff; // the bits of a pixel that reach the file
    uint32_t m_row_bytes = 0;     // a row in the file: its filter type and its pixels
    uint32_t m_match_pixels = 0;  // the most pixels one match covers

    std::vector<uint32_t> m_seen; // pixel pairs by hash: y << 16 | x
    std::vector<uint32_t> m_tokens;
    std::array<uint32_t, literal_symbols> m_literal_counts{};
    // Literal bytes counted by channel, so that a run of one colour does not wait on
    // one counter; added to m_literal_counts when the block is written.
    std::array<std::array<uint32_t, 256>, 4> m_channel_counts{};
    std::array<uint32_t, distance_symbols> m_distance_counts{};
    uint32_t m_symbols = 0;
    std::vector<uint8_t> m_row; // a row's bytes, for the checksum
    uint32_t m_adler = 1;

    std::array<uint16_t, literal_symbols> m_literal_codes{};
    std::array<uint8_t, literal_symbols> m_literal_lengths{};
    std::array<uint16_t, distance_symbols> m_distance_codes{};
    std::array<uint8_t, distance_symbols> m_distance_lengths{};

    std::vector<uint8_t> m_chunk; // an IDAT chunk: length, type, data, and room for its CRC
    uint8_t* m_out = nullptr;
    uint64_t m_bits = 0;
    uint32_t m_bit_count = 0;
};

Encoder::Encoder(cairo_surface_t* surface, ByteSink& sink)
    : m_data(cairo_image_surface_get_data(surface)),
      m_stride(cairo_image_surface_get_stride(surface)),
      m_width(static_cast<uint32_t>(cairo_image_surface_get_width(surface))),
      m_height(static_cast<uint32_t>(cairo_image_surface_get_height(surface))),
      m_sink(sink)
{
    // A picture opaque throughout is written as RGB: a quarter fewer bytes to compress.
    if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32) {
        for (uint32_t y = 0; y < m_height && !m_alpha; ++y) {
            const uint32_t* row = pixel_row(y);
            uint32_t all = 0xffffffff;
            for (uint32_t x = 0; x < m_width; ++x)
                all &= row[x];
            m_alpha = all >> 24 != 0xff;
        }
    }
    if (m_alpha) {
        m_pixel_bytes = 4;
        m_mask = 0xffffffff;
    }
    m_row_bytes = 1 + m_width * m_pixel_bytes;
    m_match_pixels = max_match_bytes / m_pixel_bytes;
}

uint32_t Encoder::file_bytes(uint32_t pixel) const
{
    uint32_t r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
    if (!m_alpha)
        return r | g << 8 | b << 16;
    const uint32_t a = pixel >> 24;
    if (a != 0xff) {
        // Cairo keeps colours multiplied by alpha; PNG keeps them apart.
        r = a == 0 ? 0 : (r * 255 + a / 2) / a;
        g = a == 0 ? 0 : (g * 255 + a / 2) / a;
        b = a == 0 ? 0 : (b * 255 + a / 2) / a;
    }
    return r | g << 8 | b << 16 | a << 24;
}

// Pixels alike from the start, up to `most`, compared two at a time.
uint32_t same_pixels(const uint32_t* a, const uint32_t* b, uint32_t most, uint32_t mask)
{
    const uint64_t mask2 = uint64_t{mask} << 32 | mask;
    uint32_t n = 0;
    for (; n + 2 <= most; n += 2) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        const uint64_t differ = (x ^ y) & mask2;
        if (differ != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return n + ((differ & 0xffffffff) == 0 ? 1 : 0);
            else
                return n + ((differ >> 32) == 0 ? 1 : 0);
        }
    }
    if (n < most && ((a[n] ^ b[n]) & mask) == 0)
        ++n;
    return n;
}

// Two neighbouring pixels as one number, the first in the low half.
uint64_t pixel_pair(const uint32_t* at)
{
    return uint64_t{at[1]} << 32 | at[0];
}

// How many of two pixel pairs' pixels are alike from the first: 0, 1 or 2.
uint32_t pair_match(uint64_t a, uint64_t b)
{
    const uint64_t differ = a ^ b;
    const uint32_t first = static_cast<uint32_t>(differ) == 0 ? 1 : 0;
    const uint32_t second = differ >> 32 == 0 ? 1 : 0;
    return first + (first & second);
}

uint32_t pair_hash(uint64_t pair)
{
    return static_cast<uint32_t>((pair * 0x9e3779b97f4a7c15u) >> (64 - hash_bits));
}

void Encoder::tokenize_row(uint32_t y)
{
    const uint32_t* row = pixel_row(y);
    // The row above is a match away when the distance reaches it.
    const bool above_reached = y > 0 && m_row_bytes <= max_distance;
    const uint32_t* above = above_reached ? pixel_row(y - 1) : row;
    const uint64_t mask = uint64_t{m_mask} << 32 | m_mask;
    ++m_literal_counts[0]; // the row's filter type: none
    ++m_symbols;
    uint32_t x = 0;
    uint32_t literals_from = 0;
    // Every pixel but the last is looked at with the next: the pair is the key of the
    // pixels seen, and each of the three places a match may come from (the pixel
    // before, the one above, the last place the pair was seen) is first compared by
    // the pair, without branches, since most pixels of a gauge's edges match none.
    while (x + 1 < m_width) {
        const uint64_t here = pixel_pair(row + x) & mask;
        uint32_t& seen = m_seen[pair_hash(here)];
        const uint32_t from = seen;
        seen = y << 16 | x;
        const uint32_t from_y = from >> 16;
        const uint32_t from_x = from & 0xffff;
        const int64_t back =
            (static_cast<int64_t>(y) - from_y) * m_row_bytes + (static_cast<int64_t>(x) - from_x) * m_pixel_bytes;
        const bool from_reached = from != no_pixel && back <= max_distance;
        const uint32_t* earlier = from_reached ? pixel_row(from_y) + from_x : row + x;

        const uint32_t run = x > 0 ? pair_match(here, pixel_pair(row + x - 1) & mask) : 0;
        const uint32_t up = above_reached ? pair_match(here, pixel_pair(above + x) & mask) : 0;
        const uint32_t seen_before = from_reached && pair_match(here, pixel_pair(earlier) & mask) == 2 ? 2 : 0;
        if ((run | up | seen_before) == 0) {
            ++x;
            continue;
        }
        const uint32_t most = std::min(m_match_pixels, m_width - x);
        uint32_t length = run;
        uint32_t distance = m_pixel_bytes;
        if (run == 2)
            length = 2 + same_pixels(row + x + 2, row + x + 1, most - 2, m_mask);
        if (up > length || (up == 2 && length < most)) {
            const uint32_t n = up == 2 ? 2 + same_pixels(row + x + 2, above + x + 2, most - 2, m_mask) : up;
            if (n > length) {
                length = n;
                distance = m_row_bytes;
            }
        }
        if (seen_before == 2 && length < most) {
            const uint32_t n = 2 + same_pixels(row + x + 2, earlier + 2, std::min(most, m_width - from_x) - 2, m_mask);
            if (n > length) {
                length = n;
                distance = static_cast<uint32_t>(back);
            }
        }
        if (x > literals_from)
            add_literals(row, literals_from, x);
        add_match(length, distance);
        x += length;
        literals_from = x;
    }
    // The last pixel, when no match took it: a match of one pixel or a literal.
    if (x + 1 == m_width) {
        const uint32_t pixel = row[x] & m_mask;
        const uint32_t distance = x > 0 && (row[x - 1] & m_mask) == pixel           ? m_pixel_bytes
                                  : above_reached && (above[x] & m_mask) == pixel ? m_row_bytes
                                                                                    : 0;
        if (distance != 0) {
            if (x > literals_from)
                add_literals(row, literals_from, x);
            add_match(1, distance);
            literals_from = m_width;
        }
    }
    if (m_width > literals_from)
        add_literals(row, literals_from, m_width);
}

void Encoder::add_literals(const uint32_t* row, uint32_t from, uint32_t to)
{
    for (uint32_t x = from; x < to; ++x) {
        const uint32_t bytes = file_bytes(row[x]);
        ++m_channel_counts[0][bytes & 0xff];
        ++m_channel_counts[1][(bytes >> 8) & 0xff];
        ++m_channel_counts[2][(bytes >> 16) & 0xff];
        if (m_alpha)
            ++m_channel_counts[3][bytes >> 24];
    }
    m_symbols += (to - from) * m_pixel_bytes;
    m_tokens.push_back(to - from);
}

void Encoder::add_match(uint32_t pixels, uint32_t distance)
{
    ++m_literal_counts[length_codes[pixels * m_pixel_bytes].symbol];
    ++m_distance_counts[distance_code(distance).symbol];
    ++m_symbols;
    m_tokens.push_back(match_token | pixels << 16 | distance);
}

void Encoder::add_row_sum(uint32_t y)
{
    const uint32_t* row = pixel_row(y);
    uint8_t* out = m_row.data();
    *out++ = 0;
    if (!m_alpha) {
        for (uint32_t x = 0; x < m_width; ++x, out += 3) {
            const uint32_t pixel = row[x];
            out[0] = static_cast<uint8_t>(pixel >> 16);
            out[1] = static_cast<uint8_t>(pixel >> 8);
            out[2] = static_cast<uint8_t>(pixel);
        }
    } else {
        for (uint32_t x = 0; x < m_width; ++x, out += 4) {
            const uint32_t bytes = file_bytes(row[x]);
            std::memcpy(out, &bytes, 4);
        }
    }
    m_adler = adler32_of(m_adler, m_row.data(), m_row_bytes);
}

void Encoder::write_row(uint32_t y, size_t& token)
{
    const uint32_t* row = pixel_row(y);
    put(m_literal_codes[0], m_literal_lengths[0]);
    flush_bits();
    uint32_t x = 0;
    while (x < m_width) {
        const uint32_t value = m_tokens[token++];
        if ((value & match_token) == 0) {
            // Three codes of at most 15 bits fit between flushes, four do not.
            auto put_byte = [this](uint32_t byte) { put(m_literal_codes[byte], m_literal_lengths[byte]); };
            if (!m_alpha) {
                for (const uint32_t end = x + value; x < end; ++x) {
                    const uint32_t pixel = row[x];
                    put_byte((pixel >> 16) & 0xff);
                    put_byte((pixel >> 8) & 0xff);
                    put_byte(pixel & 0xff);
                    flush_bits();
                }
            } else {
                for (const uint32_t end = x + value; x < end; ++x) {
                    const uint32_t bytes = file_bytes(row[x]);
                    put_byte(bytes & 0xff);
                    put_byte((bytes >> 8) & 0xff);
                    flush_bits();
                    put_byte((bytes >> 16) & 0xff);
                    put_byte(bytes >> 24);
                    flush_bits();
                }
            }
            continue;
        }
        const uint32_t pixels = (value >> 16) & 0x7f;
        // A match: its length's code and extra bits, then its distance's.
        const ExtraCode& length = length_codes[pixels * m_pixel_bytes];
        const uint32_t length_bits = m_literal_lengths[length.symbol];
        put(m_literal_codes[length.symbol] | uint32_t{length.extra} << length_bits, length_bits + length.extra_bits);
        const ExtraCode distance = distance_code(value & 0xffff);
        const uint32_t distance_bits = m_distance_lengths[distance.symbol];
        put(m_distance_codes[distance.symbol] | uint32_t{distance.extra} << distance_bits,
            distance_bits + distance.extra_bits);
        flush_bits();
        x += pixels;
    }
}

Status Encoder::write_block(uint32_t first_row, uint32_t end_row, bool last)
{
    for (const auto& counts : m_channel_counts)
        for (size_t byte = 0; byte < 256; ++byte)
            m_literal_counts[byte] += counts[byte];
    m_literal_counts[end_of_block] = 1;
    code_lengths(m_literal_counts, max_code_length, m_literal_lengths);
    code_lengths(m_distance_counts, max_code_length, m_distance_lengths);
    canonical_codes(m_literal_lengths, m_literal_codes);
    canonical_codes(m_distance_lengths, m_distance_codes);

    // The two codes' lengths as one list, with runs of a length coded as repeats.
    size_t literal_count = literal_symbols;
    while (literal_count > 257 && m_literal_lengths[literal_count - 1] == 0)
        --literal_count;
    size_t distance_count = distance_symbols;
    while (distance_count > 1 && m_distance_lengths[distance_count - 1] == 0)
        --distance_count;
    std::array<uint8_t, literal_symbols + distance_symbols> lengths;
    std::copy_n(m_literal_lengths.begin(), literal_count, lengths.begin());
    std::copy_n(m_distance_lengths.begin(), distance_count, lengths.begin() + static_cast<ptrdiff_t>(literal_count));
    const size_t length_count = literal_count + distance_count;
    struct Coded {
        uint8_t symbol;
        uint8_t repeat; // what the repeat symbols 16, 17 and 18 add in their extra bits
    };
    std::array<Coded, literal_symbols + distance_symbols> coded;
    size_t coded_count = 0;
    std::array<uint32_t, code_length_symbols> length_counts{};
    auto add = [&](uint32_t symbol, uint32_t repeat) {
        coded[coded_count++] = {static_cast<uint8_t>(symbol), static_cast<uint8_t>(repeat)};
        ++length_counts[symbol];
    };
    for (size_t at = 0; at < length_count;) {
        const uint8_t length = lengths[at];
        size_t run = 1;
        while (at + run < length_count && lengths[at + run] == length)
            ++run;
        at += run;
        if (length == 0) {
            for (; run >= 11; run -= std::min<size_t>(run, 138))
                add(18, static_cast<uint32_t>(std::min<size_t>(run, 138) - 11));
            if (run >= 3) {
                add(17, static_cast<uint32_t>(run - 3));
                run = 0;
            }
        } else {
            add(length, 0);
            for (--run; run >= 3; run -= std::min<size_t>(run, 6))
                add(16, static_cast<uint32_t>(std::min<size_t>(run, 6) - 3));
        }
        for (; run > 0; --run)
            add(length, 0);
    }
    std::array<uint8_t, code_length_symbols> length_lengths;
    std::array<uint16_t, code_length_symbols> length_codes_of;
    code_lengths(length_counts, max_code_length_code, length_lengths);
    canonical_codes(length_lengths, length_codes_of);
    static constexpr std::array<uint8_t, code_length_symbols> order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
    size_t order_count = code_length_symbols;
    while (order_count > 4 && length_lengths[order[order_count - 1]] == 0)
        --order_count;

    put(last ? 1 : 0, 1);
    put(2, 2); // Huffman codes of the block's own
    put(literal_count - 257, 5);
    put(distance_count - 1, 5);
    put(order_count - 4, 4);
    flush_bits();
    for (size_t n = 0; n < order_count; ++n) {
        put(length_lengths[order[n]], 3);
        flush_bits();
    }
    static constexpr std::array<uint8_t, 3> repeat_bits = {2, 3, 7};
    for (size_t n = 0; n < coded_count; ++n) {
        const Coded c = coded[n];
        put(length_codes_of[c.symbol], length_lengths[c.symbol]);
        if (c.symbol >= 16)
            put(c.repeat, repeat_bits[c.symbol - 16]);
        flush_bits();
    }
    if (Status sent = send_idat_if_full(); !sent)
        return sent;

    size_t token = 0;
    for (uint32_t y = first_row; y < end_row; ++y) {
        write_row(y, token);
        if (Status sent = send_idat_if_full(); !sent)
            return sent;
    }
    put(m_literal_codes[end_of_block], m_literal_lengths[end_of_block]);
    flush_bits();

    m_tokens.clear();
    m_literal_counts.fill(0);
    for (auto& counts : m_channel_counts)
        counts.fill(0);
    m_distance_counts.fill(0);
    m_symbols = 0;
    return done();
}

Status Encoder::send_idat()
{
    const size_t length = static_cast<size_t>(m_out - idat_data());
    put_be32(m_chunk.data(), static_cast<uint32_t>(length));
    std::memcpy(m_chunk.data() + 4, "IDAT", 4);
    put_be32(m_out, static_cast<uint32_t>(crc32(0, m_chunk.data() + 4, static_cast<uInt>(length + 4))));
    m_out = idat_data();
    return m_sink.write({m_chunk.data(), length + 12});
}

Status Encoder::run()
{
    uint8_t head[8 + 25] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    put_be32(head + 16, m_width);
    put_be32(head + 20, m_height);
    head[24] = 8;                 // bits per channel
    head[25] = m_alpha ? 6 : 2;   // RGBA or RGB
    head[26] = head[27] = head[28] = 0; // deflate, adaptive filters, not interlaced
    put_be32(head + 29, static_cast<uint32_t>(crc32(0, head + 12, 17)));
    if (Status sent = m_sink.write(head); !sent)
        return sent;

    m_seen.assign(size_t{1} << hash_bits, no_pixel);
    m_tokens.reserve(block_symbols + m_width + 1);
    m_row.resize(m_row_bytes);
    // Room for a full chunk, a block's code tables and then a row of literals of
    // the longest codes, its CRC, and the bytes flush_bits writes past the end.
    m_chunk.resize(8 + chunk_bytes + 1024 + 2 * static_cast<size_t>(m_row_bytes) + 16);
    m_out = idat_data();
    *m_out++ = 0x78; // deflate, a 32 KB window
    *m_out++ = 0x01; // the fastest kind of compression, which the header's check makes a multiple of 31

    uint32_t first_row = 0;
    for (uint32_t y = 0; y < m_height; ++y) {
        tokenize_row(y);
        add_row_sum(y);
        const bool last = y + 1 == m_height;
        if (last || m_symbols >= block_symbols) {
            if (Status written = write_block(first_row, y + 1, last); !written)
                return written;
            first_row = y + 1;
        }
    }
    if (m_bit_count > 0)
        *m_out++ = static_cast<uint8_t>(m_bits);
    put_be32(m_out, m_adler);
    m_out += 4;
    if (Status sent = send_idat(); !sent)
        return sent;
    static constexpr uint8_t end[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    return m_sink.write(end);
}

} // namespace

Status encode_png(cairo_surface_t* surface, ByteSink& sink)
{
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32)
        return Error{"cannot encode PNG: not an RGB24 or ARGB32 picture"};
    if (cairo_image_surface_get_width(surface) <= 0 || cairo_image_surface_get_height(surface) <= 0)
        return Error{"cannot encode PNG: the picture is empty"};
    cairo_surface_flush(surface);
    Encoder encoder(surface, sink);
    return encoder.run();
}
