// Decodes arbitrary bytes as a calculator document; whatever decodes must encode and decode
// back to the same value.
#include "CalculatorDocument.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<Calculator> decoded = CalculatorDocument::decode(bytes);
    if (!decoded)
        return 0;
    const std::optional<QByteArray> encoded = CalculatorDocument::encode(*decoded);
    if (!encoded)
        std::abort();
    const std::optional<Calculator> again = CalculatorDocument::decode(*encoded);
    if (!again || !(*again == *decoded))
        std::abort();
    return 0;
}
