#include "raster/iso.h"

#include <array>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "geometry/numeric.h"
#include "platform/vector_path.h"
#include "pictures/picture.h"
#include "raster/tri.h"
#include "resources/heap.h"
#include "resources/report.h"

std::int16_t iso_grid[iso_samples];
std::int16_t* iso_frames = nullptr;
iso_view_record iso_view;

namespace {

constexpr int iso_plane = iso_side * iso_side;
constexpr int iso_last = iso_side - 1;  // the outer layer on every axis
constexpr std::uint32_t key_frame_bytes = iso_samples * 2;

// Cell corners: index offset (x, y, z) from corner 0; corner i sets bit i of the case number.
constexpr int corner_offset[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, -1}, {0, 0, -1}, {0, 1, 0}, {1, 1, 0}, {1, 1, -1}, {0, 1, -1}};
// The corners A and B of each edge. Neighbouring cells name one grid edge with different edge
// numbers whose A and B are swapped (edge 0 of one cell is edge 2 of the cell behind it), so
// vertices are interpolated from the sample nearer to index 0 whichever corner is A.
constexpr std::uint8_t edge_corners[12][2] = {{1, 0}, {1, 2}, {3, 2}, {3, 0}, {4, 5}, {5, 6},
                                              {6, 7}, {4, 7}, {4, 0}, {1, 5}, {2, 6}, {3, 7}};

// The classic marching-cubes triangle table, one hexadecimal digit per edge, three edges a
// triangle, in the table's own order, except that cases 3 and 7 draw their triangles in the
// order (9 8 1) (1 8 3) and (a 9 8) (2 8 3) (2 a 8). Blending span fillers let a later triangle
// show over an earlier one, so the order is part of the picture.
constexpr const char* mc_edges[256] = {
    "", "083", "019", "981183", "12a", "08312a", "92a029", "a982832a8", "3b2", "0b28b0", "19023b", "1b219b98b",
    "3a1ba3", "0a108a8ba", "3903b9ba9", "98aa8b", "478", "430734", "019847", "419471731", "12a847", "34730412a",
    "92a902847", "2a9297273794", "8473b2", "b47b24204", "90184723b", "47b94b9b2921", "3a13ba784", "1ba14b1047b4",
    "47890b9bab03", "47b4b99ba", "954", "954083", "054150", "854835315", "12a954", "30812a495", "52a542402",
    "2a5325354348", "95423b", "0b208b495", "05401523b", "21525828b485", "a3ba13954", "4950818a18ba", "54050b5bab03",
    "54858aa8b", "978579", "930953573", "078017157", "153357", "978957a12", "a12950530573", "802825857a52",
    "2a5253357", "7957893b2", "95797292027b", "23b018178157", "b21b17715", "958857a13a3b", "5705097b010aba0",
    "ba0b03a50807570", "ba57b5", "a65", "0835a6", "9015a6", "1831985a6", "165261", "165126308", "965906026",
    "598582526328", "23ba65", "b08b20a65", "01923b5a6", "5a61929b298b", "63b653513", "08b0b50515b6", "3b6036065059",
    "65969bb98", "5a6478", "43047365a", "1905a6847", "a65197173794", "612651478", "125526304347", "847905065026",
    "739794329596269", "3b2784a65", "5a647242027b", "01947823b5a6", "9219b294b7b45a6", "8473b53515b6",
    "51b5b610b7b404b", "059065036b63847", "65969b4797b9", "a4964a", "4a649a083", "a01a60640", "83181686461a",
    "149124264", "308129249264", "024426", "832824426", "a49a64b23", "08228b49a4a6", "3b201606461a",
    "64161a48121b8b1", "964936913b63", "8b1810b61914641", "3b6360064", "648b68", "7a678a89a", "0730a709a67a",
    "a671a7178180", "a67a71173", "126168189867", "269291679093739", "780706602", "732672", "23ba68a89867",
    "20727b09767a9a7", "1801781a767a23b", "b21b17a61671", "896867916b63136", "091b67", "7807063b0b60", "7b6", "76b",
    "308b76", "019b76", "819831b76", "a126b7", "12a3086b7", "2902a96b7", "6b72a3a83a98", "723627", "708760620",
    "276237019", "162186198876", "a76a17137", "a7617a187108", "03707a0a96a7", "76a7a88a9", "684b86", "36b306046",
    "86b846901", "946963931b36", "6846b82a1", "12a30b06b046", "4b846b0292a9", "a93a32943b36463", "823842462",
    "042462", "190234246438", "194142246", "8138618466a1", "a10a06604", "4634386a3039a93", "a946a4", "49576b",
    "083495b76", "50154076b", "b76834354315", "954a1276b", "6b712a083495", "76b54a42a402", "348354325a52b76",
    "723762549", "954086062687", "362376150540", "628687218485158", "954a16176137", "16a176107870954",
    "40a4a503a6a737a", "76a7a854a48a", "6956b9b89", "36b063056095", "0b805b01556b", "6b3635531", "12a95b9b8b56",
    "0b306b09656912a", "b85b56805a52025", "6b36352a3a53", "589528562382", "956960062", "158180568382628", "156216",
    "13616a386569896", "a10a06950560", "03856a", "a56", "b5a75b", "b5ab75830", "5b75ab190", "a75ab7981831",
    "b12b71751", "08312717572b", "9759279022b7", "75272b592328982", "25a235375", "820852875a25", "9015a35373a2",
    "982921872a25752", "135375", "087071175", "903935537", "987597", "5845a8ab8", "5045b05abb30", "01984a8aba45",
    "ab4a45b34941314", "2512852b8458", "04b0b345b2b151b", "0250592b5458b85", "9452b3", "25a352345384", "5a2524420",
    "3a235a385458019", "5a2524192942", "845853351", "045105", "845853905035", "945", "4b749b9ab", "0834979b79ab",
    "1ab1b414074b", "3143481a474bab4", "4b79b492b912", "9749b791b2b1083", "b74b42240", "b74b42834324",
    "29a279237749", "9a7974a27870207", "37a3a274a1a040a", "1a2874", "491417713", "491417081871", "403743", "487",
    "9a8ab8", "30939bb9a", "01a0a88ab", "31ab3a", "12b1b99b8", "30939b1292b9", "02b80b", "32b", "23828aa89",
    "9a2092", "23828a0181a8", "1a2", "138918", "091", "038", "",
};

