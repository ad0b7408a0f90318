// Build-time tool: unpacks a WOFF 1.0 font into the plain TrueType/OpenType file it wraps, so
// the built-in faces are embedded ready to read and the program does not inflate their tables
// at every start.
//   woff_to_sfnt IN.woff OUT.ttf
// Exits non-zero, saying why, on a file that is not WOFF 1.0 or whose tables do not unpack.
//
//   WOFF:  header (44 bytes) | directory: numTables x 20 bytes | tables (zlib or stored)
//   sfnt:  offset table (12) | records: numTables x 16 bytes   | tables, each padded to 4

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using Bytes = std::vector<unsigned char>;

uint32_t read32(const Bytes& b, std::size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint16_t read16(const Bytes& b, std::size_t at)
{
    return uint16_t(b[at] << 8 | b[at + 1]);
}
void put32(Bytes& b, uint32_t v)
{
    b.insert(b.end(), { uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v) });
}
void put16(Bytes& b, uint16_t v)
{
    b.insert(b.end(), { uint8_t(v >> 8), uint8_t(v) });
}

struct Table {
    uint32_t tag = 0, checksum = 0;
    Bytes data;
};

// The table at directory entry `i`, unpacked; false when it lies outside the file or does not
// inflate to its stated length.
bool read_table(const Bytes& woff, std::size_t i, Table& out)
{
    const std::size_t entry = 44 + 20 * i;
    const uint32_t offset = read32(woff, entry + 4), comp = read32(woff, entry + 8);
    const uint32_t orig = read32(woff, entry + 12);
    if (uint64_t(offset) + comp > woff.size() || comp > orig)
        return false;
    out.tag = read32(woff, entry);
    out.checksum = read32(woff, entry + 16);
    if (comp == orig) {
        out.data.assign(woff.begin() + offset, woff.begin() + offset + comp);
        return true;
    }
    out.data.resize(orig);
    uLongf length = orig;
    return uncompress(out.data.data(), &length, woff.data() + offset, comp) == Z_OK
        && length == orig;
}

Bytes to_sfnt(uint32_t flavor, const std::vector<Table>& tables)
{
    const auto n = uint16_t(tables.size());
    uint16_t power = 1, selector = 0;
    while (power * 2 <= n)
        power = uint16_t(power * 2), ++selector;
    Bytes out;
    put32(out, flavor);
    put16(out, n);
    put16(out, uint16_t(power * 16));
    put16(out, selector);
    put16(out, uint16_t(n * 16 - power * 16));
    uint32_t offset = 12 + 16 * uint32_t(n);
    for (const auto& t : tables) {
        put32(out, t.tag);
        put32(out, t.checksum);
        put32(out, offset);
        put32(out, uint32_t(t.data.size()));
        offset += (uint32_t(t.data.size()) + 3) & ~3u;
    }
    for (const auto& t : tables) {
        out.insert(out.end(), t.data.begin(), t.data.end());
        out.resize((out.size() + 3) & ~std::size_t(3));
    }
    return out;
}

int fail(const char* why, const char* path)
{
    std::fprintf(stderr, "woff_to_sfnt: %s: %s\n", path, why);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s IN.woff OUT.ttf\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const Bytes woff((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (woff.size() < 44 || read32(woff, 0) != 0x774F4646) // "wOFF"
        return fail("not a WOFF 1.0 font", argv[1]);
    const uint16_t count = read16(woff, 12);
    if (woff.size() < 44 + 20 * std::size_t(count))
        return fail("its table directory is cut short", argv[1]);
    std::vector<Table> tables(count);
    for (std::size_t i = 0; i < count; ++i)
        if (!read_table(woff, i, tables[i]))
            return fail("a table does not unpack", argv[1]);
    const Bytes sfnt = to_sfnt(read32(woff, 4), tables);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(sfnt.data()), std::streamsize(sfnt.size()));
    out.close();
    return out ? 0 : fail("cannot be written", argv[2]);
}
