// A library holding 32 pages of constants, for the page-table release to find among the loaded ones.
#include <cstddef>

namespace {
constexpr std::size_t kSize = 32 * 4096;
struct Table {
    unsigned char bytes[kSize];
};
constexpr Table make() {
    Table t{};
    for (std::size_t i = 0; i < kSize; ++i)
        t.bytes[i] = static_cast<unsigned char>(i * 7 + i / 4096 + 1);
    return t;
}
} // namespace

extern "C" {
alignas(4096) extern const Table zrMappedTable;
alignas(4096) const Table zrMappedTable = make();
}