constexpr int hex_digit(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

}  // namespace

// The edge table rewritten as corner pairs: two bytes a vertex, 0xFF after the last triangle.
constinit const std::array<std::array<std::uint8_t, 32>, 256> iso_tri_table = [] {
    std::array<std::array<std::uint8_t, 32>, 256> rows{};
    for (int c = 0; c < 256; ++c) {
        rows[c].fill(0xFF);
        int out = 0;
        for (const char* e = mc_edges[c]; *e; ++e) {
            rows[c][out++] = edge_corners[hex_digit(*e)][0];
            rows[c][out++] = edge_corners[hex_digit(*e)][1];
        }
    }
    return rows;
}();

void iso_load(const char* name)
{
    const loaded_file file(name);
    iso_frames_build(file.bytes(), name);
}

void iso_frames_build(std::span<const std::uint8_t> file, const char* name)
{
    if (file.size() != iso_file_size)
        s_panic("iso_load: %s is %zu bytes; a field animation is %u", name, file.size(), iso_file_size);
    iso_frames = static_cast<std::int16_t*>(h_alloc(std::size_t{iso_key_frames} * key_frame_bytes, 4));
    const std::uint8_t* in = file.data();
    for (int j = 0; j < iso_samples; ++j, in += 2)
        iso_frames[j] = static_cast<std::int16_t>(in[0] | in[1] << 8);
    // Each later key frame is the one before plus a signed byte per sample, wrapping in 16 bits.
    for (int i = 1; i < iso_key_frames; ++i) {
        const std::int16_t* before = iso_frames + (i - 1) * iso_samples;
        std::int16_t* frame = iso_frames + i * iso_samples;
        for (int j = 0; j < iso_samples; ++j)
            frame[j] = static_cast<std::int16_t>(static_cast<std::uint16_t>(before[j]) +
                                                 static_cast<std::uint16_t>(static_cast<std::int8_t>(*in++)));
    }
}

