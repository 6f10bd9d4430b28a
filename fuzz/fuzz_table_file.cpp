// A table file as it arrives from the handheld, any bytes: the check that decides whether it may
// replace the PC's file, then reading it the way the programs do when it passed.
#include "FuzzSupport.h"
#include "TableFile.h"

#include <cstdlib>

namespace {
// Enough to visit every kind of value; a large table adds nothing but time.
constexpr int kRowsRead = 200;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FuzzSupport::writeInput(QStringLiteral("TABLE.mdb"), data, size);
    // What SQLite left beside the last input must not change how this one reads.
    for (const char* companion : {"-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(companion));
    QString why;
    if (!TableFile::isTableFile(path, why))
        return 0;
    TableFile file;
    if (!file.open(path))
        return 0;
    if (file.columns().isEmpty())
        abort();
    auto rows = file.query(QStringLiteral("select * from SFTable"));
    for (int i = 0; i < kRowsRead && rows->next(); ++i) {
        for (int column = 0; column < rows->columnCount(); ++column)
            rows->value(column);
    }
    if (file.columnIndex(QStringLiteral("C_CUSTID")) >= 0) {
        auto ordered = file.query(QStringLiteral("select * from SFTable where C_CUSTPO is not null order by C_CUSTID"));
        for (int i = 0; i < kRowsRead && ordered->next(); ++i)
            ordered->value(QStringLiteral("C_CUSTPO"));
    }
    rows.reset();
    file.close();
    return 0;
}
