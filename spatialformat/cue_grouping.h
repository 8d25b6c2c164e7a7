// Grouped fixed-length coding of values 0 ... M - 1: k values form the number
// sum v_i M^(k-1-i), first value most significant, written in B(k) bits; shared by the writer and
// the reader.
#pragma once

namespace velmora {

struct GroupShape {
    int size;     // values per full group
    int bits[5];  // B(1) ... B(size)
};

constexpr int ceilLog2(int m) {
    int bits = 0;
    while ((1 << bits) < m) ++bits;
    return bits;
}

constexpr GroupShape groupShape(int m) {
    switch (m) {
        case 3: return {5, {2, 4, 5, 7, 8}};
        case 5: return {3, {3, 5, 7, 0, 0}};
        case 9: return {5, {4, 7, 10, 13, 16}};
        case 11: return {2, {4, 7, 0, 0, 0}};
        case 13: return {4, {4, 8, 12, 15, 0}};
        case 17: return {5, {5, 9, 13, 17, 21}};
        default: return {1, {ceilLog2(m), 0, 0, 0, 0}};
    }
}

constexpr int groupedBits(int count, int m) {
    const GroupShape g = groupShape(m);
    int full = count / g.size, rest = count % g.size;
    return full * g.bits[g.size - 1] + (rest ? g.bits[rest - 1] : 0);
}

}  // namespace velmora
