// Fuzz target: one result cell as db-lib hands it over. FreeTDS reads the server's tokens
// itself; what is ours is the decoding of the native cell bytes it gives us, so that is what
// runs here. The first byte picks the column's type among those decoded natively, the second
// its scale; the rest is the cell.
#include "db/mssql/driver/client.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <sybdb.h>

namespace {

constexpr std::array<int, 32> types = { SYBINT1, SYBINT2, SYBINT4, SYBINT8, SYBINTN, SYBBIT,
    SYBBITN, SYBREAL, SYBFLT8, SYBFLTN, SYBMONEY, SYBMONEY4, SYBMONEYN, SYBDATETIME, SYBDATETIME4,
    SYBDATETIMN, SYBMSDATE, SYBMSTIME, SYBMSDATETIME2, SYBMSDATETIMEOFFSET,
    36 /* uniqueidentifier */, SYBCHAR, SYBVARCHAR, SYBTEXT, SYBNVARCHAR, SYBNTEXT, 241 /* xml */,
    SYBBINARY, SYBVARBINARY, SYBIMAGE, SYBDECIMAL, SYBNUMERIC };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const int type = types[data[0] % types.size()];
    const int scale = data[1];
    (void)tarvo_db_mssql::driver::decode_value(
        type, static_cast<int>(size - 2), data + 2, scale, nullptr);
    (void)tarvo_db_mssql::driver::parse_integer(
        std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
    return 0;
}