namespace {

// The uniform cubic B-spline's weights at t = m / 64 times 6 x 64^3 are whole numbers that sum
// to that scale, so a blend of 16-bit samples is an exact integer over it, rounded only once.
// The weights as doubles (1/6 and 2/3 lie just below their true values) would land a whole
// blend just under it, and round-down would then give one less.
constexpr std::int32_t blend_scale = 6 * 64 * 64 * 64;

struct blend_weights {
    std::int32_t w[4];
};

// (1 - t)^3 / 6, t^3 / 2 - t^2 + 2/3, (-3t^3 + 3t^2 + 3t + 1) / 6 and t^3 / 6, times the scale.
constexpr blend_weights spline_weights(std::int32_t m)
{
    const std::int32_t n = 64 - m, m2 = m * m, m3 = m2 * m, cube = 64 * 64 * 64;
    return {{n * n * n, 3 * m3 - 6 * 64 * m2 + 4 * cube, -3 * m3 + 3 * 64 * m2 + 3 * 64 * 64 * m + cube, m3}};
}

constexpr bool weights_sum_to_scale()
{
    for (std::int32_t m = 0; m < 64; ++m) {
        const blend_weights b = spline_weights(m);
        if (b.w[0] < 0 || b.w[1] < 0 || b.w[2] < 0 || b.w[3] < 0 || b.w[0] + b.w[1] + b.w[2] + b.w[3] != blend_scale)
            return false;
    }
    return true;
}
static_assert(weights_sum_to_scale(), "a blend of 16-bit samples stays within 16 bits");

// numerator / blend_scale, rounded down or to the nearest integer (ties to even).
inline std::int32_t blend_round(std::int64_t numerator, bool down)
{
    std::int64_t q = numerator / blend_scale, r = numerator % blend_scale;
    if (r < 0) {
        --q;
        r += blend_scale;
    }
    if (!down && (2 * r > blend_scale || (2 * r == blend_scale && (q & 1) != 0))) ++q;
    return static_cast<std::int32_t>(q);
}

#if defined(__x86_64__)
#define ISO_AVX2 __attribute__((target("avx2")))

ISO_AVX2 inline __m256d load_samples(const std::int16_t* p)
{
    return _mm256_cvtepi32_pd(_mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// Four samples at a time in double, with the same result as the integer loop: weights, products
// and sums are whole numbers below 2^36, so the numerator is exact. The quotient by the scale
// (even) is a whole or half number, which the division gets exactly, or lies at least 1/scale
// from every half, far beyond its rounding error (2^-38 at 2^15), so rounding it cannot go the
// other way. Returns the samples done.
ISO_AVX2 int blend_key_frames_avx2(const std::int16_t* const (&f)[4], const blend_weights& weights, bool down)
{
    const __m256d w0 = _mm256_set1_pd(weights.w[0]), w1 = _mm256_set1_pd(weights.w[1]),
                  w2 = _mm256_set1_pd(weights.w[2]), w3 = _mm256_set1_pd(weights.w[3]);
    const __m256d scale = _mm256_set1_pd(blend_scale);
    int j = 0;
    for (; j + 8 <= iso_samples; j += 8) {
        __m128i rounded[2];
        for (int h = 0; h < 2; ++h) {
            const int k = j + 4 * h;
            __m256d value = _mm256_mul_pd(w0, load_samples(f[0] + k));
            value = _mm256_add_pd(value, _mm256_mul_pd(w1, load_samples(f[1] + k)));
            value = _mm256_add_pd(value, _mm256_mul_pd(w2, load_samples(f[2] + k)));
            value = _mm256_add_pd(value, _mm256_mul_pd(w3, load_samples(f[3] + k)));
            value = _mm256_div_pd(value, scale);
            value = down ? _mm256_round_pd(value, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC)
                         : _mm256_round_pd(value, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            rounded[h] = _mm256_cvttpd_epi32(value);
        }
        // A blend of 16-bit samples with weights summing to 1 stays within 16 bits.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(iso_grid + j), _mm_packs_epi32(rounded[0], rounded[1]));
    }
    return j;
}

// inside[j] = 1 where f[j] <= threshold, sixteen samples at a time. Returns the samples done.
ISO_AVX2 int mark_inside_avx2(const std::int16_t* f, std::int16_t threshold, std::uint8_t* inside)
{
    const __m256i limit = _mm256_set1_epi16(threshold), one = _mm256_set1_epi16(1);
    int j = 0;
    for (; j + 16 <= iso_samples; j += 16) {
        const __m256i above = _mm256_cmpgt_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + j)), limit);
        const __m256i bytes = _mm256_andnot_si256(above, one);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(inside + j),
                         _mm_packus_epi16(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
    }
    return j;
}
#endif

}  // namespace

void iso_sample(int p)
{
    const auto position = static_cast<std::uint32_t>(p) % iso_positions;
    const std::int16_t* f0 = iso_frames + (position >> 6) * iso_samples;
    const std::int16_t *f1 = f0 + iso_samples, *f2 = f1 + iso_samples, *f3 = f2 + iso_samples;
    const blend_weights weights = spline_weights(static_cast<std::int32_t>(position & 63));
    const std::int64_t w0 = weights.w[0], w1 = weights.w[1], w2 = weights.w[2], w3 = weights.w[3];
    const bool down = current_round_mode() == round_mode::down;
    int j = 0;
#if defined(__x86_64__)
    if (vector_avx2()) j = blend_key_frames_avx2({f0, f1, f2, f3}, weights, down);
#endif
    for (; j < iso_samples; ++j)
        iso_grid[j] = static_cast<std::int16_t>(blend_round(w0 * f0[j] + w1 * f1[j] + w2 * f2[j] + w3 * f3[j], down));
}

namespace {

// A vertex of the surface on one edge of the grid.
struct edge_vertex {
    float px, py, pz;  // cell units times 256
    float u, v;
};

std::int16_t wrap16(int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// Central differences at sample index i with coordinates (x, y, z); a neighbour beyond the outer
// layer is the sample itself, so the outer layer takes a one-sided difference.
std::array<int, 3> gradient(const std::int16_t* f, int i, int x, int y, int z)
{
    const int right = x < iso_last ? 1 : 0, down = y < iso_last ? iso_side : 0, back = z < iso_last ? iso_plane : 0;
    return {wrap16(f[i + right] - f[i - 1]), wrap16(f[i + down] - f[i - iso_side]), wrap16(f[i + back] - f[i - iso_plane])};
}

// The vertex where the field crosses the threshold between the samples at a and b (grid
// coordinates, a the nearer to index 0). Every cell sharing the edge gets these very numbers.
edge_vertex make_vertex(const std::int16_t* f, std::int16_t threshold, const int* a, const int* b)
{
    const int ia = a[2] * iso_plane + a[1] * iso_side + a[0], ib = b[2] * iso_plane + b[1] * iso_side + b[0];
    const double t = static_cast<double>(wrap16(threshold - f[ia])) / wrap16(f[ib] - f[ia]);

    const std::array<int, 3> ga = gradient(f, ia, a[0], a[1], a[2]), gb = gradient(f, ib, b[0], b[1], b[2]);
    const double nx = ga[0] + t * (gb[0] - ga[0]), ny = ga[1] + t * (gb[1] - ga[1]), nz = ga[2] + t * (gb[2] - ga[2]);
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    edge_vertex v;
    if (length > 0) {
        v.u = static_cast<float>(iso_view.env_offset + iso_view.env_scale * ny / length);
        v.v = static_cast<float>(iso_view.env_offset + iso_view.env_scale * nx / length);
    } else {
        // No direction to map: the middle of the environment.
        v.u = v.v = iso_view.env_offset;
    }
    // Sample (x, y, z) sits at (x - 10, y - 10, z - 11) cells.
    v.px = static_cast<float>(256.0 * (a[0] - 10) + t * 256.0 * (b[0] - a[0]));
    v.py = static_cast<float>(256.0 * (a[1] - 10) + t * 256.0 * (b[1] - a[1]));
    v.pz = static_cast<float>(256.0 * (a[2] - 11) + t * 256.0 * (b[2] - a[2]));
    return v;
}

// Vertices already made in this call, by grid edge (lower sample index * 3 + axis): each crossing
// edge is worked out once although up to four cells use it.
struct edge_cache {
    std::uint32_t stamp[iso_samples * 3] = {};
    edge_vertex vertex[iso_samples * 3];
    std::uint32_t call = 0;

    void next_call()
    {
        if (++call == 0) {
            std::fill(std::begin(stamp), std::end(stamp), 0u);
            call = 1;
        }
    }
};
edge_cache cache;

// Marching cubes over the inner cells, far slab first; focal(x, y) gives a cell's focal length.
template <typename Focal>
void polygonize(std::int16_t threshold, const std::int16_t* f, Focal focal)
{
    constexpr std::array<int, 8> corner_index = [] {
        std::array<int, 8> c{};
        for (int k = 0; k < 8; ++k)
            c[k] = corner_offset[k][2] * iso_plane + corner_offset[k][1] * iso_side + corner_offset[k][0];
        return c;
    }();
    // Which samples lie inside, one byte each, so that a cell's case is eight loads and shifts.
    static std::uint8_t inside[iso_samples];
    int j = 0;
#if defined(__x86_64__)
    if (vector_avx2()) j = mark_inside_avx2(f, threshold, inside);
#endif
    for (; j < iso_samples; ++j) inside[j] = f[j] <= threshold;
    const double cx = iso_view.centre_x, cy = iso_view.centre_y, depth = iso_view.depth_offset;
    cache.next_call();
    const std::uint32_t call = cache.call;

    for (int z = iso_last; z >= 2; --z)
        for (int y = iso_last - 1; y >= 1; --y)
            for (int x = iso_last - 1; x >= 1; --x) {
                const int i = z * iso_plane + y * iso_side + x;
                const std::uint8_t* const c = inside + i;
                const int case_number = c[corner_index[0]] | c[corner_index[1]] << 1 | c[corner_index[2]] << 2 |
                                        c[corner_index[3]] << 3 | c[corner_index[4]] << 4 | c[corner_index[5]] << 5 |
                                        c[corner_index[6]] << 6 | c[corner_index[7]] << 7;
                if (case_number == 0 || case_number == 255) continue;

                const double F = focal(x, y);
                // Screen vertices of this cell by corner pair (A * 8 + B), projected on first use.
                tri_vertex screen[64];
                std::uint64_t made = 0;
                const std::uint8_t* row = iso_tri_table[case_number].data();
                for (; row[0] != 0xFF; row += 6) {
                    for (int k = 0; k < 3; ++k) {
                        const int ca = row[2 * k], cb = row[2 * k + 1], key = ca * 8 + cb;
                        if (!(made >> key & 1)) {
                            made |= std::uint64_t{1} << key;
                            // Interpolate from the sample nearer to index 0, whichever corner is A.
                            const int lo = i + corner_index[ca] < i + corner_index[cb] ? ca : cb, hi = ca + cb - lo;
                            const int a[3] = {x + corner_offset[lo][0], y + corner_offset[lo][1], z + corner_offset[lo][2]};
                            const int b[3] = {x + corner_offset[hi][0], y + corner_offset[hi][1], z + corner_offset[hi][2]};
                            const int axis = a[0] != b[0] ? 0 : a[1] != b[1] ? 1 : 2;
                            const std::size_t id = static_cast<std::size_t>(i + corner_index[lo]) * 3 + axis;
                            if (cache.stamp[id] != call) {
                                cache.stamp[id] = call;
                                cache.vertex[id] = make_vertex(f, threshold, a, b);
                            }
                            const edge_vertex& e = cache.vertex[id];
                            const double w = e.pz + depth;
                            screen[key] = {static_cast<float>(cx + e.px * F / w), static_cast<float>(cy + e.py * F / w), e.u, e.v};
                        }
                        // The first vertex goes to slot 2, the last to slot 0.
                        tri_state.slot[2 - k] = screen[key];
                    }
                    tri_draw();
                }
            }
}

}  // namespace

void iso_polygonize(std::int16_t threshold, const std::int16_t* grid)
{
    const double focal = iso_view.focal;
    polygonize(threshold, grid, [=](int, int) { return focal; });
}

void iso_polygonize_split(std::int16_t threshold, const std::int16_t* grid)
{
    const double even = double{iso_view.focal} * iso_view.zoom_even, odd = double{iso_view.focal} * iso_view.zoom_odd;
    polygonize(threshold, grid, [=](int x, int y) { return (x + y) & 1 ? odd : even; });
}
