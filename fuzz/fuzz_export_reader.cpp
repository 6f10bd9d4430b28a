// The export reader on any bytes: every record has exactly the asked number of values, and the
// reader ends with its records or with an error, never past the file.
#include "ExportReader.h"
#include "FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte picks the record width, as the two exports differ in it.
    const int valueCount = size > 0 && (data[0] & 1) ? 8 : 9;
    const QString path = FuzzSupport::writeInput(QStringLiteral("export.txt"), data, size);
    ExportReader reader(valueCount);
    if (!reader.open(path))
        abort();
    if (!reader.skipHeader())
        return 0;
    qint64 records = 0;
    while (reader.next()) {
        if (reader.values().size() != valueCount)
            abort();
        // A record takes at least its line break, except the last.
        if (++records > qint64(size) + 1)
            abort();
    }
    reader.close();
    return 0;
}
