// Record files from a tester: CSV (with its separator told by the header or
// given), JSON Lines and JSON arrays. The first byte picks the format; every
// record is read and its request built, and a fault of the file must be
// reported as one, never crash or hang.
#include "records/RecordFile.h"

#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static constexpr RecordFormat Formats[] = {RecordFormat::Csv, RecordFormat::Csv, RecordFormat::JsonLines,
                                               RecordFormat::JsonArray};
    const RecordFormat format = Formats[data[0] % 4];
    const char delimiter = data[0] % 4 == 1 ? ';' : '\0';
    std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    RecordFile file(in, "fuzz", format, delimiter);
    try {
        while (const auto row = file.next()) {
            row->request();
            row->expects("0", "accepted");
            row->expectsFault("closed");
        }
    } catch (const RecordFileError&) {
    }
    return 0;
}
