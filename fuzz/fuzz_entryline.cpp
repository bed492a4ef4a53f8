// Any line a file can hold goes through ParseEntryLine, and any text a user can type
// through ComposeEntryLine; both must give back what the line says.

#include "properties.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString failure = Properties::CheckEntryLineInput(QByteArrayView(data, qsizetype(size)));
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "property broken: %s\n", qUtf8Printable(failure));
        std::abort();
    }
    return 0;
}
