// Any bytes at all as list.txt: loaded into the film list, saved and loaded again.

#include "properties.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString failure = Properties::CheckLoadSaveLoad(QByteArrayView(data, qsizetype(size)));
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "property broken: %s\n", qUtf8Printable(failure));
        std::abort();
    }
    return 0;
}
